// The console template under Wine: the program's output in the caller's
// pipe or file, reports as one line on standard error, exit codes a script
// can test, and Ctrl+C left to the runtime.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "paths.h"
#include "wine_harness.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class ConsoleWine : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
    dir = test::scratchForCurrentTest("wine-console");
  }
  // A console executable App.exe whose application does what |scenario|
  // says; the template's own output modes unless |settings| sets them.
  std::string configure(const std::string& settings, const std::string& scenario) {
    fs::create_directories(dir + "/app");
    test::writeTextFile(dir + "/scenario.txt", "main-class Main\n" + scenario);
    std::string config = "[settings]\nmainClass = Main\njreSearchOrder = 0\n";
    if (settings.find("jvmPath") == std::string::npos)
      config += "jvmPath = " + test::windowsPath(test::testRuntime(arch())) + "\n";
    return test::configureExecutable(arch(), dir + "/app", "App", config + settings, "corvane-console.exe");
  }
  test::ConsoleRun run(const std::string& exe, const std::string& stdoutFile = "") {
    return test::runConsole(arch(), exe, "", 120, test::testRuntimeEnvironment(dir), stdoutFile);
  }
  std::string trace() { return test::readTextFile(dir + "/trace.txt"); }
  std::string dir;
};

TEST_P(ConsoleWine, TheProgramsOutputReachesAPipeOrAFile) {
  // The template's mode 2 (capture for a dialog) acts as mode 0 here.
  std::string exe = configure("", "main out line one\nmain err to the error stream\nmain out line two\n");
  test::ConsoleRun piped = run(exe);
  ASSERT_TRUE(piped.finished) << piped.err;
  EXPECT_EQ(piped.exitCode, 0);
  EXPECT_EQ(piped.out, "line one\r\nline two\r\n");
  EXPECT_EQ(piped.err, "to the error stream\r\n");
  EXPECT_EQ(trace().find("setout"), std::string::npos) << "no redirection: the streams are the process's own";

  test::ConsoleRun redirected = run(exe, dir + "/out.txt");
  ASSERT_TRUE(redirected.finished) << redirected.err;
  EXPECT_EQ(test::readTextFile(dir + "/out.txt"), "line one\r\nline two\r\n");
  EXPECT_EQ(redirected.out, "");

  // Mode 1 writes its log files as before.
  std::string logged = configure("stdoutMode = 1\nstdoutLogFile = out.log\n", "main out into the log\n");
  test::ConsoleRun toLog = run(logged);
  ASSERT_TRUE(toLog.finished) << toLog.err;
  EXPECT_EQ(toLog.out, "");
  EXPECT_EQ(test::readTextFile(dir + "/app/out.log"), "into the log\r\n");
}

