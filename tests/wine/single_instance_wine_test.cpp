// The single-instance guard when two copies start at the same moment: the
// test build holds each copy right before it takes the mutex, until both
// have come that far.
#include <gtest/gtest.h>

#include <filesystem>

#include "paths.h"
#include "service_support.h"
#include "wine_harness.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

const char kAlreadyRunning[] = "An instance of this program is already running.";

class SingleInstanceWine : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
    dir = test::scratchForCurrentTest("wine-instance");
  }
  int reachedCount() {
    int count = 0;
    for (const auto& file : fs::directory_iterator(dir))
      if (file.path().extension() == ".reached") ++count;
    return count;
  }
  size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
  }
  std::string dir;
};

TEST_P(SingleInstanceWine, OfTwoCopiesStartedTogetherOneRuns) {
  test::writeTextFile(dir + "/scenario.txt", "main-class com/example/Together\nmain sleep 5000\n");
  std::string exe = test::configureExecutable(arch(), dir, "Together", "[settings]\nmainClass = com.example.Together\njreSearchOrder = 0\njvmPath = " +
          test::windowsPath(test::testRuntime(arch())) + "\n", "tests/corvane-hooked.exe");
  test::writeTextFile(dir + "/corvane-hooks.txt", "gate instance-mutex\n");

  test::RunningExe first(arch(), exe, "", 180, test::testRuntimeEnvironment(dir));
  test::RunningExe second(arch(), exe, "", 180, test::testRuntimeEnvironment(dir));
  ASSERT_TRUE(test::waitFor([&] { return reachedCount() == 2; }, 60)) << "both copies at the guard";
  test::writeTextFile(dir + "/hook-instance-mutex.release", "");

  test::ProbedWindow box = test::probeWindow(arch(), {"--text", kAlreadyRunning}, "ok");
  EXPECT_TRUE(box.found) << "one copy is turned away: " << box.output;
  bool firstTurnedAway = box.output.find("pid: " + first.pid() + "\n") != std::string::npos;
  bool secondTurnedAway = box.output.find("pid: " + second.pid() + "\n") != std::string::npos;
  EXPECT_NE(firstTurnedAway, secondTurnedAway) << box.output;
  int code = 12345;
  ASSERT_TRUE(first.finish(code));
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(second.finish(code));
  EXPECT_EQ(code, 0);
  std::string trace = test::readTextFile(dir + "/trace.txt");
  EXPECT_EQ(occurrences(trace, "main args="), 1u) << "one copy ran the application\n" << trace;
}

CORVANE_FOR_BOTH_WIDTHS(SingleInstanceWine);

}  // namespace
}  // namespace corvane
