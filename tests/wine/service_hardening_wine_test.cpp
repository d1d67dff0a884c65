// The service switches and the service's start where they used to go
// wrong: settings longer than a fixed buffer, a step that fails half-way,
// a service manager that refuses, and a stop that comes while the service
// is starting. The failures Wine never produces by itself come from the
// test build's hooks.
#include <gtest/gtest.h>

#include <filesystem>

#include "paths.h"
#include "service_support.h"
#include "wine_harness.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::kEventSourcesKey;
using test::kServicesKey;
using test::regValue;
using test::scField;
using test::waitFor;

class ServiceHardeningWine : public test::ServiceTest {
 protected:
  std::string entry() { return test::wine({"reg", "query", kServicesKey + service}, 60).out; }
  std::string eventSource() { return test::wine({"reg", "query", kEventSourcesKey + service}, 60).out; }
  bool reached(const std::string& hook) {
    for (const auto& file : fs::directory_iterator(dir)) {
      std::string name = file.path().filename().string();
      if (name.rfind("hook-" + hook + "-", 0) == 0 && name.size() > 8 && name.substr(name.size() - 8) == ".reached")
        return true;
    }
    return false;
  }
  void release(const std::string& hook) { test::writeTextFile(dir + "/hook-" + hook + ".release", ""); }
};

TEST_P(ServiceHardeningWine, ASevenHundredCharacterModeSwitchIsInstalledAndRuns) {
  const std::string modeSwitch = "-service" + std::string(692, 'm');
  ASSERT_EQ(modeSwitch.size(), 700u);
  std::string exe = configure("serviceModeSwitch = " + modeSwitch + "\nserviceManualStart = 1\n"
                              "serviceStopArguments = stop-now\n",
                              "main if-arg0 stop-now exit 0\nmain block\n");
  EXPECT_EQ(runWithBox(exe, "-install", "Information", 0), "Service installed: " + service);
  EXPECT_EQ(regValue(entry(), "ImagePath"), "\"" + test::windowsPath(exe) + "\" " + modeSwitch) << entry();

  // The service manager starts it with that command line, and the launcher
  // takes it for its service switch.
  test::wine({"sc", "start", service}, 60);
  ASSERT_TRUE(waitFor([&] { return serviceTrace().find("main block") != std::string::npos; }, 60)) << serviceTrace();
  test::wine({"sc", "stop", service}, 60);
  ASSERT_TRUE(waitFor([&] { return scField(query(), "STATE") == 1; }, 60)) << query();
  EXPECT_NE(events().find("The " + service + " service has stopped."), std::string::npos) << events();
}

TEST_P(ServiceHardeningWine, ALongServiceNameGetsItsEventSourceAndDescription) {
  // 230 characters: the event-log key's path is 285 characters long.
  service = "CvLongName" + arch();
  service += std::string(230 - service.size(), 'n');
  std::string exe = configure("serviceDescription = The long-named service\n", "");
  EXPECT_EQ(runWithBox(exe, "-install", "Information", 0), "Service installed: " + service);
  EXPECT_EQ(regValue(entry(), "Description"), "The long-named service") << entry();
  EXPECT_EQ(regValue(eventSource(), "EventMessageFile"), test::windowsPath(exe)) << eventSource();
  EXPECT_EQ(std::stol(regValue(eventSource(), "TypesSupported"), nullptr, 0), 7) << eventSource();
  EXPECT_EQ(runWithBox(exe, "-uninstall", "Information", 0), "Service uninstalled: " + service);
  EXPECT_FALSE(serviceExists());
}

TEST_P(ServiceHardeningWine, AStepThatFailsUndoesTheInstallation) {
  // The registry's codes, passed as the registry functions return them:
  // nothing sets the thread's last error to them.
  struct Row {
    const char* hook;
    int code;
    const char* systemText;
  } rows[] = {
      {"event-log-key", 1013, "Can't write registry key.\\r\\n"},
      {"service-description", 1016, "I/O to registry failed.\\r\\n"},
  };
  std::string exe = configure("serviceDescription = Described\n", "", true);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.hook);
    ASSERT_FALSE(serviceExists());
    ASSERT_FALSE(eventSourceExists());
    writeHooks(std::string("fail ") + row.hook + " " + std::to_string(row.code) + "\n");
    EXPECT_EQ(runWithBox(exe, "-install", "Error", row.code), row.systemText);
    EXPECT_FALSE(serviceExists()) << entry();
    EXPECT_FALSE(eventSourceExists()) << eventSource();
  }
  // Nothing half-installed stands in the way of the next attempt.
  writeHooks("");
  EXPECT_EQ(runWithBox(exe, "-install", "Information", 0), "Service installed: " + service);
  EXPECT_EQ(regValue(entry(), "Description"), "Described") << entry();
}

TEST_P(ServiceHardeningWine, AServiceManagerThatRefusesIsReportedWithItsCode) {
  std::string exe = configure("", "", true);
  writeHooks("fail open-service-manager 5\n");
  for (const char* commandLine : {"-install", "-uninstall"}) {
    SCOPED_TRACE(commandLine);
    EXPECT_EQ(runWithBox(exe, commandLine, "Error", 5), "Access denied.\\r\\n");
  }
  EXPECT_FALSE(serviceExists());
}

TEST_P(ServiceHardeningWine, AStopWhileTheServiceStartsIsNotLost) {
  // The test build holds the service right after it reported SERVICE_RUNNING,
  // and the stop comes in that moment.
  std::string exe = configure("serviceManualStart = 1\nserviceStopArguments = stop-now\n",
                              "main if-arg0 stop-now exit 0\nmain block\n", true);
  writeHooks("gate service-running\n");
  EXPECT_EQ(runWithBox(exe, "-install", "Information", 0), "Service installed: " + service);
  test::wine({"sc", "start", service}, 60);
  ASSERT_TRUE(waitFor([&] { return reached("service-running"); }, 60)) << query();
  test::ProcessResult stop = test::wine({"sc", "stop", service}, 60);
  EXPECT_EQ(scField(stop.out, "STATE"), 3) << "the stop was accepted: " << stop.out;
  release("service-running");

  ASSERT_TRUE(waitFor([&] { return scField(query(), "STATE") == 1; }, 60)) << query();
  EXPECT_NE(serviceTrace().find("arg 0: stop-now"), std::string::npos) << "the stop reached the application\n"
                                                                       << serviceTrace();
  std::string e = events();
  EXPECT_EQ(e.find("has timed out during a stop request"), std::string::npos) << e;
  EXPECT_NE(e.find("The " + service + " service has stopped."), std::string::npos) << e;
  EXPECT_EQ(scField(query(), "WIN32_EXIT_CODE"), 0) << query();
}

CORVANE_FOR_BOTH_WIDTHS(ServiceHardeningWine);

}  // namespace
}  // namespace corvane
