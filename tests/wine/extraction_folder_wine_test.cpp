// The extraction folder below TEMP under Wine: a folder someone else made
// first, made a link or planted as a file is refused, nothing goes through
// it, and the files go into a fresh folder beside it; a planted file inside
// is replaced; and a TEMP holding '%' reaches the class path as it is.
// Wine keeps no access lists and makes no junctions, so what it can show is
// the link (a Unix symbolic link reads as a reparse point) and the stranger
// (a folder of another Unix user reads as owned by S-1-5-7).
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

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
    exe = configure("");
    ASSERT_FALSE(exe.empty());
  }
  // The application with |settings| added, from the product's template or
  // the test build with its hooks.
  std::string configure(const std::string& settings, const std::string& templateName = "corvane.exe") {
    return test::configureExecutable(arch(), dir + "/app", "App",
                                     std::string("[settings]\nmainClass = ") + kMainClass +
                                         "\njreSearchOrder = 0\njvmPath = " +
                                         test::windowsPath(test::testRuntime(arch())) + "\n" + settings +
                                         "[files]\nfile = " + dir + "/files/first.jar\nfile = " + dir +
                                         "/files/Second.ZIP\n",
                                     templateName);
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
    variables.push_back("CORVANE_TRACE=" + test::windowsPath(dir + "/decisions.txt"));
    return variables;
  }
  // Starts the launcher; when |refusal| is not empty, an error box must name
  // the folder and say that; the launch goes on and ends with |exitCode|
  // either way.
  void run(const std::string& refusal = "", const std::string& commandLine = "", int exitCode = 0) {
    test::RunningExe launcher(arch(), exe, commandLine, 180, environment());
    if (!refusal.empty()) {
      test::ProbedWindow box = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Error"}, "ok");
      std::string text = box.boxText();
      EXPECT_NE(text.find("Error writing to file/directory: " + test::windowsPath(folder)), std::string::npos) << text;
      EXPECT_NE(text.find(refusal), std::string::npos) << text;
    }
    int code = 12345;
    ASSERT_TRUE(launcher.finish(code));
    EXPECT_EQ(code, exitCode);
  }
  // The class path the runtime was given at the last start.
  std::string classPath() { return test::tracedClassPath(test::readTextFile(dir + "/trace.txt")); }
  // The launcher's decision trace since the last clearTrace.
  std::string decisions() { return test::readTextFile(dir + "/decisions.txt"); }
  void clearTrace() {
    fs::remove(dir + "/decisions.txt");
    fs::remove(dir + "/trace.txt");
  }
  // The fresh folder the last start's class path names, beside |folder| and
  // named "<folder>-XXXXXXXX"; "" when it names none.
  std::string freshFolder() {
    std::string path = classPath();
    std::string prefix = test::windowsPath(folder) + "-";
    if (path.compare(0, prefix.size(), prefix) != 0) return "";
    std::string unique = path.substr(prefix.size(), 8);
    if (unique.size() != 8 || unique.find_first_not_of("0123456789ABCDEF") != std::string::npos) return "";
    if (path != prefix + unique + "\\first.jar;" + prefix + unique + "\\Second.ZIP") return "";
    return folder + "-" + unique;
  }
  std::string dir, exe, temp, folder;
};

bool waitUntilGone(const std::string& path, double seconds) {
  return test::waitFor([&] { return !fs::exists(path); }, seconds);
}

