// The service switches and the service's start where they used to go
// wrong: settings longer than a fixed buffer, a step that fails half-way,
// a service manager that refuses, a stop that comes while the service is
// starting, and an extraction folder someone planted. The failures Wine
// never produces by itself come from the test build's hooks.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>

#include "paths.h"
#include "service_support.h"
#include "wine_harness.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::kEventSourcesKey;
using test::regValue;
using test::scField;
using test::waitFor;

class ServiceHardeningWine : public test::ServiceTest {
 protected:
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

uid_t nobody() {
  const passwd* entry = getpwnam("nobody");
  return entry != nullptr ? entry->pw_uid : 65534;
}

// C:\x as the prefix's drive_c/x, Z:\a as /a.
std::string unixPath(std::string windows) {
  std::replace(windows.begin(), windows.end(), '\\', '/');
  if (windows[0] == 'Z' || windows[0] == 'z') return windows.substr(2);
  return std::string(std::getenv("WINEPREFIX")) + "/drive_c" + windows.substr(2);
}

// A service's extraction folder lies in the temporary folder the service
// manager gives it, which any local user can write to: what a user planted
// there must not keep the service from starting, nor show a box that
// nobody sees (the service is interactive, so a box would be on the screen
// the probe looks at).
class ServicePlantedFolderWine : public test::ServiceTest {
 protected:
  void TearDown() override {
    ServiceTest::TearDown();
    for (const std::string& path : leftBehind) fs::remove_all(path);
  }
  // Starts the service and waits until the application runs; the
  // events it logged on the way, the folder of its extracted jar ("" when
  // none is on its class path), and, when |lookForBox|, whether an error
  // box showed meanwhile.
  struct Start {
    bool ran = false;
    std::string events, jarFolder;
    bool box = false;
  };
  Start start(bool lookForBox) {
    fs::remove(dir + "/runtime/testjvm-trace.txt");
    size_t logStart = test::readTextFile(std::getenv("CORVANE_SUITE_LOG")).size();
    Start started;
    {
      // A box would stand while the service manager waits for the service
      // to answer (ten seconds under Wine), and go with the process it
      // then ends: the probe looks meanwhile.
      test::BackgroundProcess starting({"wine", "sc", "start", service}, 60);
      if (lookForBox) started.box = test::probeWindow(arch(), {"--title", "Error"}, "ok", 5).found;
      starting.wait();
    }
    started.ran = waitFor([&] { return serviceTrace().find("main block") != std::string::npos; }, 60);
    std::string classPath = test::tracedClassPath(serviceTrace());
    std::string last = classPath.substr(classPath.rfind(';') + 1);  // the whole text when there is no ';'
    if (last.size() > 10 && last.substr(last.size() - 8) == "\\app.jar")
      started.jarFolder = unixPath(last.substr(0, last.size() - 8));
    started.events = test::readTextFile(std::getenv("CORVANE_SUITE_LOG")).substr(logStart);
    return started;
  }
  void stop() {
    test::wine({"sc", "stop", service}, 60);
    EXPECT_TRUE(waitFor([&] { return scField(query(), "STATE") == 1; }, 60)) << query();
  }
  std::vector<std::string> leftBehind;
};

TEST_P(ServicePlantedFolderWine, StartsFromAFreshFolderAndLogsWhatItCouldNotDo) {
  fs::create_directories(dir + "/files");
  test::writeTextFile(dir + "/files/app.jar", "the application");
  std::string exe = configure("serviceManualStart = 1\nserviceInteractive = 1\nserviceStopArguments = stop-now\n"
                              "[files]\nfile = " + dir + "/files/app.jar\n",
                              "main if-arg0 stop-now exit 0\nmain block\n", true);
  EXPECT_EQ(runWithBox(exe, "-install", "Information", 0), "Service installed: " + service);
  const std::string started = "ReportEventW L\"The " + service + " service has started.\"";

  // Where this service extracts: below the temporary folder the service
  // manager gives it.
  Start first = start(false);
  ASSERT_TRUE(first.ran) << query() << serviceTrace();
  ASSERT_FALSE(first.jarFolder.empty()) << serviceTrace();
  const std::string folder = first.jarFolder;
  const std::string folderName = fs::path(folder).filename().string();
  leftBehind.push_back(folder);
  stop();

  struct Row {
    const char* name;
    std::function<void(const std::string&)> plant;
  } rows[] = {
      {"a file of the folder's name", [](const std::string& f) { test::writeTextFile(f, "planted"); }},
      {"a folder another user owns",
       [](const std::string& f) {
         fs::create_directories(f);
         test::writeTextFile(f + "/app.jar", "planted");
         ASSERT_EQ(chown(f.c_str(), nobody(), nobody()), 0);
         ASSERT_EQ(chown((f + "/app.jar").c_str(), nobody(), nobody()), 0);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder);
    row.plant(folder);
    Start planted = start(true);
    EXPECT_FALSE(planted.box) << "no box";
    ASSERT_TRUE(planted.ran) << "the start went on: " << query() << planted.events;
    EXPECT_EQ(scField(query(), "STATE"), 4) << query();
    leftBehind.push_back(planted.jarFolder);
    EXPECT_EQ(planted.jarFolder.substr(0, folder.size() + 1), folder + "-") << serviceTrace();
    EXPECT_TRUE(std::regex_match(fs::path(planted.jarFolder).filename().string(),
                                 std::regex(folderName + "-[0-9A-F]{8}")))
        << planted.jarFolder;
    EXPECT_EQ(test::readTextFile(planted.jarFolder + "/app.jar"), "the application");
    EXPECT_NE(planted.events.find(started), std::string::npos) << planted.events;
    EXPECT_EQ(planted.events.find("err:eventlog"), std::string::npos) << "nothing to report: " << planted.events;
    stop();
    EXPECT_EQ(test::readTextFile(fs::is_directory(folder) ? folder + "/app.jar" : folder), "planted");
  }

  // Where no fresh folder can be made either, the failure goes to the event
  // log, and the service starts without the embedded file.
  writeHooks("fail fresh-extraction-folder 5\n");
  fs::remove_all(folder);
  test::writeTextFile(folder, "planted");
  Start failed = start(true);
  EXPECT_FALSE(failed.box) << "no box";
  ASSERT_TRUE(failed.ran) << query() << failed.events;
  EXPECT_EQ(failed.jarFolder, "") << serviceTrace();
  size_t report = failed.events.find("err:eventlog:ReportEventW L\"Error writing to file/directory: ");
  ASSERT_NE(report, std::string::npos) << failed.events;
  std::string line = failed.events.substr(report, failed.events.find('\n', report) - report);
  EXPECT_NE(line.find(folderName + "-"), std::string::npos) << "names the fresh folder: " << line;
  EXPECT_NE(line.find("Reason: Access denied."), std::string::npos) << line;
  EXPECT_LT(report, failed.events.find(started)) << "reported before the service main ran: " << failed.events;
  stop();
}

CORVANE_FOR_BOTH_WIDTHS(ServiceHardeningWine);
CORVANE_FOR_BOTH_WIDTHS(ServicePlantedFolderWine);

}  // namespace
}  // namespace corvane
