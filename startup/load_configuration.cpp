#include "startup/load_configuration.h"

#include "archive/embedded_archive.h"
#include "config/launcher_config.h"
#include "diagnostics/decision_trace.h"
#include "service/service_control.h"

void loadConfiguration(const TokenList& commandLine) {
  readConfigurationFields();
  applyIniOverride();
  traceConfiguration();
  // Before the extraction, whose failures a service must log rather than
  // show in a box that nobody sees.
  if (isServiceModeCommandLine(commandLine)) enterServiceMode();
  extractEmbeddedArchive();
}
