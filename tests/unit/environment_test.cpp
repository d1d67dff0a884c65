// The [environment] section applied to the launcher's process, against the
// in-memory platform: every value expanded once from the environment as it
// was, the names alone in the trace, and a refusal undoing the rest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "config/launcher_config.h"
#include "diagnostics/decision_trace.h"
#include "fake_platform.h"
#include "jvm/configured_environment.h"

namespace {

class ConfiguredEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    stopDecisionTrace();
    launcherConfig = LauncherConfig();
    fake::platform().environment = {{"CORVANE_TRACE", "stderr"}, {"PATH", "C:\\base"}, {"HOME", "C:\\me"},
                                    {"_JAVA_OPTIONS", "-Xmx1g"}};
    startDecisionTrace();
  }
  void TearDown() override { stopDecisionTrace(); }
  void configure(const char* lines) { launcherConfig.environment = strdup(lines); }
  std::string value(const char* name) {
    const char* found = nullptr;
    for (const auto& variable : fake::platform().environment)
      if (strcasecmp(variable.first.c_str(), name) == 0) found = variable.second.c_str();
    return found != nullptr ? found : "(unset)";
  }
};

TEST_F(ConfiguredEnvironment, ValuesAreExpandedOnceFromTheEnvironmentAsItWas) {
  configure("PATH=%PATH%;native\nHOME=D:\\x\nAPP=%home%\\app;%UNSET%;50% of %PATH%\n_JAVA_OPTIONS=\nNEW=%%\n");
  ASSERT_TRUE(applyConfiguredEnvironment());
  EXPECT_EQ(value("PATH"), "C:\\base;native");
  EXPECT_EQ(value("HOME"), "D:\\x");
  // HOME as it was before this section set it; unknown references stay.
  EXPECT_EQ(value("APP"), "C:\\me\\app;%UNSET%;50% of C:\\base");
  EXPECT_EQ(value("_JAVA_OPTIONS"), "(unset)");
  EXPECT_EQ(value("NEW"), "%%");
  const std::string& trace = fake::platform().trace;
  EXPECT_NE(trace.find("environment set: PATH\nenvironment set: HOME\nenvironment set: APP\n"
                       "environment removed: _JAVA_OPTIONS\nenvironment set: NEW\n"),
            std::string::npos)
      << trace;
  for (const char* secret : {"native", "D:\\x", "C:\\me"}) EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
  EXPECT_TRUE(fake::platform().reports.empty());
}

TEST_F(ConfiguredEnvironment, NothingConfiguredChangesNothing) {
  configure("");
  auto before = fake::platform().environment;
  EXPECT_TRUE(applyConfiguredEnvironment());
  EXPECT_EQ(fake::platform().environment, before);
}

TEST_F(ConfiguredEnvironment, OneThatCannotBeSetUndoesTheOthersAndIsReported) {
  fake::platform().environmentRefusals["APP"] = 203;
  configure("PATH=%PATH%;native\n_JAVA_OPTIONS=\nAPP=x\nLATER=y\n");
  EXPECT_FALSE(applyConfiguredEnvironment());
  EXPECT_EQ(value("PATH"), "C:\\base");
  EXPECT_EQ(value("_JAVA_OPTIONS"), "-Xmx1g");
  EXPECT_EQ(value("LATER"), "(unset)");
  ASSERT_EQ(fake::platform().reports.size(), 1u);
  EXPECT_EQ(fake::platform().reports[0], "reason: Internal error RC0000060 | code 203");
  EXPECT_NE(fake::platform().trace.find("environment not set: APP\n"), std::string::npos);
}

}  // namespace
