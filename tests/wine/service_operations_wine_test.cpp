// The service's operation under Wine's manager: the account it runs as,
// its start type, the stop's time-out and the pre-shutdown time, the
// control switches and their exit codes. What Wine drops (the delayed start
// among it) is shown by the calls the launcher makes and how it handles
// their refusal.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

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

class ServiceOperationsWine : public test::ServiceTest {
 protected:
  long entryNumber(const std::string& name) {
    std::string value = regValue(entry(), name);
    return value.empty() ? -1 : std::stol(value, nullptr, 0);
  }
  // The console build of the service, whose switches write to its streams
  // instead of showing boxes.
  std::string configureConsole(const std::string& settings, const std::string& scenario) {
    test::writeTextFile(dir + "/runtime/testjvm-scenario.txt", "main-class com/example/Service\n" + scenario);
    std::string config = "[settings]\nmainClass = com.example.Service\njreSearchOrder = 0\nserviceName = " + service +
                         "\njvmPath = " + test::windowsPath(dir + "/runtime/jvm.dll") + "\n" + settings;
    return test::configureExecutable(arch(), dir, "Service", config, "corvane-console.exe");
  }
  // Runs the console build with |input| as its standard input.
  test::ConsoleRun runWithInput(const std::string& exe, const std::string& commandLine, const std::string& input) {
    std::string inputFile = dir + "/input.txt", status = exe + ".status.txt";
    test::writeTextFile(inputFile, input);
    std::remove(status.c_str());
    std::vector<std::string> args = {"sh", "-c", "exec \"$@\" <\"$0\"", inputFile};
    for (const std::string& part : test::consoleCommand(arch(), exe, commandLine, 120, {}, status)) args.push_back(part);
    test::ProcessResult result = test::runProcess(args, 150);
    test::ConsoleRun run;
    run.out = result.out;
    run.err = result.err;
    run.finished = test::statusExitCode(status, run.exitCode);
    fs::remove(inputFile);
    return run;
  }
  std::string uninstallBox(const std::string& exe) { return runWithBox(exe, "-uninstall", "Information", 0); }
};

TEST_P(ServiceOperationsWine, EachAccountFormReachesTheServiceKey) {
  struct Row {
    const char* setting;
    std::string objectName;
  } rows[] = {
      {"LocalService", "NT AUTHORITY\\LocalService"},
      {"NetworkService", "NT AUTHORITY\\NetworkService"},
      {"virtual", "NT SERVICE\\" + service},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setting);
    std::string exe = configure(std::string("serviceAccount = ") + row.setting + "\n", "");
    ASSERT_EQ(runWithBox(exe, "-install", "Information", 0), "Service installed: " + service);
    EXPECT_EQ(regValue(entry(), "ObjectName"), row.objectName) << entry();
    EXPECT_EQ(uninstallBox(exe), "Service uninstalled: " + service);
  }
}

TEST_P(ServiceOperationsWine, ANamedUsersPasswordIsAskedForPassedOnAndKeptNowhere) {
  const std::string password = "Pw-" + arch() + "-never-stored";
  std::string exe = configure("serviceAccount = .\\svc-runner\n", "", true);
  writeHooks("record service-password\nrecord service-config2\n");
  {
    test::RunningExe launcher(arch(), exe, "-install", 180);
    test::ProbedWindow dialog = test::probeWindow(
        arch(), {"--pid", launcher.pid(), "--title", "Service account", "--type", password}, "ok");
    EXPECT_TRUE(dialog.found) << dialog.output;
    EXPECT_TRUE(dialog.hasControlText(".\\svc-runner")) << dialog.output;
    EXPECT_NE(dialog.output.find("typed: yes"), std::string::npos) << dialog.output;
    test::ProbedWindow box = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Information"}, "ok");
    EXPECT_EQ(box.boxText(), "Service installed: " + service) << box.output;
    int code = 12345;
    EXPECT_TRUE(launcher.finish(code));
    EXPECT_EQ(code, 0);
  }
  EXPECT_EQ(regValue(entry(), "ObjectName"), ".\\svc-runner") << entry();
  EXPECT_EQ(test::readTextFile(dir + "/hook-record.txt"),
            "service-password: given\nservice-password: zeroed\nservice-config2: pre-shutdown time-out\n");
  // In no file the install could have written: beside the executable, in
  // the service's keys, in the suite's log.
  for (const auto& file : fs::recursive_directory_iterator(dir))
    if (file.is_regular_file())
      EXPECT_EQ(test::readTextFile(file.path().string()).find(password), std::string::npos) << file.path();
  EXPECT_EQ(entry().find(password), std::string::npos);
  EXPECT_EQ(events().find(password), std::string::npos);
  EXPECT_EQ(uninstallBox(exe), "Service uninstalled: " + service);

  // Cancelled, nothing is installed.
  {
    test::RunningExe launcher(arch(), exe, "-install", 180);
    test::ProbedWindow dialog = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Service account"}, "esc");
    EXPECT_TRUE(dialog.found) << dialog.output;
    test::ProbedWindow box = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Error"}, "ok");
    EXPECT_TRUE(box.found) << box.output;
    int code = 12345;
    EXPECT_TRUE(launcher.finish(code));
    EXPECT_EQ(code, 1223) << "ERROR_CANCELLED";
  }
  EXPECT_FALSE(serviceExists());
}

