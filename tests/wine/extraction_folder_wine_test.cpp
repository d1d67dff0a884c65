// The extraction folder below TEMP under Wine: a folder someone else made
// first, or made a link, is refused and nothing goes through it; a planted
// file is replaced; and a TEMP holding '%' reaches the class path as it is.
// Wine keeps no access lists and makes no junctions, so what it can show is
// the link (a Unix symbolic link reads as a reparse point) and the stranger
// (a folder of another Unix user reads as owned by S-1-5-7).
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "../../generator/config_file.h"
#include "paths.h"
#include "wine_harness.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

const char kMainClass[] = "com.example.Extracted";

uid_t nobody() {
  const passwd* entry = getpwnam("nobody");
  return entry != nullptr ? entry->pw_uid : 65534;
}

uid_t ownerOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_uid;
}

class ExtractionFolderWine : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
    dir = test::scratchForCurrentTest("wine-extraction");
    fs::create_directories(dir + "/files");
    fs::create_directories(dir + "/app");
    test::writeTextFile(dir + "/files/first.jar", "first archive");
    test::writeTextFile(dir + "/files/Second.ZIP", "second archive");
    test::writeTextFile(dir + "/scenario.txt", "main-class com/example/Extracted\n");
    useTemp(dir + "/temp");
    exe = test::configureExecutable(arch(), dir + "/app", "App", std::string("[settings]\nmainClass = ") + kMainClass +
                                        "\njreSearchOrder = 0\njvmPath = " +
                                        test::windowsPath(test::testRuntime(arch())) + "\n[files]\nfile = " + dir +
                                        "/files/first.jar\nfile = " + dir + "/files/Second.ZIP\n");
    ASSERT_FALSE(exe.empty());
  }
  void useTemp(const std::string& path) {
    temp = path;
    fs::create_directories(temp);
    folder = temp + "/" + encodeMainClass(kMainClass);
  }
  std::vector<std::string> environment() {
    std::vector<std::string> variables = test::testRuntimeEnvironment(dir);
    variables.push_back("TEMP=" + test::windowsPath(temp));
    variables.push_back("TMP=" + test::windowsPath(temp));
    return variables;
  }
  // Starts the launcher; when |refusal| is not empty, an error box must name
  // the folder and say that; the launch goes on and ends with 0 either way.
  void run(const std::string& refusal = "", const std::string& commandLine = "") {
    test::RunningExe launcher(arch(), exe, commandLine, 180, environment());
    if (!refusal.empty()) {
      test::ProbedWindow box = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Error"}, "ok");
      std::string text = box.boxText();
      EXPECT_NE(text.find("Error writing to file/directory: " + test::windowsPath(folder)), std::string::npos) << text;
      EXPECT_NE(text.find(refusal), std::string::npos) << text;
    }
    int code = 12345;
    ASSERT_TRUE(launcher.finish(code));
    EXPECT_EQ(code, 0);
  }
  // The class path the runtime was given at the last start.
  std::string classPath() { return test::tracedClassPath(test::readTextFile(dir + "/trace.txt")); }
  std::string dir, exe, temp, folder;
};

TEST_P(ExtractionFolderWine, AFolderThatIsALinkIsRefusedAndNothingGoesThroughIt) {
  fs::create_directories(dir + "/elsewhere");
  test::writeTextFile(dir + "/elsewhere/first.jar", "planted");
  fs::create_directory_symlink(dir + "/elsewhere", folder);
  run("The folder is a link");
  EXPECT_EQ(test::readTextFile(dir + "/elsewhere/first.jar"), "planted");
  EXPECT_FALSE(fs::exists(dir + "/elsewhere/Second.ZIP"));
  EXPECT_EQ(classPath(), "") << "no extracted file is on the class path";
  EXPECT_TRUE(fs::is_symlink(folder)) << "the folder's name stays for the cleanup copy";

  // Nor does the cleanup copy delete through it.
  test::RunningExe cleanup(arch(), exe, "-cvremovetemporaryjarfiles 99999", 60, environment());
  int code = 12345;
  ASSERT_TRUE(cleanup.finish(code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(test::readTextFile(dir + "/elsewhere/first.jar"), "planted");
}

TEST_P(ExtractionFolderWine, AFolderAnotherUserMadeIsRefusedAndLeftAsItIs) {
  fs::create_directories(folder);
  test::writeTextFile(folder + "/first.jar", "planted");
  ASSERT_EQ(chown(folder.c_str(), nobody(), nobody()), 0);
  ASSERT_EQ(chown((folder + "/first.jar").c_str(), nobody(), nobody()), 0);
  run("The folder belongs to another user");
  EXPECT_EQ(test::readTextFile(folder + "/first.jar"), "planted");
  EXPECT_FALSE(fs::exists(folder + "/Second.ZIP"));
  EXPECT_EQ(classPath(), "");

  test::RunningExe cleanup(arch(), exe, "-cvremovetemporaryjarfiles 99999", 60, environment());
  int code = 12345;
  ASSERT_TRUE(cleanup.finish(code));
  EXPECT_TRUE(fs::exists(folder + "/first.jar")) << "the cleanup leaves a stranger's folder alone";
}

TEST_P(ExtractionFolderWine, AFileSomeoneElseOwnsIsReplacedEvenWhenItMatches) {
  run();
  std::string first = folder + "/first.jar";
  ASSERT_EQ(test::readTextFile(first), "first archive");
  // Same bytes and time, but another user could change it after the check.
  auto time = fs::last_write_time(first);
  ASSERT_EQ(chown(first.c_str(), nobody(), nobody()), 0);
  run();
  EXPECT_EQ(ownerOf(first), 0u) << "still the stranger's file";
  EXPECT_EQ(test::readTextFile(first), "first archive");
  EXPECT_EQ(fs::last_write_time(first), time);
  EXPECT_NE(classPath().find(test::windowsPath(first)), std::string::npos) << classPath();
}

TEST_P(ExtractionFolderWine, AFileThatCannotBeWrittenIsReportedAndLeftOffTheClassPath) {
  // A folder stands where the second file should go: its write fails.
  fs::create_directories(folder + "/Second.ZIP");
  run("\\Second.ZIP");
  std::string path = classPath();
  EXPECT_NE(path.find(test::windowsPath(folder) + "\\first.jar"), std::string::npos) << path;
  EXPECT_EQ(path.find("Second.ZIP"), std::string::npos) << "an entry not written is not on the class path: " << path;
  EXPECT_TRUE(fs::is_directory(folder + "/Second.ZIP")) << "what stood there is left as it was";
}

TEST_P(ExtractionFolderWine, ATempHoldingAPercentSignReachesTheClassPathAsItIs) {
  useTemp(dir + "/temp 50%off");
  run();
  std::string expected = test::windowsPath(folder) + "\\first.jar;" + test::windowsPath(folder) + "\\Second.ZIP";
  EXPECT_EQ(classPath(), expected);
  EXPECT_EQ(test::readTextFile(folder + "/first.jar"), "first archive");
}

CORVANE_FOR_BOTH_WIDTHS(ExtractionFolderWine);

}  // namespace
}  // namespace corvane
