// The launcher as an NT service under Wine's service manager: installation
// and removal, start, stop, the time-out, and the events it logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "paths.h"
#include "service_support.h"
#include "wine_harness.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

using test::regValue;
using test::scField;
using test::waitFor;

class ServiceWine : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
    dir = test::scratchForCurrentTest("wine-service");
    // One service per test and width: a service the other width left
    // behind cannot stand in for this one.
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    service = "Corvane" + test.substr(0, std::min<size_t>(20, test.find('/'))) + "-" + arch();
    suiteLogStart = test::readTextFile(std::getenv("CORVANE_SUITE_LOG")).size();
    // A service does not get the test's environment: its runtime finds its
    // scenario beside itself.
    fs::create_directories(dir + "/runtime");
    fs::copy_file(test::testRuntime(arch()), dir + "/runtime/jvm.dll");
  }
  void TearDown() override {
    if (IsSkipped()) return;
    test::wine({"sc", "stop", service}, 60);
    test::wine({"sc", "delete", service}, 60);
  }
  std::string configure(const std::string& settings, const std::string& scenario) {
    test::writeTextFile(dir + "/runtime/testjvm-scenario.txt", "main-class com/example/Service\n" + scenario);
    std::string config = "[settings]\nmainClass = com.example.Service\njreSearchOrder = 0\nserviceName = " + service + "\n";
    if (settings.find("jvmPath") == std::string::npos) config += "jvmPath = " + test::windowsPath(dir + "/runtime/jvm.dll") + "\n";
    return test::configureExecutable(arch(), dir, "Service", config + settings);
  }
  // Runs |exe| with |commandLine|, dismisses the box it shows and returns
  // the box's text; the exit code must be |exitCode|.
  std::string runWithBox(const std::string& exe, const std::string& commandLine, const char* caption,
                         int exitCode = 0) {
    test::RunningExe launcher(arch(), exe, commandLine, 180);
    test::ProbedWindow box = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", caption}, "ok");
    int code = 12345;
    EXPECT_TRUE(launcher.finish(code));
    EXPECT_EQ(code, exitCode) << commandLine;
    EXPECT_TRUE(box.found) << box.output;
    return box.boxText();
  }
  void install(const std::string& exe) {
    EXPECT_EQ(runWithBox(exe, "-install", "Information"), "Service installed: " + service);
  }
  std::string query() { return test::wine({"sc", "query", service}, 60).out; }
  // The service's events so far, as Wine's eventlog channel shows them.
  std::string events() { return test::readTextFile(std::getenv("CORVANE_SUITE_LOG")).substr(suiteLogStart); }
  std::string serviceTrace() { return test::readTextFile(dir + "/runtime/testjvm-trace.txt"); }
  std::string dir, service;
  size_t suiteLogStart = 0;
};