TEST_P(ConsoleWine, ExitCodesAndReportsAreAScriptsToRead) {
  fs::create_directories(dir + "/app");
  struct Row {
    const char* name;
    std::string settings, scenario;
    int code;
    std::string err;  // exactly, or the part that must be there
    bool exact;
  } rows[] = {
      {"System.exit", "", "main out bye\nmain exit 7\n", 7, "", true},
      {"no runtime", "jvmPath = missing\\jvm.dll\n", "", -1,
       "App: Unable to locate suitable Java Runtime Environment on this machine.\r\n", true},
      {"a runtime option it does not know", "jvmOptions = -Xbogus\n", "reject-option -Xbogus\n", -1,
       "Unrecognized option: -Xbogus\r\nApp: Unable to create JVM instance using ", false},
      {"no main class", "", "main-class Other\n", -1, "App: Error locating class: Main", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string exe = configure(row.settings, row.scenario);
    test::ConsoleRun result = run(exe);
    ASSERT_TRUE(result.finished) << "a report that waited for a click would never end: " << result.err;
    EXPECT_EQ(result.exitCode, row.code);
    if (row.exact) EXPECT_EQ(result.err, row.err);
    else EXPECT_NE(result.err.find(row.err), std::string::npos) << result.err;
  }
}

TEST_P(ConsoleWine, AnUncaughtExceptionEndsLikeTheJavaCommand) {
  std::string exe = configure("", "main thread 1000\nmain throw java/lang/IllegalStateException gone wrong\n");
  test::ConsoleRun result = run(exe);
  ASSERT_TRUE(result.finished) << result.err;
  EXPECT_EQ(result.exitCode, 1);
  const std::string stackTrace =
      "Exception in thread \"main\" java.lang.IllegalStateException: gone wrong\r\n\tat Main.main(Main.java)\r\n";
  EXPECT_EQ(result.err, stackTrace) << "the runtime's trace and no line of the launcher's after it";
  std::string t = trace();
  size_t destroyed = t.find("destroy wait Thread-0");
  EXPECT_NE(destroyed, std::string::npos) << "the other threads are awaited: " << t;
  EXPECT_NE(t.find("destroy end", destroyed), std::string::npos) << t;
}

TEST_P(ConsoleWine, TheLauncherOpensNoWindowOfItsOwn) {
  std::string exe = configure("", "main sleep 4000\n");
  std::string status = dir + "/status.txt";
  test::BackgroundProcess launcher(
      test::consoleCommand(arch(), exe, "", 60, test::testRuntimeEnvironment(dir), status), 90);
  std::string pid;
  for (int i = 0; i < 100 && pid.empty(); ++i) {
    std::string text = test::readTextFile(status);
    if (text.rfind("pid: ", 0) == 0) pid = text.substr(5, text.find('\n') - 5);
    else std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(pid.empty()) << "the launcher did not start";
  test::ProbedWindow window = test::probeWindow(arch(), {"--pid", pid}, "", 3);
  EXPECT_FALSE(window.found) << window.output;
  launcher.wait();
  int code = 12345;
  ASSERT_TRUE(test::statusExitCode(status, code));
  EXPECT_EQ(code, 0);
}

TEST_P(ConsoleWine, CtrlCReachesTheRuntimesOwnHandler) {
  // Wine delivers a SIGINT to a console process as CTRL_C_EVENT; Ctrl+Break
  // cannot be delivered there at all.
  std::string exe = configure("", "main out waiting\nmain sleep 30000\n");
  std::string status = dir + "/status.txt";
  test::BackgroundProcess launcher(
      test::consoleCommand(arch(), exe, "", 60, test::testRuntimeEnvironment(dir), status), 90);
  ASSERT_EQ(launcher.waitForLine("wait", 60), "ing") << "main did not start";
  // The launcher's own Unix process: Wine makes a program's Windows path its
  // first argument, and this test's executable has a path of its own. A
  // name alone matched the same test of another suite running beside this
  // one, whose launcher then got the signal.
  const std::string image = test::windowsPath(exe);
  int signalled = 0;
  std::string seen;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    int unixPid = std::atoi(entry.path().filename().c_str());
    if (unixPid <= 0) continue;
    std::string commandLine = test::readTextFile(entry.path().string() + "/cmdline");
    if (commandLine.compare(0, commandLine.find('\0'), image) != 0) continue;
    seen += std::to_string(unixPid) + " ";
    if (kill(unixPid, SIGINT) == 0) ++signalled;
  }
  ASSERT_EQ(signalled, 1) << "processes of " << image << ": " << seen;
  launcher.wait();
  int code = 12345;
  ASSERT_TRUE(test::statusExitCode(status, code));
  EXPECT_EQ(code, 130);
  std::string t = trace();
  EXPECT_NE(t.find("console-control ctrl-c"), std::string::npos) << t;
  EXPECT_NE(t.find("hook exit 130"), std::string::npos) << "the launcher's exit hook ends it in order: " << t;
}

CORVANE_FOR_BOTH_WIDTHS(ConsoleWine);

}  // namespace
}  // namespace corvane