TEST_P(ExtractionFolderWine, AFolderItMustRefuseGivesWayToAFreshFolderBesideIt) {
  struct Row {
    const char* name;
    std::function<void(const std::string& folder, const std::string& dir)> plant;
    const char* traced;
    // What was planted, and how it must be found after the start and the cleanup copy.
    std::string planted;
    const char* plantedContents;
  } rows[] = {
      {"a link",
       [](const std::string& folder, const std::string& dir) {
         fs::create_directories(dir + "/elsewhere");
         test::writeTextFile(dir + "/elsewhere/first.jar", "planted");
         fs::create_directory_symlink(dir + "/elsewhere", folder);
       },
       "extraction folder: refused (a link to another place)", dir + "/elsewhere/first.jar", "planted"},
      {"a file of its name",
       [](const std::string& folder, const std::string&) { test::writeTextFile(folder, "planted"); },
       "extraction folder: refused (something other than a folder stands there)", folder, "planted"},
      {"a folder another user made",
       [](const std::string& folder, const std::string&) {
         fs::create_directories(folder);
         test::writeTextFile(folder + "/first.jar", "planted");
         ASSERT_EQ(chown(folder.c_str(), nobody(), nobody()), 0);
         ASSERT_EQ(chown((folder + "/first.jar").c_str(), nobody(), nobody()), 0);
       },
       "extraction folder: refused (another user's)", folder + "/first.jar", "planted"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    clearTrace();
    fs::remove_all(dir + "/elsewhere");
    fs::remove_all(folder);
    row.plant(folder, dir);
    run();
    std::string fresh = freshFolder();
    ASSERT_FALSE(fresh.empty()) << "the files come from a fresh folder beside the refused one: " << classPath() << "\n"
                                << decisions();
    EXPECT_EQ(test::readTextFile(fresh + "/first.jar"), "first archive");
    EXPECT_EQ(test::readTextFile(fresh + "/Second.ZIP"), "second archive");
    EXPECT_EQ(test::readTextFile(row.planted), row.plantedContents) << "nothing goes through what was planted";
    EXPECT_FALSE(fs::exists(fs::path(row.planted).parent_path() / "Second.ZIP"));
    std::string t = decisions();
    EXPECT_NE(t.find("extraction folder: " + test::windowsPath(folder) + "\n" + row.traced + "\n" +
                     "extraction folder: " + test::windowsPath(fresh) +
                     " (a fresh folder of its own, beside the refused one)\n"),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find("report: "), std::string::npos) << "nothing is reported: " << t;

    // The cleanup copy started by hand knows of no fresh folder, and
    // deletes nothing through or in what was planted.
    test::RunningExe cleanup(arch(), exe, "-cvremovetemporaryjarfiles 99999", 60, environment());
    int code = 12345;
    ASSERT_TRUE(cleanup.finish(code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(test::readTextFile(row.planted), row.plantedContents);
    fs::remove_all(fresh);
  }
}

TEST_P(ExtractionFolderWine, WithRemoveExtractedFilesTheFreshFolderGoesAtTheEnd) {
  exe = configure("removeExtractedFiles = 1\n");
  test::writeTextFile(dir + "/scenario.txt", "main-class com/example/Extracted\nmain exit 4\n");
  test::writeTextFile(folder, "planted");
  run("", "", 4);
  std::string fresh = freshFolder();
  ASSERT_FALSE(fresh.empty()) << decisions();
  EXPECT_TRUE(waitUntilGone(fresh, 30)) << "the cleanup copy removes the fresh folder: " << fresh;
  EXPECT_EQ(test::readTextFile(folder), "planted") << "and leaves what was planted";
}

TEST_P(ExtractionFolderWine, WhenNoFreshFolderCanBeMadeEitherTheFailureIsReported) {
  exe = configure("", "tests/corvane-hooked.exe");
  test::writeTextFile(dir + "/app/corvane-hooks.txt", "fail fresh-extraction-folder 5\n");
  test::writeTextFile(folder, "planted");
  run("Access denied.");
  EXPECT_EQ(classPath(), "") << "no extracted file is on the class path";
  std::string t = decisions();
  EXPECT_NE(t.find("extraction folder: refused (something other than a folder stands there)\n"
                   "extraction folder: " + test::windowsPath(folder) + "-"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find(": no fresh folder could be made (error 5)\nreport: msgFileWriteError\n"), std::string::npos) << t;
  EXPECT_EQ(test::readTextFile(folder), "planted");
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