TEST_P(ServiceOperationsWine, TheConsoleLauncherReadsThePasswordFromItsInput) {
  std::string exe = configureConsole("serviceAccount = CORP\\app-runner\n", "");
  test::ConsoleRun run = runWithInput(exe, "-install", "secret-line\r\n");
  ASSERT_TRUE(run.finished) << run.err;
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Password for CORP\\app-runner: "), std::string::npos) << run.out;
  EXPECT_EQ((run.out + run.err).find("secret-line"), std::string::npos) << "never echoed";
  EXPECT_EQ(regValue(entry(), "ObjectName"), "CORP\\app-runner") << entry();
  test::wine({"sc", "delete", service}, 60);

  // An input that ends before a line installs nothing.
  test::ConsoleRun empty = runWithInput(exe, "-install", "");
  ASSERT_TRUE(empty.finished) << empty.err;
  EXPECT_EQ(empty.exitCode, 38) << "ERROR_HANDLE_EOF: " << empty.err;
  EXPECT_FALSE(serviceExists());
}

TEST_P(ServiceOperationsWine, EachStartTypeReachesStartAndThePreShutdownTimeFollowsTheStopTimeOut) {
  struct Row {
    const char* settings;
    long start;
    long preshutdown;
  } rows[] = {
      {"serviceStartType = auto\n", 2, 30000},
      {"serviceStartType = manual\nserviceStopTimeout = 5000\n", 3, 5000},
      {"serviceStartType = disabled\nserviceStopTimeout = 120000\n", 4, 120000},
      {"serviceManualStart = 1\n", 3, 30000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.settings);
    std::string exe = configure(row.settings, "");
    ASSERT_EQ(runWithBox(exe, "-install", "Information", 0), "Service installed: " + service);
    EXPECT_EQ(entryNumber("Start"), row.start) << entry();
    EXPECT_EQ(entryNumber("PreshutdownTimeout"), row.preshutdown) << entry();
    EXPECT_EQ(uninstallBox(exe), "Service uninstalled: " + service);
  }
}

