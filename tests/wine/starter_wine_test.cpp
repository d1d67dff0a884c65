// From `corvane-config init` to a running executable: the starter with only
// mainClass and classPath changed finds a runtime shipped beside it.
#include <gtest/gtest.h>

#include <filesystem>

#include "paths.h"
#include "wine_harness.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class StarterWine : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
    dir = test::scratchForCurrentTest("wine-starter");
  }
  std::string dir;
};

// |text| with the active line "key = ..." replaced by "key = value".
std::string withSetting(std::string text, const std::string& key, const std::string& value) {
  size_t at = text.find("\n" + key + " = ");
  EXPECT_NE(at, std::string::npos) << key;
  if (at == std::string::npos) return text;
  size_t end = text.find('\n', at + 1);
  return text.substr(0, at + 1) + key + " = " + value + text.substr(end);
}

TEST_P(StarterWine, TheStarterWithItsClassAndClassPathSetStarts) {
  test::ProcessResult made = test::runProcess({test::generatorPath(), "init", dir + "/app.ini"}, 60);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::string text = test::readTextFile(dir + "/app.ini");
  text = withSetting(text, "mainClass", "org.acme.Tool");
  text = withSetting(text, "classPath", "tool.jar");
  test::writeTextFile(dir + "/app.ini", text);
  test::ProcessResult built =
      test::runProcess({test::generatorPath(), "build", dir + "/app.ini", "-o", dir + "/Tool.exe", "--arch", arch()}, 60);
  ASSERT_EQ(built.exitCode, 0) << built.err;
  // The runtime shipped beside the executable, where the starter looks first.
  fs::create_directories(dir + "/runtime/bin/server");
  fs::copy_file(test::testRuntime(arch()), dir + "/runtime/bin/server/jvm.dll");
  test::writeTextFile(dir + "/tool.jar", "jar");
  test::writeTextFile(dir + "/scenario.txt", "main-class org/acme/Tool\nmain out started\n");
  test::RunningExe launcher(arch(), dir + "/Tool.exe", "", 180, test::testRuntimeEnvironment(dir));
  int code = 12345;
  ASSERT_TRUE(launcher.finish(code));
  EXPECT_EQ(code, 0);
  std::string trace = test::readTextFile(dir + "/trace.txt");
  EXPECT_NE(trace.find("module: " + test::windowsPath(dir) + "\\runtime\\bin\\server\\jvm.dll"), std::string::npos)
      << trace;
  EXPECT_NE(trace.find("-Djava.class.path=tool.jar "), std::string::npos) << trace;
  EXPECT_NE(trace.find("main return"), std::string::npos) << trace;
}

CORVANE_FOR_BOTH_WIDTHS(StarterWine);

}  // namespace
}  // namespace corvane
