// The ahead-of-time cache against the real OpenJDK 25, through the
// launcher's own creation and release of the machine: the first start
// records, its creation copy (a process of this program, started as the
// launcher starts itself) has the cache made and publishes it, the second
// start maps it; a creation killed half-way, a changed jar, a cache the
// runtime refuses, and the user's own cache. Each start runs in a child
// process of its own; this program runs through Debian 13's loader.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/launcher_config.h"
#include "diagnostics/decision_trace.h"
#include "jvm/class_data_archive.h"
#include "jvm/jvm_host.h"
#include "native_platform.h"
#include "process.h"
#include "state/launcher_state.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// The same options at every start, so every start has one key; the class
// loading log shows where each class came from.
const char kOptions[] = "-Xlog:class+load";

std::string archiveFolder(const std::string& dir) { return dir + "/local/Corvane/ClassData"; }

std::vector<std::string> archiveFiles(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(archiveFolder(dir), error)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> withSuffix(const std::vector<std::string>& names, const std::string& suffix) {
  std::vector<std::string> found;
  for (const std::string& name : names)
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      found.push_back(name);
  return found;
}

// Child side: appends "STAGE: names..." to stages.txt.
void noteStage(const std::string& dir, const char* stage) {
  std::ofstream out(dir + "/stages.txt", std::ios::app);
  out << stage << ":";
  for (const std::string& name : archiveFiles(dir)) out << " " << name;
  out << "\n";
}

// Child side: one start of |mainClass| from |classPath| with classDataArchive
// on and |options|, as the console launcher has its streams (the runtime's
// lines on standard error); the decision trace, which the launcher's copies
// append to, in trace.txt.
int cachedStart(const std::string& dir, const char* mainClass, const std::string& options,
                const std::string& classPath, std::vector<std::string> arguments) {
  if (chdir(dir.c_str()) != 0) return 90;
  int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) return 91;
  native::configureLauncher(mainClass, options, classPath);
  launcherConfig.classDataArchive = true;
  launcherState.consoleLauncher = true;
  native::setSpecialFolder(dir + "/local");
  setenv("CORVANE_TRACE", (dir + "/trace.txt").c_str(), 1);
  startDecisionTrace();
  if (!createJavaVirtualMachine()) return 10;
  noteStage(dir, "created");
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(&a[0]);
  bool ran = runMainClass(static_cast<int>(argv.size()), argv.data(), false);
  noteStage(dir, "main returned");
  releaseJavaVirtualMachine();
  noteStage(dir, "released");
  return ran ? 0 : 11;
}

// The number after |marker| in |text|'s last line holding it; 0 without one.
unsigned long numberAfter(const std::string& text, const std::string& marker) {
  size_t at = text.rfind(marker);
  return at == std::string::npos ? 0 : std::strtoul(text.c_str() + at + marker.size(), nullptr, 10);
}

bool running(unsigned long pid) { return pid != 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

class AotCacheRealJvm : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "fast");
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir = makeScratchDirectory("realjvm-aot-" + name);
    fs::copy_file(CORVANE_ARCHIVE_APP_JAR, dir + "/app.jar");
    fs::create_directory(dir + "/local");
    writeTextFile(dir + "/Hello.java", "class Hello { public static void main(String[] a) {} }\n");
  }
  void TearDown() override {
    // No copy outlives its test.
    for (unsigned long pid : copies)
      if (running(pid)) kill(static_cast<pid_t>(pid), SIGKILL);
  }
  // One start of ArchiveApp (or of |mainClass|) in a child; its trace and
  // output read afresh.
  void start(const std::string& options = kOptions, const char* mainClass = "ArchiveApp",
             std::vector<std::string> arguments = {}, int expectedCode = 0) {
    for (const char* file : {"trace.txt", "stages.txt"}) fs::remove(dir + "/" + file);
    std::string classPath = dir + "/app.jar";
    EXPECT_EXIT(_exit(cachedStart(dir, mainClass, options, classPath, arguments)),
                ::testing::ExitedWithCode(expectedCode), "");
    trace = readTextFile(dir + "/trace.txt");
  }
  // Waits (bounded) for the creation copy the last start named to end; its
  // lines are then in the trace.
  unsigned long awaitCreationCopy() {
    unsigned long copy = numberAfter(trace, "is made after the end by process ");
    copies.push_back(copy);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (running(copy) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(running(copy)) << "the creation copy " << copy << " did not end";
    trace = readTextFile(dir + "/trace.txt");
    return copy;
  }
  bool traced(const std::string& text) const { return trace.find(text) != std::string::npos; }
  std::string stderrLines(const std::string& marker) {
    std::istringstream lines(readTextFile(dir + "/stderr.txt"));
    std::string found;
    for (std::string line; std::getline(lines, line);)
      if (line.find(marker) != std::string::npos) found += line + "\n";
    return found;
  }
  // The classes the last start loaded from a cache or archive.
  std::string fromTheCache() { return stderrLines("source: shared objects file"); }
  std::string fromTheJar() { return stderrLines("source: file:"); }
  // What the runtime wrote other than the class loading it was asked to log.
  std::string otherRuntimeOutput() {
    std::istringstream lines(readTextFile(dir + "/stderr.txt"));
    std::string other;
    for (std::string line; std::getline(lines, line);)
      if (line.find("][class,load] ") == std::string::npos) other += line + "\n";
    return other;
  }
  // The first start and its creation copy: the cache's name.
  std::string makeCache() {
    start();
    EXPECT_TRUE(traced("class data archive: recorded at the end to a temporary name ")) << trace;
    awaitCreationCopy();
    std::vector<std::string> caches = withSuffix(archiveFiles(dir), ".aot");
    EXPECT_EQ(caches.size(), 1u) << trace;
    return caches.empty() ? "" : caches[0];
  }
  std::string dir, trace;
  std::vector<unsigned long> copies;
};

