#include "startup/load_configuration.h"

#include "archive/embedded_archive.h"
#include "config/launcher_config.h"
#include "diagnostics/decision_trace.h"

void loadConfiguration() {
  readConfigurationFields();
  applyIniOverride();
  traceConfiguration();
  extractEmbeddedArchive();
}
