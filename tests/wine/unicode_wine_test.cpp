// Unicode beyond the code page, end to end: an executable whose manifest
// asks for the UTF-8 code page, in a folder whose name no ANSI code page
// holds, started with such arguments, and reading long non-ASCII messages.
#include <gtest/gtest.h>

#include <filesystem>

#include "paths.h"
#include "wine_harness.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Devanagari (in no ANSI or double-byte code page) and U+1D11E, outside
// the BMP: UTF-8, and the modified UTF-8 Java takes, where the character
// is a surrogate pair of three bytes each.
const std::string kFolder = "\xE0\xA4\xA6\xE0\xA5\x87\xE0\xA4\xB5\xF0\x9D\x84\x9E";
const std::string kFolderModified = "\xE0\xA4\xA6\xE0\xA5\x87\xE0\xA4\xB5\xED\xA0\xB4\xED\xB4\x9E";
const std::string kJar = "\xE0\xA4\x97\xF0\x9D\x84\x9E.jar";
// Two CJK characters, a blank, U+1D11E.
const std::string kWords = "\xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9D\x84\x9E";
const std::string kWordsModified = "\xE6\xBC\xA2\xE5\xAD\x97 \xED\xA0\xB4\xED\xB4\x9E";
const std::string kCjkPair = "\xE6\xBC\xA2\xE5\xAD\x97";

const char kUtf8Manifest[] = "[manifest]\nactiveCodePage = UTF-8\n";

class UnicodeWine : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
    dir = test::scratchForCurrentTest("wine-unicode");
  }
  // An executable in |folder| that loads the test runtime, with the trace
  // and scenario files in |folder| too.
  std::string configure(const std::string& folder, const std::string& settings, const std::string& sections) {
    fs::create_directories(folder);
    test::writeTextFile(folder + "/scenario.txt", "main-class Main\n");
    std::string config = "[settings]\nmainClass = Main\njreSearchOrder = 0\n";
    if (settings.find("jvmPath") == std::string::npos)
      config += "jvmPath = " + test::windowsPath(test::testRuntime(arch())) + "\n";
    return test::configureExecutable(arch(), folder, "App", config + settings + sections);
  }
  // Runs |exe| to its end and returns the trace the runtime wrote.
  std::string runToEnd(const std::string& exe, const std::string& folder, const std::string& commandLine = "") {
    test::RunningExe launcher(arch(), exe, commandLine, 180, test::testRuntimeEnvironment(folder));
    int code = 12345;
    EXPECT_TRUE(launcher.finish(code)) << "no exit code";
    EXPECT_EQ(code, 0);
    return test::readTextFile(folder + "/trace.txt");
  }
  std::string dir;
};

TEST_P(UnicodeWine, TheManifestOptionAloneMakesTheCodePageUtf8) {
  struct Row {
    const char* name;  // also the folder
    const char* sections;
    bool utf8;
  } rows[] = {{"utf8", kUtf8Manifest, true}, {"template-manifest", "", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string folder = dir + "/" + row.name;
    std::string t = runToEnd(configure(folder, "", row.sections), folder);
    std::string line = "runtime variant=standard arch=" + arch() + " codepage=65001\n";
    EXPECT_EQ(t.find(line) != std::string::npos, row.utf8) << t;
    EXPECT_NE(t.find("runtime variant=standard arch=" + arch() + " codepage="), std::string::npos) << t;
  }
}

TEST_P(UnicodeWine, APathAndArgumentsOutsideEveryCodePageReachJavaIntact) {
  std::string folder = dir + "/" + kFolder;
  std::string windowsFolder = test::windowsPath(folder);
  std::string windowsFolderModified = test::windowsPath(dir) + "\\" + kFolderModified;
  fs::create_directories(folder + "/lib");
  test::writeTextFile(folder + "/lib/" + kJar, "jar");
  // A configured text outside the code page too: the class path names the
  // folder, whose jar the launcher lists.
  std::string exe = configure(folder, "classPath = " + windowsFolder + "\\lib\n", kUtf8Manifest);
  ASSERT_FALSE(exe.empty());
  std::string t = runToEnd(exe, folder, kFolder + " \"" + kWords + "\"");

  // Options are texts in the code page, here UTF-8; Java strings are
  // modified UTF-8.
  for (const std::string& line :
       {"cwd: " + windowsFolder + "\n",
        "-Djava.class.path=" + windowsFolder + "\\lib;" + windowsFolder + "\\lib\\" + kJar + " hex=",
        "setproperty corvane.exe.path=" + windowsFolderModified + "\\App.exe hex=",
        "setproperty user.dir=" + windowsFolderModified + " hex=", std::string("main args=2\n"),
        "arg 0: " + kFolderModified + " hex=", "arg 1: " + kWordsModified + " hex="})
    EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
  EXPECT_EQ(t.find("warning:"), std::string::npos) << "the runtime took every text as modified UTF-8\n" << t;
  EXPECT_EQ(t.find("unexpected"), std::string::npos) << t;
}

TEST_P(UnicodeWine, MessagesAreReadWholeInTheUtf8CodePage) {
  std::string eight = kCjkPair + kCjkPair + kCjkPair + kCjkPair;
  // 1027 bytes from 343 UTF-16 units: LoadStringA into 1024 bytes stops at
  // 1021, a count short of the buffer for a text it cut.
  std::string acrossTheBuffer = "x";
  for (int i = 0; i < 171; ++i) acrossTheBuffer += kCjkPair;
  struct Row {
    const char* name;  // also the folder
    std::string message;
  } rows[] = {{"eight-cjk", eight}, {"across-1024-bytes", acrossTheBuffer}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string folder = dir + "/" + row.name;
    std::string exe = configure(folder, "jvmPath = missing\\jvm.dll\n",
                                std::string(kUtf8Manifest) + "[messages]\nmsgNoJre = " + row.message + "\n");
    ASSERT_FALSE(exe.empty());
    test::RunningExe launcher(arch(), exe, "", 180, test::testRuntimeEnvironment(folder));
    test::ProbedWindow box = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Error"}, "ok");
    EXPECT_TRUE(box.found) << box.output;
    EXPECT_EQ(box.boxText(), row.message) << box.output;
    int code = 0;
    ASSERT_TRUE(launcher.finish(code));
    EXPECT_EQ(code, -1);
  }
}

CORVANE_FOR_BOTH_WIDTHS(UnicodeWine);

}  // namespace
}  // namespace corvane