TEST_P(ServiceOperationsWine, AConfigurationCallTheManagerRefusesUndoesTheInstall) {
  // Wine refuses the delayed start and the failure-actions flag itself
  // (87); the hook makes the pre-shutdown call fail as well.
  struct Row {
    const char* settings;
    const char* hooks;
    const char* calls;
  } rows[] = {
      {"serviceStartType = delayed\n", "record service-config2\n", "service-config2: delayed start\n"},
      // Wine takes the failure actions (and stores nothing) but refuses the
      // flag that makes a failure without a crash count.
      {"serviceRecovery = restart/60s; none\n", "record service-config2\n",
       "service-config2: failure actions\nservice-config2: failure actions flag\n"},
      {"", "record service-config2\nfail service-config2 87\n", "service-config2: pre-shutdown time-out\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.settings);
    std::string exe = configure(row.settings, "", true);
    writeHooks(row.hooks);
    fs::remove(dir + "/hook-record.txt");
    EXPECT_EQ(runWithBox(exe, "-install", "Error", 87), "Invalid parameter.\\r\\n");
    EXPECT_EQ(test::readTextFile(dir + "/hook-record.txt"), row.calls);
    EXPECT_FALSE(serviceExists());
    EXPECT_FALSE(eventSourceExists());
  }
}

TEST_P(ServiceOperationsWine, ControlSwitchesDriveTheServiceWithTheirExitCodes) {
  std::string exe = configureConsole("serviceManualStart = 1\nserviceStopArguments = stop-now\n",
                                     "main if-arg0 stop-now exit 0\nmain block\n");
  auto run = [&](const char* commandLine) {
    test::ConsoleRun r = test::runConsole(arch(), exe, commandLine, 120);
    EXPECT_TRUE(r.finished) << commandLine << r.err;
    return r;
  };
  test::ConsoleRun missing = run("-status");
  EXPECT_EQ(missing.exitCode, 1060) << "not installed: " << missing.err;
  ASSERT_EQ(run("-install").exitCode, 0);

  struct Step {
    const char* commandLine;
    int exitCode;
    const char* said;
    long state;  // sc's STATE afterwards
  } steps[] = {
      {"-status", 1062, ": stopped\r\n", 1}, {"-stop", 0, ": stopped\r\n", 1},    {"-start", 0, ": running\r\n", 4},
      {"-status", 0, ": running\r\n", 4},    {"-start", 0, ": running\r\n", 4},   {"-restart", 0, ": running\r\n", 4},
      {"-stop", 0, ": stopped\r\n", 1},      {"-restart", 0, ": running\r\n", 4}, {"-stop", 0, ": stopped\r\n", 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.commandLine);
    test::ConsoleRun r = run(step.commandLine);
    EXPECT_EQ(r.exitCode, step.exitCode) << r.out << r.err;
    EXPECT_EQ(r.out, service + step.said) << r.err;
    EXPECT_EQ(scField(query(), "STATE"), step.state) << query();
  }
  // Each start ran main once and each stop called it with the stop
  // arguments: three starts, three stops.
  std::string t = serviceTrace();
  size_t stops = 0;
  for (size_t at = t.find("arg 0: stop-now"); at != std::string::npos; at = t.find("arg 0: stop-now", at + 1)) ++stops;
  EXPECT_EQ(stops, 3u) << t;
}

TEST_P(ServiceOperationsWine, AConfiguredStopTimeOutIsHonoured) {
  std::string exe = configure("serviceManualStart = 1\nserviceStopTimeout = 3000\n", "main block\n");
  ASSERT_EQ(runWithBox(exe, "-install", "Information", 0), "Service installed: " + service);
  test::wine({"net", "start", service}, 90);
  ASSERT_TRUE(waitFor([&] { return serviceTrace().find("main block") != std::string::npos; }, 30)) << serviceTrace();
  auto asked = std::chrono::steady_clock::now();
  test::ProcessResult stop = test::wine({"sc", "stop", service}, 60);
  EXPECT_EQ(scField(stop.out, "WAIT_HINT"), 13000) << "the time-out and 10 s: " << stop.out;
  ASSERT_TRUE(waitFor([&] { return scField(query(), "STATE") == 1; }, 60)) << query();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
  EXPECT_GE(seconds, 3.0);
  EXPECT_LT(seconds, 25.0) << "well before the 30 s of the default";
  EXPECT_NE(events().find("The " + service + " service has timed out during a stop request"), std::string::npos)
      << events();
}

TEST_P(ServiceOperationsWine, AJavaSideThatFailsEndsTheServiceWithItsOwnCodeAndAStopAskedForNever) {
  struct Row {
    const char* scenario;
    bool stop;  // the manager asks for the stop
    long win32, specific;
  } rows[] = {
      {"main throw java/lang/IllegalStateException broken\n", false, 1066, 1},
      {"main exit 3\n", false, 1066, 3},
      {"main if-arg0 stop-now exit 7\nmain block\n", true, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scenario);
    std::string exe = configure("serviceManualStart = 1\nserviceStopArguments = stop-now\n", row.scenario);
    ASSERT_EQ(runWithBox(exe, "-install", "Information", 0), "Service installed: " + service);
    test::wine({"sc", "start", service}, 60);
    if (row.stop) {
      ASSERT_TRUE(waitFor([&] { return serviceTrace().find("main block") != std::string::npos; }, 30)) << serviceTrace();
      test::wine({"sc", "stop", service}, 60);
    }
    ASSERT_TRUE(waitFor([&] { return scField(query(), "STATE") == 1; }, 60)) << query();
    EXPECT_EQ(scField(query(), "WIN32_EXIT_CODE"), row.win32) << query();
    EXPECT_EQ(scField(query(), "SERVICE_EXIT_CODE"), row.specific) << query();
    EXPECT_EQ(uninstallBox(exe), "Service uninstalled: " + service);
    fs::remove(dir + "/runtime/testjvm-trace.txt");
  }
}

CORVANE_FOR_BOTH_WIDTHS(ServiceOperationsWine);

}  // namespace
}  // namespace corvane
