// The launch sequence under Wine, with executables made by corvane-config:
// modes, the single-instance guard and the priority. No runtime is found
// yet, so a normal launch ends in the "no runtime" box; while that box is
// up the launcher is alive and can be looked at from outside.
#include <gtest/gtest.h>

#include <filesystem>

#include "paths.h"
#include "wine_harness.h"

namespace corvane {
namespace {

const char kNoJre[] = "Unable to locate suitable Java Runtime Environment on this machine.";
const char kAlreadyRunning[] = "An instance of this program is already running.";

class LaunchSequence : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
    dir = test::scratchForCurrentTest("wine-launch");
  }
  std::string configure(const std::string& name, const std::string& settings) {
    return test::configureExecutable(arch(), dir, name, "[settings]\n" + settings);
  }
  // Waits for the launcher's "no runtime" box without dismissing it.
  void expectNoJreBox(const test::RunningExe& exe) {
    test::ProbedWindow box = test::probeWindow(arch(), {"--pid", exe.pid(), "--title", "Error"}, "");
    EXPECT_TRUE(box.found) << box.output;
    EXPECT_TRUE(box.hasControlText(kNoJre)) << box.output;
  }
  void dismissAndExpectExit(test::RunningExe& exe, int expected) {
    test::ProbedWindow box = test::probeWindow(arch(), {"--pid", exe.pid()}, "ok");
    EXPECT_TRUE(box.dismissed) << box.output;
    int code = 12345;
    ASSERT_TRUE(exe.finish(code));
    EXPECT_EQ(code, expected);
  }
  std::string dir;
};

TEST_P(LaunchSequence, SecondStartOfTheSameApplicationIsTurnedAway) {
  std::string exe = configure("Guarded", "mainClass = com.example.Guarded\n");
  test::RunningExe first(arch(), exe, "");
  ASSERT_FALSE(first.pid().empty());
  expectNoJreBox(first);

  test::RunningExe second(arch(), exe, "");
  test::ProbedWindow box = test::probeWindow(arch(), {"--pid", second.pid()}, "ok");
  EXPECT_EQ(box.caption, "Error") << box.output;
  EXPECT_TRUE(box.hasControlText(kAlreadyRunning)) << box.output;
  int code = 12345;
  ASSERT_TRUE(second.finish(code));
  EXPECT_EQ(code, 0);

  // The first goes on undisturbed; a copy of the executable elsewhere is
  // the same application and is turned away as well.
  expectNoJreBox(first);
  std::string copy = test::makeScratchDirectory(std::string("wine-launch-copy")) + "/Copy.exe";
  std::filesystem::copy_file(exe, copy);
  test::RunningExe third(arch(), copy, "");
  test::ProbedWindow thirdBox = test::probeWindow(arch(), {"--pid", third.pid()}, "ok");
  EXPECT_TRUE(thirdBox.hasControlText(kAlreadyRunning)) << thirdBox.output;
  ASSERT_TRUE(third.finish(code));
  EXPECT_EQ(code, 0);

  dismissAndExpectExit(first, -1);
}

TEST_P(LaunchSequence, DifferentApplicationsOrMultipleInstancesRunSideBySide) {
  struct Row {
    const char* name;
    std::string firstSettings, secondSettings;
  } rows[] = {
      {"different main classes", "mainClass = com.example.One\n", "mainClass = com.example.Two\n"},
      {"multiple instances allowed", "mainClass = com.example.Many\nallowMultipleInstances = 1\n",
       "mainClass = com.example.Many\nallowMultipleInstances = 1\n"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string a = configure("A" + std::to_string(n), row.firstSettings);
    std::string b = configure("B" + std::to_string(n), row.secondSettings);
    ++n;
    test::RunningExe first(arch(), a, "");
    expectNoJreBox(first);
    test::RunningExe second(arch(), b, "");
    expectNoJreBox(second);
    dismissAndExpectExit(second, -1);
    dismissAndExpectExit(first, -1);
  }
}

TEST_P(LaunchSequence, CleanupSwitchRunsOnlyWhenItIsTheWholeCommandLine) {
  // The priority would be applied while loading the configuration, so an
  // unchanged class would also show that it was never loaded; the runner
  // returning at once with 0 and no box is what the test looks at.
  std::string exe = configure("Cleanup", "mainClass = com.example.Cleanup\n");
  test::ExeRun cleanup = test::runExe(arch(), exe, "-cvremovetemporaryjarfiles 1234", 30);
  ASSERT_TRUE(cleanup.started) << cleanup.output;
  EXPECT_FALSE(cleanup.timedOut) << "the cleanup mode shows nothing and ends";
  EXPECT_EQ(cleanup.exitCode, 0);

  for (const char* commandLine : {"-cvremovetemporaryjarfiles", "-cvremovetemporaryjarfiles 1234 extra",
                                  "-CVREMOVETEMPORARYJARFILES 1234", "-cvremovetemporaryjarfiles  1234", "-install"}) {
    SCOPED_TRACE(commandLine);
    test::RunningExe normal(arch(), exe, commandLine);
    expectNoJreBox(normal);
    dismissAndExpectExit(normal, -1);
  }
}

TEST_P(LaunchSequence, AStartFolderThatCannotBeReadEndsAsAFailedLaunch) {
  // Wine reads any folder it can start a program in: the test build makes
  // the call fail, as Windows does for a folder the user may not read.
  std::string exe = test::configureExecutable(arch(), dir, "Unreadable", "[settings]\nmainClass = com.example.Unreadable\n",
                                              "tests/corvane-hooked.exe");
  ASSERT_FALSE(exe.empty());
  test::writeTextFile(dir + "/corvane-hooks.txt", "fail start-directory 5\n");
  test::RunningExe launcher(arch(), exe, "", 180, {"CORVANE_TRACE=" + test::windowsPath(dir + "/trace.log")});
  test::ProbedWindow box = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Error"}, "ok");
  EXPECT_TRUE(box.found) << box.output;
  EXPECT_EQ(box.boxText().rfind("Error accessing file/directory: CURRENT_DIR\\n\\nReason: Access denied.", 0), 0u)
      << box.output;
  int code = 12345;
  ASSERT_TRUE(launcher.finish(code));
  EXPECT_EQ(code, -1);
  std::string trace = test::readTextFile(dir + "/trace.log");
  EXPECT_NE(trace.find("\nend: exit -1 (the start folder cannot be read)\n"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("start folder:"), std::string::npos) << trace;
}

TEST_P(LaunchSequence, ConfiguredPriorityIsInForce) {
  struct Row {
    const char* index;
    const char* priority;
  } rows[] = {{"1", "0x80"}, {"4", "0x4000"}, {"5", "0x40"}, {"-1", "0x20"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    std::string exe = configure(std::string("Priority") + row.index,
                                std::string("mainClass = com.example.Priority\npriorityIndex = ") + row.index + "\n");
    test::RunningExe launcher(arch(), exe, "");
    expectNoJreBox(launcher);
    test::ProcessResult info = test::wine({test::testTool(arch(), "procinfo"), launcher.pid()}, 30);
    EXPECT_NE(info.out.find(std::string("priority: ") + row.priority), std::string::npos) << info.out << info.err;
    dismissAndExpectExit(launcher, -1);
  }
}

CORVANE_FOR_BOTH_WIDTHS(LaunchSequence);

}  // namespace
}  // namespace corvane
