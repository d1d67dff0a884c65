#include "service/service_records.h"

#include <stdlib.h>
#include <string.h>

#include "config/launcher_config.h"

namespace {

// "restart/60000ms;restart/300000ms;none", as the generator stores it.
int readRecovery(const char* text, RecoveryAction* actions) {
  int count = 0;
  const char* at = text;
  while (*at != '\0') {
    if (count == kMaxRecoveryActions) return -1;
    RecoveryAction& action = actions[count++];
    if (strncmp(at, "none", 4) == 0) {
      action = {RecoveryNone, 0};
      at += 4;
    } else if (strncmp(at, "restart/", 8) == 0) {
      char* end = nullptr;
      action = {RecoveryRestart, strtoul(at + 8, &end, 10)};
      if (end == at + 8 || strncmp(end, "ms", 2) != 0) return -1;
      at = end + 2;
    } else {
      return -1;
    }
    if (*at == ';' && *++at == '\0') return -1;
    if (*at != '\0' && at[-1] != ';') return -1;
  }
  return count;
}

}  // namespace

int serviceConfigRecords(const LauncherConfig& c, ServiceConfigRecord* records) {
  int count = 0;
  auto add = [&](ServiceConfigLevel level, const char* name, unsigned long value) -> ServiceConfigRecord& {
    ServiceConfigRecord& record = records[count++];
    memset(&record, 0, sizeof record);
    record.level = level;
    record.name = name;
    record.value = value;
    return record;
  };
  if (strcmp(c.serviceStartType, "delayed") == 0) add(ServiceConfigDelayedAutoStart, "delayed start", 1);
  if (c.serviceRecovery[0] != '\0') {
    ServiceConfigRecord& actions = add(ServiceConfigFailureActions, "failure actions",
                                       static_cast<unsigned long>(c.serviceRecoveryReset));
    actions.actionCount = readRecovery(c.serviceRecovery, actions.actions);
    if (actions.actionCount < 0) return -1;
    // Without the flag only a crash counts; a Java side that fails ends the
    // service in order, with its own exit code.
    add(ServiceConfigFailureActionsFlag, "failure actions flag", 1);
  }
  add(ServiceConfigPreshutdown, "pre-shutdown time-out", static_cast<unsigned long>(c.serviceStopTimeout));
  return count;
}