TEST_F(AotCacheRealJvm, TheFirstStartRecordsTheCopyMakesTheCacheAfterTheEndAndTheSecondStartMapsIt) {
  start();
  EXPECT_TRUE(traced("class data archive: recorded at the end to a temporary name " + archiveFolder(dir) + "/"))
      << trace;
  std::string stages = readTextFile(dir + "/stages.txt");
  // While the machine runs, nothing but the runtime's recording carries a
  // name of the key's, and that one only a temporary name.
  EXPECT_EQ(stages.find(".aot "), std::string::npos) << stages;
  EXPECT_EQ(stages.find(".aot\n"), std::string::npos) << stages;
  EXPECT_EQ(fromTheCache(), "") << "the first start has nothing to map";
  EXPECT_EQ(readTextFile(dir + "/stdout.txt"), "sum=3\n");
  EXPECT_EQ(otherRuntimeOutput(), "") << "the recording prints nothing";
  ASSERT_TRUE(traced("the ahead-of-time cache is made after the end by process ")) << trace;

  awaitCreationCopy();
  // The copy's creation run wrote a temporary name that became the key's.
  size_t creating = trace.find("class data archive: creating the ahead-of-time cache ");
  size_t renamed = trace.find("class data archive: renamed ");
  ASSERT_NE(creating, std::string::npos) << trace;
  ASSERT_NE(renamed, std::string::npos) << trace;
  EXPECT_LT(creating, renamed);
  std::string temporary = trace.substr(creating + 53, trace.find(" in process ", creating) - creating - 53);
  EXPECT_EQ(temporary.substr(temporary.size() - 4), ".tmp") << temporary;
  std::vector<std::string> files = archiveFiles(dir);
  ASSERT_EQ(withSuffix(files, ".aot").size(), 1u) << trace;
  std::string cache = archiveFolder(dir) + "/" + withSuffix(files, ".aot")[0];
  EXPECT_TRUE(traced("renamed " + temporary + " to " + cache + "\n")) << trace;
  EXPECT_EQ(files, withSuffix(files, ".aot")) << "the recording, the request and the temporary name are gone";

  start();
  EXPECT_TRUE(traced("class data archive: offered the ahead-of-time cache " + cache + "\n")) << trace;
  std::string mapped = fromTheCache();
  for (const char* name : {"ArchiveApp", "FirstPart", "SecondPart", "Part"})
    EXPECT_NE(mapped.find(std::string("] ") + name + " source: shared objects file"), std::string::npos)
        << name << ":\n" << readTextFile(dir + "/stderr.txt");
  EXPECT_EQ(fromTheJar(), "");
  EXPECT_EQ(archiveFiles(dir), files) << "mapped, nothing recorded again";
  EXPECT_FALSE(traced("is made after the end"));
  EXPECT_EQ(readTextFile(dir + "/stdout.txt"), "sum=3\n");
  EXPECT_EQ(otherRuntimeOutput(), "");
}

