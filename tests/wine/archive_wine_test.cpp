// Embedded files under Wine: extraction with their times, reuse of current
// files, rewriting of changed ones, files in use, and the cleanup copy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "paths.h"
#include "wine_harness.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Z:\a\b as /a/b, and C:\x as the prefix's drive_c/x.
std::string unixPath(const std::string& windows) {
  std::string rest = windows.substr(2);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  if (windows[0] == 'Z' || windows[0] == 'z') return rest;
  return std::string(std::getenv("WINEPREFIX")) + "/drive_c" + rest;
}

struct timespec changeTime(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_ctim;
}

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

class ArchiveWine : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
    dir = test::scratchForCurrentTest("wine-archive");
    fs::create_directories(dir + "/files");
    test::writeTextFile(dir + "/files/first.jar", "first archive");
    test::writeTextFile(dir + "/files/Second.ZIP", "second archive, longer");
  }
  // The extraction folders lie in the prefix's temporary folder, named by
  // the main class, which the next test (or the other width) uses again.
  void TearDown() override {
    for (const std::string& folder : extractionFolders) fs::remove_all(folder);
  }
  // An executable in |folder| embedding the two files, for |scenario|.
  std::string configure(const std::string& settings, const std::string& scenario, const std::string& folder = "app") {
    fs::create_directories(dir + "/" + folder);
    std::string mainClass = "com.example.Embedded" + std::to_string(++serial);
    test::writeTextFile(dir + "/scenario.txt", "main-class com/example/Embedded" + std::to_string(serial) + "\n" + scenario);
    std::string config = "[settings]\nmainClass = " + mainClass +
                         "\njreSearchOrder = 0\njvmPath = " + test::windowsPath(test::testRuntime(arch())) +
                         "\n" + settings + "[files]\nfile = " + dir + "/files/first.jar\nfile = " + dir +
                         "/files/Second.ZIP\n";
    return test::configureExecutable(arch(), dir + "/" + folder, "App", config);
  }
  std::vector<std::string> environment() { return test::testRuntimeEnvironment(dir); }
  int runToEnd(const std::string& exe, const std::string& commandLine = "") {
    test::RunningExe launcher(arch(), exe, commandLine, 180, environment());
    int code = 12345;
    EXPECT_TRUE(launcher.finish(code));
    return code;
  }
  // The class path the runtime was given, from the trace of the last start.
  std::string classPath() {
    std::string t = test::readTextFile(dir + "/trace.txt");
    size_t at = t.rfind("-Djava.class.path=");
    if (at == std::string::npos) return "";
    at += 18;
    return t.substr(at, t.find(" hex=", at) - at);
  }
  // The extracted files' Unix paths, taken from the class path.
  std::vector<std::string> extractedFiles() {
    std::vector<std::string> files;
    std::string path = classPath();
    size_t start = 0;
    while (start <= path.size()) {
      size_t end = path.find(';', start);
      std::string entry = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (entry.size() > 2 && entry[1] == ':') {
        files.push_back(unixPath(entry));
        extractionFolders.insert(fs::path(files.back()).parent_path().string());
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return files;
  }
  std::string dir;
  int serial = 0;
  std::set<std::string> extractionFolders;
};

TEST_P(ArchiveWine, FilesLandWithTheirTimesAndJoinTheClassPath) {
  std::string exe = configure("classPath = .;lib;\n", "");
  ASSERT_EQ(runToEnd(exe), 0);
  std::string path = classPath();
  ASSERT_EQ(path.compare(0, 5, ".;lib"), 0) << path;
  EXPECT_EQ(path.find(";;"), std::string::npos) << "no doubled separator: " << path;
  std::vector<std::string> files = extractedFiles();
  ASSERT_EQ(files.size(), 2u) << path;
  EXPECT_EQ(fs::path(files[0]).filename(), "first.jar");
  EXPECT_EQ(fs::path(files[1]).filename(), "Second.ZIP");
  EXPECT_EQ(test::readTextFile(files[0]), "first archive");
  EXPECT_EQ(test::readTextFile(files[1]), "second archive, longer");
  // A FILETIME counts 100 ns steps.
  auto steps = [](const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return static_cast<long long>(info.st_mtim.tv_sec) * 10000000 + info.st_mtim.tv_nsec / 100;
  };
  EXPECT_EQ(steps(files[0]), steps(dir + "/files/first.jar"));
  EXPECT_EQ(steps(files[1]), steps(dir + "/files/Second.ZIP"));
  // The folder is named by the stored main class.
  EXPECT_EQ(fs::path(files[0]).parent_path().filename().string().find_first_not_of("0123456789ABCDEF"), std::string::npos);

  // A second start writes nothing.
  timespec before = changeTime(files[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_EQ(runToEnd(exe), 0);
  EXPECT_TRUE(sameTime(changeTime(files[0]), before)) << "rewritten although current";
  EXPECT_EQ(classPath(), path);
}

TEST_P(ArchiveWine, ChangedFilesAreWrittenAgain) {
  std::string exe = configure("", "");
  ASSERT_EQ(runToEnd(exe), 0);
  std::vector<std::string> files = extractedFiles();
  ASSERT_EQ(files.size(), 2u);
  auto original = fs::last_write_time(files[0]);
  struct Row {
    const char* name;
    void (*change)(const std::string& file, fs::file_time_type original);
  } rows[] = {
      {"other size", [](const std::string& f, fs::file_time_type t) {
         test::writeTextFile(f, "first archive, grown");
         fs::last_write_time(f, t);
       }},
      {"other time", [](const std::string& f, fs::file_time_type t) { fs::last_write_time(f, t - std::chrono::hours(5)); }},
      {"other contents at equal size and time", [](const std::string& f, fs::file_time_type t) {
         test::writeTextFile(f, "FIRST ARCHIVE");
         fs::last_write_time(f, t);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.change(files[0], original);
    ASSERT_EQ(runToEnd(exe), 0);
    EXPECT_EQ(test::readTextFile(files[0]), "first archive");
    EXPECT_EQ(fs::last_write_time(files[0]), original);
  }
}

TEST_P(ArchiveWine, AFileInUseIsLeftAloneAndListedOnlyWhenItMatches) {
  std::string exe = configure("", "");
  ASSERT_EQ(runToEnd(exe), 0);
  std::vector<std::string> files = extractedFiles();
  ASSERT_EQ(files.size(), 2u);
  struct Row {
    const char* share;
    const char* contents;  // what the held file holds
    bool listed;
  } rows[] = {{"read", "first archive", true}, {"none", "first archive", false}, {"read", "changed bytes", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.share) + " / " + row.contents);
    test::writeTextFile(files[0], row.contents);
    std::string windowsPath = "C:" + files[0].substr(std::string(std::getenv("WINEPREFIX")).size() + 8);
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    test::BackgroundProcess holder({"wine", test::testTool(arch(), "holdfile"), windowsPath, row.share, "8"}, 40);
    ASSERT_EQ(holder.waitForLine("held", 20), "") << "the holder did not open the file";
    test::RunningExe launcher(arch(), exe, "", 180, environment());
    if (!row.listed) {
      // Neither written nor usable: reported, and left off the class path.
      test::ProbedWindow box = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Error"}, "ok");
      EXPECT_TRUE(box.hasControlText("Error writing to file/directory: ")) << box.output;
    }
    int code = 0;
    ASSERT_TRUE(launcher.finish(code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(test::readTextFile(files[0]), row.contents) << "a file in use stays untouched";
    EXPECT_EQ(classPath().find("first.jar") != std::string::npos, row.listed) << classPath();
    EXPECT_NE(classPath().find("Second.ZIP"), std::string::npos) << classPath();
    holder.wait();
  }
}

bool waitUntilGone(const std::string& path, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (fs::exists(path)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

TEST_P(ArchiveWine, AnExitThroughTheHookStartsTheCleanupCopy) {
  // A folder with a blank tells that the cleanup's command line quotes the path.
  std::string exe = configure("removeExtractedFiles = 1\n", "main exit 4\n", "My Folder");
  ASSERT_EQ(runToEnd(exe), 4);
  std::vector<std::string> files = extractedFiles();
  ASSERT_EQ(files.size(), 2u);
  std::string folder = fs::path(files[0]).parent_path().string();
  EXPECT_TRUE(waitUntilGone(files[0], 20)) << files[0];
  EXPECT_TRUE(waitUntilGone(files[1], 5)) << files[1];
  EXPECT_TRUE(waitUntilGone(folder, 5)) << "an empty extraction folder goes too";

  // A folder that holds anything else stays.
  fs::create_directories(folder);
  test::writeTextFile(folder + "/left-by-someone.txt", "x");
  ASSERT_EQ(runToEnd(exe), 4);
  EXPECT_TRUE(waitUntilGone(files[0], 20));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(fs::exists(folder));
}

TEST_P(ArchiveWine, MainReturningStartsNoCleanupButTheSwitchDoes) {
  std::string exe = configure("removeExtractedFiles = 1\n", "");
  ASSERT_EQ(runToEnd(exe), 0);
  std::vector<std::string> files = extractedFiles();
  ASSERT_EQ(files.size(), 2u);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_TRUE(fs::exists(files[0])) << "no cleanup after main returned";

  // The cleanup switch with a process that does not exist deletes at once.
  test::ExeRun cleanup = test::runExe(arch(), exe, "-cvremovetemporaryjarfiles 99999", 30);
  EXPECT_EQ(cleanup.exitCode, 0) << cleanup.output;
  EXPECT_FALSE(fs::exists(files[0]));
  EXPECT_FALSE(fs::exists(files[1]));
}

CORVANE_FOR_BOTH_WIDTHS(ArchiveWine);

}  // namespace
}  // namespace corvane