TEST_P(ServiceWine, InstallWritesTheServiceAndItsEventSource) {
  std::string exe = configure("serviceDescription = Runs the test application\nserviceDependencies = Dep1;Dep2\n"
                              "serviceManualStart = 1\nserviceInteractive = 1\n",
                              "");
  install(exe);
  std::string key = "HKLM\\System\\CurrentControlSet\\Services\\" + service;
  std::string entry = test::wine({"reg", "query", key}, 60).out;
  EXPECT_NE(entry.find("\"" + test::windowsPath(exe) + "\" -startlauncherinservicemode"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Runs the test application"), std::string::npos) << entry;
  // Wine keeps only the first of several dependencies that CreateServiceA
  // is given (its conversion to the wide form loses the rest), so the list
  // itself is checked natively.
  EXPECT_EQ(regValue(entry, "DependOnService").rfind("Dep1", 0), 0u) << entry;
  EXPECT_EQ(std::stol(regValue(entry, "Start"), nullptr, 0), 3) << entry;
  EXPECT_EQ(std::stol(regValue(entry, "Type"), nullptr, 0), 0x110) << entry;
  std::string source =
      test::wine({"reg", "query", "HKLM\\System\\CurrentControlSet\\Services\\EventLog\\Application\\" + service}, 60).out;
  EXPECT_NE(source.find("EventMessageFile    REG_EXPAND_SZ    " + test::windowsPath(exe)), std::string::npos) << source;
  EXPECT_EQ(std::stol(regValue(source, "TypesSupported"), nullptr, 0), 7) << source;

  // A second install changes nothing; the switch with one more argument is
  // an ordinary launch.
  EXPECT_EQ(runWithBox(exe, "-install", "Error", 1073), "Service is already installed: " + service)
      << "ends with ERROR_SERVICE_EXISTS";
  test::ExeRun ordinary = test::runExe(arch(), exe, "-install again", 60);
  EXPECT_EQ(ordinary.exitCode, 0) << ordinary.output;

  // Uninstall removes the service and keeps the event source.
  EXPECT_EQ(runWithBox(exe, "-uninstall", "Information"), "Service uninstalled: " + service);
  EXPECT_NE(test::wine({"sc", "query", service}, 60).exitCode, 0);
  EXPECT_EQ(test::wine({"reg", "query", "HKLM\\System\\CurrentControlSet\\Services\\EventLog\\Application\\" + service}, 60).exitCode, 0);
  EXPECT_EQ(runWithBox(exe, "-uninstall", "Error", 1060), "Service does not exist.\\r\\n");
}

TEST_P(ServiceWine, DependencyListEndsAtAnEmptyEntryAndDescriptionIsOptional) {
  std::string exe = configure("serviceDependencies = First;;Second\n", "");
  install(exe);
  std::string entry = test::wine({"reg", "query", "HKLM\\System\\CurrentControlSet\\Services\\" + service}, 60).out;
  // As above, Wine's conversion keeps the first name only, and leaves the
  // wide list unended, so what follows it in the registry is whatever lay
  // beyond in Wine's memory. Where the list ends is checked natively.
  EXPECT_EQ(regValue(entry, "DependOnService").rfind("First", 0), 0u) << entry;
  EXPECT_EQ(regValue(entry, "Description"), "") << entry;
  EXPECT_EQ(std::stol(regValue(entry, "Start"), nullptr, 0), 2) << "automatic start: " << entry;
}

TEST_P(ServiceWine, StartsRunsMainAndStopsThroughASecondCallOfMain) {
  std::string exe = configure("serviceStartArguments = start-arg\nserviceStopArguments = stop-now\nserviceManualStart = 1\n",
                              "main if-arg0 start-arg block\nmain if-arg0 stop-now exit 0\n");
  install(exe);
  test::ProcessResult started = test::wine({"net", "start", service}, 90);
  ASSERT_TRUE(waitFor([&] { return serviceTrace().find("arg 0: start-arg") != std::string::npos; }, 30)) << serviceTrace();
  EXPECT_EQ(scField(query(), "STATE"), 4) << query();
  EXPECT_NE(events().find("ReportEventW L\"The " + service + " service has started.\""), std::string::npos) << events();
  EXPECT_NE(events().find(",0x0004,0x0000,0x40000001,"), std::string::npos) << "an information event: " << events();
  test::ProcessResult interrogated = test::wine({"sc", "interrogate", service}, 60);
  EXPECT_EQ(scField(query(), "STATE"), 4) << "unchanged by an interrogation";

  test::wine({"net", "stop", service}, 90);
  ASSERT_TRUE(waitFor([&] { return scField(query(), "STATE") == 1; }, 40)) << query();
  std::string t = serviceTrace();
  EXPECT_NE(t.find("main thread=Corvane stopper thread"), std::string::npos) << t;
  EXPECT_NE(t.find("arg 0: stop-now"), std::string::npos) << t;
  EXPECT_NE(events().find("The " + service + " service has stopped."), std::string::npos) << events();
  EXPECT_EQ(scField(query(), "WIN32_EXIT_CODE"), 0) << query();
  EXPECT_EQ(scField(query(), "SERVICE_EXIT_CODE"), 0) << query();
}

TEST_P(ServiceWine, StopByExitEndsThroughSystemExit) {
  std::string exe = configure("serviceStopByExit = 1\nserviceManualStart = 1\n", "main block\n");
  install(exe);
  test::wine({"net", "start", service}, 90);
  ASSERT_TRUE(waitFor([&] { return serviceTrace().find("main block") != std::string::npos; }, 30)) << serviceTrace();
  test::wine({"net", "stop", service}, 90);
  ASSERT_TRUE(waitFor([&] { return scField(query(), "STATE") == 1; }, 40)) << query();
  EXPECT_NE(serviceTrace().find("system-exit 0"), std::string::npos) << serviceTrace();
  EXPECT_NE(events().find("The " + service + " service has stopped."), std::string::npos) << events();
  EXPECT_EQ(scField(query(), "WIN32_EXIT_CODE"), 0) << query();
}

TEST_P(ServiceWine, AnApplicationThatIgnoresTheStopIsEndedAfterThirtySeconds) {
  std::string exe = configure("serviceManualStart = 1\n", "main block\n");
  install(exe);
  test::wine({"net", "start", service}, 90);
  ASSERT_TRUE(waitFor([&] { return serviceTrace().find("main block") != std::string::npos; }, 30)) << serviceTrace();
  test::ProcessResult stop = test::wine({"sc", "stop", service}, 60);
  EXPECT_EQ(scField(stop.out, "STATE"), 3) << "stop pending: " << stop.out;
  EXPECT_EQ(scField(stop.out, "WAIT_HINT"), 40000) << stop.out;
  ASSERT_TRUE(waitFor([&] { return scField(query(), "STATE") == 1; }, 60)) << query();
  std::string e = events();
  size_t timedOut = e.find("The " + service + " service has timed out during a stop request and will be terminated.");
  size_t stopped = e.find("The " + service + " service has stopped.");
  ASSERT_NE(timedOut, std::string::npos) << e;
  EXPECT_NE(stopped, std::string::npos) << e;
  EXPECT_LT(timedOut, stopped);
}

TEST_P(ServiceWine, AStopRightAfterTheStartEndsInOrder) {
  std::string exe = configure("serviceManualStart = 1\nserviceStopArguments = stop-now\n",
                              "create sleep 2000\nmain if-arg0 stop-now exit 0\nmain block\n");
  install(exe);
  test::wine({"sc", "start", service}, 60);
  test::wine({"sc", "stop", service}, 60);
  ASSERT_TRUE(waitFor([&] { return scField(query(), "STATE") == 1; }, 60)) << query();
  EXPECT_NE(events().find("The " + service + " service has stopped."), std::string::npos) << events();
  EXPECT_EQ(scField(query(), "WIN32_EXIT_CODE"), 0) << query();
}

TEST_P(ServiceWine, WithoutARuntimeTheStartFails) {
  std::string exe = configure("jvmPath = missing\\jvm.dll\nserviceManualStart = 1\n", "");
  install(exe);
  test::wine({"net", "start", service}, 90);
  ASSERT_TRUE(waitFor([&] { return scField(query(), "STATE") == 1; }, 30)) << query();
  std::string e = events();
  size_t noRuntime = e.find("err:eventlog:ReportEventW L\"Unable to locate suitable Java Runtime Environment on this machine.\"");
  size_t failed = e.find("err:eventlog:ReportEventW L\"The " + service + " service failed to start.\"");
  ASSERT_NE(noRuntime, std::string::npos) << e;
  ASSERT_NE(failed, std::string::npos) << e;
  EXPECT_LT(noRuntime, failed);
  EXPECT_EQ(scField(query(), "WIN32_EXIT_CODE"), 1066) << query();
  EXPECT_EQ(scField(query(), "SERVICE_EXIT_CODE"), 1013) << query();
}

TEST_P(ServiceWine, StartedByHandWithTheServiceSwitch) {
  std::string exe = configure("", "");
  test::RunningExe launcher(arch(), exe, "-startlauncherinservicemode", 180);
  // Wine's dispatcher waits up to 10 s for the control pipe of the service
  // the manager started last before it fails: the probe allows for that on
  // a loaded machine.
  test::ProbedWindow box = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Error"}, "ok", 90);
  EXPECT_TRUE(box.found) << box.output;
  EXPECT_EQ(box.boxText().rfind("Internal error RC000003\\n\\nReason: Service controller connect failed.", 0), 0u)
      << box.output;
  int code = 12345;
  ASSERT_TRUE(launcher.finish(code));
  EXPECT_EQ(code, 1063) << "ERROR_FAILED_SERVICE_CONTROLLER_CONNECT, as a failed start";
}

CORVANE_FOR_BOTH_WIDTHS(ServiceWine);

}  // namespace
}  // namespace corvane