TEST_F(AotCacheRealJvm, SystemExitRecordsTooAndTheCacheIsMadeAfterTheExitHook) {
  start(kOptions, "ArchiveApp", {"5"}, 5);
  size_t handed = trace.find("is made after the end by process ");
  ASSERT_NE(handed, std::string::npos) << trace;
  EXPECT_LT(handed, trace.find("end: 5 (exit hook)")) << trace;
  awaitCreationCopy();
  ASSERT_EQ(withSuffix(archiveFiles(dir), ".aot").size(), 1u) << trace;
  start(kOptions, "ArchiveApp", {"5"}, 5);
  EXPECT_NE(fromTheCache().find("] ArchiveApp source: shared objects file"), std::string::npos) << trace;
}

TEST_F(AotCacheRealJvm, ACreationKilledHalfWayLeavesNothingALaterStartOffers) {
  // The JDK's compiler, a few thousand classes: the creation run is killed
  // the moment it creates its file (inotify tells at once).
  fs::create_directories(archiveFolder(dir));
  fs::permissions(archiveFolder(dir), fs::perms::owner_all);
  start("-Xlog:class+load", "com/sun/tools/javac/Main", {"-d", "out", "Hello.java"});
  unsigned long copy = numberAfter(trace, "is made after the end by process ");
  ASSERT_NE(copy, 0u) << trace;
  copies.push_back(copy);
  int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, archiveFolder(dir).c_str(), IN_CREATE), 0);
  unsigned long run = 0;
  bool killed = false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // The temporary name may be there before the watch: look once first.
  bool tmpSeen = !withSuffix(archiveFiles(dir), ".tmp").empty();
  while (!killed && running(copy) && std::chrono::steady_clock::now() < deadline) {
    pollfd ready = {watch, POLLIN, 0};
    if (!tmpSeen && poll(&ready, 1, 20) > 0) {
      alignas(inotify_event) char events[4096];
      ssize_t length = read(watch, events, sizeof events);
      for (ssize_t at = 0; at < length;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(events + at);
        std::string name = event->len > 0 ? event->name : "";
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) tmpSeen = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    if (tmpSeen) {
      run = numberAfter(readTextFile(dir + "/trace.txt"), " in process ");
      if (run != 0) killed = kill(static_cast<pid_t>(run), SIGKILL) == 0;
    }
  }
  close(watch);
  ASSERT_TRUE(killed) << "no creation run was seen writing:\n" << readTextFile(dir + "/trace.txt");
  awaitCreationCopy();
  EXPECT_TRUE(traced("class data archive: not renamed: the creation run ended with ")) << trace;
  // Nothing left but the count of the key's failed creations: no cache, no
  // temporary name.
  std::vector<std::string> left = archiveFiles(dir);
  ASSERT_EQ(withSuffix(left, ".refused").size(), 1u) << trace;
  EXPECT_EQ(left, withSuffix(left, ".refused"));
  EXPECT_EQ(fs::file_size(archiveFolder(dir) + "/" + left[0]), 1u) << "one failure: made again once";

  start("-Xlog:class+load", "com/sun/tools/javac/Main", {"-d", "out", "Hello.java"});
  EXPECT_FALSE(traced("offered")) << trace;
  EXPECT_TRUE(traced("recorded at the end to a temporary name")) << trace;
  awaitCreationCopy();
}

TEST_F(AotCacheRealJvm, WhatAKilledCopyLeavesIsRemovedByTheNextStartAndNeverOffered) {
  std::string cache = makeCache();
  ASSERT_FALSE(cache.empty());
  // What a copy and its creation run killed together leave: the recording,
  // the request and a cut cache, under the id of a process that has ended.
  std::string folder = archiveFolder(dir) + "/";
  std::string stem = cache.substr(0, cache.size() - 4);
  std::string bytes = readTextFile(folder + cache);
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  std::string id = std::to_string(gone);
  writeTextFile(folder + stem + "-" + id + ".tmp", bytes.substr(0, bytes.size() / 2));
  writeTextFile(folder + stem + "-" + id + ".aotconf", "recorded");
  writeTextFile(folder + stem + "-" + id + ".request", "asked");
  fs::remove(folder + cache);

  start();
  for (const char* extension : {".tmp", ".aotconf", ".request"})
    EXPECT_TRUE(traced("class data archive: removed " + folder + stem + "-" + id + extension)) << trace;
  EXPECT_FALSE(traced("offered")) << trace;
  EXPECT_EQ(fromTheCache(), "");
  awaitCreationCopy();
  EXPECT_EQ(archiveFiles(dir), std::vector<std::string>{cache}) << "a complete cache again, and nothing else";
}

