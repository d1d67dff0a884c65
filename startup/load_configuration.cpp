#include "load_configuration.h"

#include "decision_trace.h"
#include "embedded_archive.h"
#include "launcher_config.h"

void loadConfiguration() {
  readConfigurationFields();
  applyIniOverride();
  traceConfiguration();
  extractEmbeddedArchive();
}
