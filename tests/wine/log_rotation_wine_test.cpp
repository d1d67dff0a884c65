// Rotating log files under Wine: an application that writes 25 MB in lines
// of varied length into its mode-1 log, twice, with logRotateSize =
// 10000000 and logRotateKeep = 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "paths.h"
#include "wine_harness.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class LogRotationWine : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
    dir = test::scratchForCurrentTest("wine-log-rotation");
  }
  std::string dir;
};

TEST_P(LogRotationWine, TwentyFiveMegabytesKeepTheNewestWholeLinesInFilesWithinTheSize) {
  // Groups of lines of their own length and letter, so a line cut or joined
  // shows; what one run writes, in order.
  struct Group {
    int count;
    size_t length;
    char letter;
  } groups[] = {{100000, 48, 'a'}, {21000, 198, 'b'}, {10000, 498, 'c'}, {3000, 1998, 'd'}, {50000, 98, 'e'}};
  std::string scenario = "main-class Main\n";
  std::string written;
  for (const Group& g : groups) {
    std::string text(g.length, g.letter);
    scenario += "main out-repeat " + std::to_string(g.count) + " " + text + "\n";
    for (int i = 0; i < g.count; ++i) written += text + "\r\n";
  }
  ASSERT_GT(written.size(), 25000000u);
  ASSERT_LT(written.size(), 26000000u);
  fs::create_directories(dir + "/app");
  test::writeTextFile(dir + "/scenario.txt", scenario);
  std::string exe = test::configureExecutable(
      arch(), dir + "/app", "App",
      "[settings]\nmainClass = Main\njreSearchOrder = 0\njvmPath = " + test::windowsPath(test::testRuntime(arch())) +
          "\nstdoutMode = 1\nstdoutLogFile = app.log\nlogRotateSize = 10000000\nlogRotateKeep = 2\n",
      "corvane-console.exe");
  const std::string log = dir + "/app/app.log";
  std::string all;
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    test::ConsoleRun ran = test::runConsole(arch(), exe, "", 240, test::testRuntimeEnvironment(dir));
    ASSERT_TRUE(ran.finished) << ran.err;
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_EQ(ran.err, "") << "no failure reported";
    all += written;
    EXPECT_FALSE(fs::exists(log + ".3")) << "only two are kept";
    std::string kept;
    for (const std::string& name : {log + ".2", log + ".1", log}) {
      ASSERT_TRUE(fs::exists(name)) << name;
      std::string text = test::readTextFile(name);
      EXPECT_LE(text.size(), 10000000u) << name;
      EXPECT_TRUE(text.empty() || text.back() == '\n') << name << " ends a line";
      kept += text;
    }
    // The second run appends to the first's newest file, so the oldest
    // lines are dropped; what is kept is the end of what was written, from
    // the beginning of a line.
    ASSERT_LE(kept.size(), all.size());
    EXPECT_LT(kept.size(), 30000001u);
    EXPECT_TRUE(all.compare(all.size() - kept.size(), kept.size(), kept) == 0) << "nothing lost in the files kept";
    size_t start = all.size() - kept.size();
    EXPECT_TRUE(start == 0 || all[start - 1] == '\n') << "the oldest kept line is whole";
    if (run == 1) EXPECT_EQ(kept.size(), all.size()) << "25 MB fit in three files";
    else EXPECT_LT(kept.size(), all.size());
  }
}

CORVANE_FOR_BOTH_WIDTHS(LogRotationWine);

}  // namespace
}  // namespace corvane