TEST_F(AotCacheRealJvm, AChangedJarGivesANewKeyAndTheOlderCacheGoes) {
  std::string first = makeCache();
  ASSERT_FALSE(first.empty());
  fs::last_write_time(dir + "/app.jar", fs::last_write_time(dir + "/app.jar") + std::chrono::seconds(10));
  start();
  EXPECT_TRUE(traced("class data archive: removed " + archiveFolder(dir) + "/" + first + " (an older key)\n")) << trace;
  EXPECT_TRUE(traced("recorded at the end")) << trace;
  EXPECT_EQ(fromTheCache(), "");
  awaitCreationCopy();
  std::vector<std::string> second = withSuffix(archiveFiles(dir), ".aot");
  ASSERT_EQ(second.size(), 1u) << trace;
  EXPECT_NE(second[0], first);
  EXPECT_EQ(second[0].substr(0, second[0].size() - 21), first.substr(0, first.size() - 21)) << "the same application";
}

TEST_F(AotCacheRealJvm, ACacheTheRuntimeRefusesIsRemovedAndMadeAgainOnceForItsKey) {
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    std::string cache = makeCache();
    ASSERT_FALSE(cache.empty());
    // Cut short, the runtime refuses it ("The AOT cache has been truncated")
    // and starts without it; the key is the same.
    std::string path = archiveFolder(dir) + "/" + cache;
    std::string bytes = readTextFile(path);
    fs::remove(path);
    writeTextFile(path, bytes.substr(0, 100000));
    start();
    EXPECT_TRUE(traced("class data archive: offered the ahead-of-time cache " + path)) << trace;
    EXPECT_TRUE(traced("class data archive: the runtime refused the ahead-of-time cache " + path +
                       (round == 1 ? "; removed, to be made again once\n" : "; removed, not to be made again\n")))
        << trace;
    EXPECT_EQ(fromTheCache(), "");
    EXPECT_EQ(readTextFile(dir + "/stdout.txt"), "sum=3\n");
    EXPECT_EQ(otherRuntimeOutput(), "") << "the runtime's complaint stays off the application's output";
    EXPECT_FALSE(fs::exists(path));
  }
  start();
  EXPECT_TRUE(traced("class data archive: skipped (the runtime refused this key's ahead-of-time cache twice")) << trace;
  EXPECT_FALSE(traced("recorded at the end")) << trace;
  EXPECT_EQ(readTextFile(dir + "/stdout.txt"), "sum=3\n");
}

TEST_F(AotCacheRealJvm, TheUsersOwnCacheWins) {
  // A cache of the user's, made with the runtime's own launcher.
  std::string own = dir + "/own.aot", configuration = dir + "/own.aotconf";
  ProcessResult recorded = runProcess({CORVANE_JDK25_RUN, CORVANE_JDK25_HOME "/bin/java", "-XX:AOTMode=record",
                                       "-XX:AOTConfiguration=" + configuration, "-cp", dir + "/app.jar", "ArchiveApp"},
                                      120, dir);
  ProcessResult created = runProcess({CORVANE_JDK25_RUN, CORVANE_JDK25_HOME "/bin/java", "-XX:AOTMode=create",
                                      "-XX:AOTConfiguration=" + configuration, "-XX:AOTCache=" + own, "-cp",
                                      dir + "/app.jar"},
                                     120, dir);
  ASSERT_TRUE(fs::exists(own)) << recorded.err << created.out << created.err;
  start(std::string(kOptions) + " -XX:AOTCache=" + own);
  EXPECT_TRUE(traced("class data archive: skipped (the options give -XX:AOTCache, which the launcher leaves alone)"))
      << trace;
  EXPECT_NE(fromTheCache().find("] ArchiveApp source: shared objects file"), std::string::npos)
      << readTextFile(dir + "/stderr.txt");
  EXPECT_TRUE(archiveFiles(dir).empty());

  setenv("JAVA_TOOL_OPTIONS", ("-XX:AOTCache=" + own).c_str(), 1);
  start();
  unsetenv("JAVA_TOOL_OPTIONS");
  EXPECT_TRUE(traced("skipped (JAVA_TOOL_OPTIONS give -XX:AOTCache, which the launcher leaves alone)")) << trace;
  EXPECT_TRUE(archiveFiles(dir).empty());
}

}  // namespace
}  // namespace corvane::test

// The launcher's copies are this program again: "--launcher-copy" and the
// launcher's own arguments, dispatched as the launch sequence does.
int main(int argc, char** argv) {
  native::rememberInvocation(argc);
  if (argc >= 2 && strcmp(argv[1], "--launcher-copy") == 0) {
    startDecisionTrace();
    return isClassDataArchiveCopy(argc - 1, argv + 1) ? runClassDataArchiveCopy(argc - 1, argv + 1) : 64;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
