// [environment]: what the runtime, loaded after the launcher set it, finds
// in its environment, and what the decision trace says of it.
#include <gtest/gtest.h>

#include "paths.h"
#include "wine_harness.h"

namespace corvane {
namespace {

class EnvironmentWine : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
    dir = test::scratchForCurrentTest("wine-environment");
  }
  std::string dir;
};

// The test runtime copies the environment when it is loaded, as a real
// runtime's C library does: what it traces is what jvm.dll found then.
TEST_P(EnvironmentWine, TheRuntimeSeesTheVariablesExpandedOnceAndTheTraceNamesThemOnly) {
  test::writeTextFile(dir + "/scenario.txt",
                      "main-class com/example/Env\ncreate env PATH\ncreate env PATH_BEFORE\ncreate env APP_SECRET\n"
                      "create env FROM_OUTSIDE\ncreate env REMOVED\n");
  std::string exe = test::configureExecutable(
      arch(), dir, "Env",
      "[settings]\nmainClass = com.example.Env\njreSearchOrder = 0\njvmPath = " +
          test::windowsPath(test::testRuntime(arch())) +
          "\njvmOptions = -Dapp.secret=%APP_SECRET%\n"
          "[environment]\nPATH = %PATH%;native\nPATH_BEFORE = %PATH%\nAPP_SECRET = s3cret-%OUTSIDE%\n"
          "FROM_OUTSIDE = %OUTSIDE% and %APP_SECRET%\nREMOVED =\n");
  std::vector<std::string> environment = test::testRuntimeEnvironment(dir);
  for (const char* variable : {"OUTSIDE=outside-value", "REMOVED=present", "APP_SECRET=old"})
    environment.push_back(variable);
  environment.push_back("CORVANE_TRACE=" + test::windowsPath(dir + "/decisions.txt"));
  test::RunningExe launcher(arch(), exe, "", 120, environment);
  int code = 12345;
  ASSERT_TRUE(launcher.finish(code));
  EXPECT_EQ(code, 0);

  std::string trace = test::readTextFile(dir + "/trace.txt");
  auto traced = [&](const std::string& name) {
    size_t at = trace.find("env " + name);
    return at == std::string::npos ? std::string("(no line)") : trace.substr(at, trace.find('\n', at) - at);
  };
  std::string before = traced("PATH_BEFORE=");
  ASSERT_NE(before, "(no line)") << trace;
  before = before.substr(16);
  ASSERT_FALSE(before.empty());
  // The path as it was, once, then the addition.
  EXPECT_EQ(traced("PATH="), "env PATH=" + before + ";native");
  // Every reference from the environment as it was, before any was set.
  EXPECT_EQ(traced("APP_SECRET="), "env APP_SECRET=s3cret-outside-value");
  EXPECT_EQ(traced("FROM_OUTSIDE="), "env FROM_OUTSIDE=outside-value and old");
  EXPECT_EQ(traced("REMOVED"), "env REMOVED unset");
  // The launcher's own references see what it set.
  EXPECT_NE(trace.find("-Dapp.secret=s3cret-outside-value hex="), std::string::npos) << trace;

  std::string decisions = test::readTextFile(dir + "/decisions.txt");
  for (const char* line : {"environment set: PATH\n", "environment set: PATH_BEFORE\n", "environment set: APP_SECRET\n",
                           "environment set: FROM_OUTSIDE\n", "environment removed: REMOVED\n"})
    EXPECT_NE(decisions.find(line), std::string::npos) << line << decisions;
  for (const char* value : {"s3cret", "outside-value", ";native"})
    EXPECT_EQ(decisions.find(value), std::string::npos) << value << " in\n" << decisions;
  // Set before the runtime was looked for.
  EXPECT_LT(decisions.find("environment removed: REMOVED"), decisions.find("search step:")) << decisions;
}

CORVANE_FOR_BOTH_WIDTHS(EnvironmentWine);

}  // namespace
}  // namespace corvane
