// Where the application runs and how the launch ends, under Wine: the start
// folder kept, a working folder that cannot be entered, the order of the
// shutdown after main returns, and the Windows 9x capture with '%' in it.
#include <gtest/gtest.h>

#include <filesystem>

#include "paths.h"
#include "wine_harness.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class StartAndEndWine : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
    dir = test::scratchForCurrentTest("wine-start-end");
  }
  std::string configure(const std::string& settings, const std::string& scenario) {
    fs::create_directories(dir + "/app");
    test::writeTextFile(dir + "/scenario.txt", "main-class Main\n" + scenario);
    return test::configureExecutable(arch(), dir + "/app", "App", "[settings]\nmainClass = Main\njreSearchOrder = 0\njvmPath = " +
                                         test::windowsPath(test::testRuntime(arch())) + "\n" + settings);
  }
  std::string trace() { return test::readTextFile(dir + "/trace.txt"); }
  std::string dir;
};

TEST_P(StartAndEndWine, KeepStartDirReturnsToTheFolderTheUserStartedIn) {
  struct Row {
    const char* name;
    const char* settings;
    const char* userDir;  // below the scratch folder
  } rows[] = {
      {"kept for the late change", "keepStartDir = 1\nworkDirBeforeJvm = 0\n", "/start"},
      {"the early change ignores it", "keepStartDir = 1\nworkDirBeforeJvm = 1\n", "/app/work"},
      {"not kept", "keepStartDir = 0\nworkDirBeforeJvm = 0\n", "/app/work"},
  };
  fs::create_directories(dir + "/start");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(dir + "/trace.txt");
    std::string exe = configure(std::string("workingDir = work\n") + row.settings, "");
    fs::create_directories(dir + "/app/work");
    std::vector<std::string> args = {"env"};
    for (const std::string& e : test::testRuntimeEnvironment(dir)) args.push_back(e);
    for (const std::string& a : {std::string("wine"), test::testTool(arch(), "runexe"), std::string("--detached"),
                                 std::string("--cwd"), test::windowsPath(dir + "/start"), test::windowsPath(exe)})
      args.push_back(a);
    test::ProcessResult run = test::runProcess(args, 120);
    EXPECT_NE(run.out.find("exit: 0"), std::string::npos) << run.out << run.err;
    std::string t = trace();
    EXPECT_NE(t.find("setproperty user.dir=" + test::windowsPath(dir + row.userDir) + " "), std::string::npos) << t;
  }
}

TEST_P(StartAndEndWine, AWorkingFolderThatCannotBeEnteredEndsTheLaunch) {
  for (const char* early : {"1", "0"}) {
    SCOPED_TRACE(std::string("workDirBeforeJvm = ") + early);
    fs::remove(dir + "/trace.txt");
    std::string exe = configure(std::string("workingDir = no such folder\nworkDirBeforeJvm = ") + early + "\n", "");
    test::RunningExe launcher(arch(), exe, "", 180, test::testRuntimeEnvironment(dir));
    test::ProbedWindow box = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Error"}, "ok");
    EXPECT_TRUE(box.hasControlText("Error accessing file/directory: no such folder")) << box.output;
    int code = 0;
    ASSERT_TRUE(launcher.finish(code));
    EXPECT_EQ(code, -1);
    std::string t = trace();
    // Early: before the runtime is even looked for; late: before main.
    if (std::string(early) == "1") EXPECT_EQ(t.find("create version"), std::string::npos) << t;
    else EXPECT_NE(t.find("create result 0"), std::string::npos) << t;
    EXPECT_EQ(t.find("main args"), std::string::npos) << "main must not run: " << t;
  }
}

TEST_P(StartAndEndWine, AfterMainTheLauncherDetachesAndDestroysTheMachineWhichAwaitsItsThreads) {
  std::string exe = configure("", "main thread 1500\nmain out done\n");
  test::RunningExe launcher(arch(), exe, "", 180, test::testRuntimeEnvironment(dir));
  int code = 12345;
  ASSERT_TRUE(launcher.finish(code));
  EXPECT_EQ(code, 0);
  std::string t = trace();
  // The order is the point: each step after the one before.
  size_t at = 0;
  for (const char* step : {"main return\n", "detach thread=main\n", "destroy begin", "destroy wait Thread-0\n",
                           "thread Thread-0 end\n", "destroy end\n"}) {
    size_t next = t.find(step, at);
    ASSERT_NE(next, std::string::npos) << "missing or out of order: " << step << "\n" << t;
    at = next;
  }
  EXPECT_EQ(t.find("hook exit"), std::string::npos) << "a return from main is no exit: " << t;
  EXPECT_EQ(t.find("system-exit"), std::string::npos) << t;
}

// Windows 9x, as Wine can pretend for one program: no pipe, a hidden
// console whose screen becomes the report's details.
class StartAndEndWin9x : public StartAndEndWine {
 protected:
  void SetUp() override {
    StartAndEndWine::SetUp();
    if (IsSkipped()) return;
    setVersion(true);
  }
  void TearDown() override {
    if (!dir.empty()) setVersion(false);
  }
  void setVersion(bool win98) {
    const std::string key = "HKCU\\Software\\Wine\\AppDefaults\\App.exe";
    if (win98) test::wine({"reg", "add", key, "/v", "Version", "/t", "REG_SZ", "/d", "win98", "/f"}, 60);
    else test::wine({"reg", "delete", key, "/f"}, 60);
  }
};

TEST_P(StartAndEndWin9x, APercentSignInTheCapturedOutputIsShownAsWritten) {
  // The console's text is data: were it used as a format, "%s" would read
  // memory and "%d" print a number.
  std::string exe = configure("stdoutMode = 2\nstderrMode = 2\n",
                              "main out 100% sure: %s %d %%\nmain throw java/lang/IllegalStateException 50%off\n");
  test::RunningExe launcher(arch(), exe, "", 180, test::testRuntimeEnvironment(dir));
  test::ProbedWindow report = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Error"}, "ok");
  ASSERT_TRUE(report.found) << report.output;
  EXPECT_TRUE(report.hasControlText("100% sure: %s %d %%")) << report.output;
  EXPECT_TRUE(report.hasControlText("java.lang.IllegalStateException: 50%off")) << report.output;
  int code = 0;
  ASSERT_TRUE(launcher.finish(code));
  EXPECT_EQ(code, -1);
  EXPECT_NE(trace().find("fileoutputstream CONOUT$ append=0 ok"), std::string::npos) << trace();
}

CORVANE_FOR_BOTH_WIDTHS(StartAndEndWine);
CORVANE_FOR_BOTH_WIDTHS(StartAndEndWin9x);

}  // namespace
}  // namespace corvane
