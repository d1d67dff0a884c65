// The records an install hands to ChangeServiceConfig2A, built from what the
// generator stores for a configuration: Wine keeps few of them, so they are
// checked here, call by call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/launcher_config.h"
#include "config_file.h"
#include "resources/resource_ids.h"
#include "service/service_records.h"

namespace corvane {
namespace {

// The launcher's fields as the generator would store them for |settings|,
// the template's defaults for what they do not name.
struct StoredService {
  std::string recovery, startType;
  LauncherConfig config = {};
  explicit StoredService(const std::string& settings) {
    LauncherConfigFile file = parseConfigFile("[settings]\nmainClass = a.B\n" + settings, "app.ini");
    auto text = [&](uint16_t id, const char* fallback) { return file.strings.count(id) ? file.strings[id] : fallback; };
    recovery = text(IDS_SERVICE_RECOVERY, "");
    startType = text(IDS_SERVICE_START_TYPE, "");
    config.serviceRecovery = const_cast<char*>(recovery.c_str());
    config.serviceStartType = const_cast<char*>(startType.c_str());
    config.serviceRecoveryReset = std::stoi(text(IDS_SERVICE_RECOVERY_RESET, "86400"));
    config.serviceStopTimeout = std::stoi(text(IDS_SERVICE_STOP_TIMEOUT, "30000"));
  }
};

std::string describe(const ServiceConfigRecord* records, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const ServiceConfigRecord& r = records[i];
    text += std::to_string(r.level) + " " + r.name + " " + std::to_string(r.value);
    for (int a = 0; a < r.actionCount; ++a)
      text += std::string(a == 0 ? ":" : ",") + (r.actions[a].type == RecoveryRestart ? " restart " : " none ") +
              std::to_string(r.actions[a].delay);
    text += "\n";
  }
  return text;
}

TEST(ServiceRecords, EachInstallCallCarriesWhatTheConfigurationSays) {
  struct Row {
    const char* settings;
    const char* records;
  } rows[] = {
      {"", "7 pre-shutdown time-out 30000\n"},
      {"serviceStopTimeout = 5000\nserviceStartType = auto\n", "7 pre-shutdown time-out 5000\n"},
      {"serviceStartType = delayed\n", "3 delayed start 1\n7 pre-shutdown time-out 30000\n"},
      {"serviceRecovery = restart/60s; restart/5m; none\n",
       "2 failure actions 86400: restart 60000, restart 300000, none 0\n4 failure actions flag 1\n"
       "7 pre-shutdown time-out 30000\n"},
      {"serviceRecovery = restart/500ms\nserviceRecoveryReset = 3600\nserviceStartType = delayed\n"
       "serviceStopTimeout = 120000\n",
       "3 delayed start 1\n2 failure actions 3600: restart 500\n4 failure actions flag 1\n"
       "7 pre-shutdown time-out 120000\n"},
      {"serviceRecovery = none; restart/1h\nserviceRecoveryReset = 0\n",
       "2 failure actions 0: none 0, restart 3600000\n4 failure actions flag 1\n7 pre-shutdown time-out 30000\n"},
  };
  for (const Row& row : rows) {
    StoredService stored(row.settings);
    ServiceConfigRecord records[kMaxServiceConfigRecords];
    int count = serviceConfigRecords(stored.config, records);
    ASSERT_GE(count, 0) << row.settings;
    EXPECT_EQ(describe(records, count), row.records) << row.settings;
  }
}

TEST(ServiceRecords, AStoredRecoveryThatDoesNotReadMakesNoRecords) {
  for (const char* text : {"restart", "restart/60s", "restart/x", "reboot/1ms", "none;", "none none",
                           "restart/1ms;restart/2ms;restart/3ms;none"}) {
    LauncherConfig config = {};
    config.serviceRecovery = const_cast<char*>(text);
    config.serviceStartType = const_cast<char*>("");
    ServiceConfigRecord records[kMaxServiceConfigRecords];
    EXPECT_EQ(serviceConfigRecords(config, records), -1) << text;
  }
}

}  // namespace
}  // namespace corvane
