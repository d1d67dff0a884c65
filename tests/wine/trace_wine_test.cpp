// The decision trace under Wine: what a support engineer reads to see why a
// launch found its runtime, fell through, or found none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "paths.h"
#include "wine_harness.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

std::string viewOf(const std::string& arch) { return arch == "i686" ? "/reg:32" : "/reg:64"; }

class TraceWine : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
    dir = test::scratchForCurrentTest("wine-trace");
    clearRegistry();
  }
  void TearDown() override {
    if (!dir.empty()) clearRegistry();
  }
  void clearRegistry() {
    for (const char* view : {"/reg:32", "/reg:64"}) test::wine({"reg", "delete", "HKLM\\Software\\JavaSoft", "/f", view}, 60);
  }
  void addValue(const std::string& key, const std::string& name, const std::string& value) {
    test::ProcessResult added =
        test::wine({"reg", "add", "HKLM\\" + key, "/v", name, "/t", "REG_SZ", "/d", value, "/f", viewOf(arch())}, 60);
    ASSERT_EQ(added.exitCode, 0) << added.out << added.err;
  }
  // A Java home with the test runtime of this width at bin\server\jvm.dll.
  std::string makeHome(const std::string& name, const std::string& release) {
    fs::create_directories(dir + "/" + name + "/bin/server");
    fs::copy_file(test::testRuntime(arch()), dir + "/" + name + "/bin/server/jvm.dll");
    test::writeTextFile(dir + "/" + name + "/release", "JAVA_VERSION=\"" + release + "\"\n");
    return test::windowsPath(dir + "/" + name);
  }
  std::string configure(const std::string& settings, const std::string& templateName = "corvane.exe") {
    fs::create_directories(dir + "/app");
    test::writeTextFile(dir + "/scenario.txt", "main-class Main\n");
    return test::configureExecutable(arch(), dir + "/app", "App", "[settings]\nmainClass = Main\n" + settings, templateName);
  }
  // Runs |exe| with the trace at |tracePath| and returns the exit code.
  int runTraced(const std::string& exe, const std::string& tracePath, const std::string& commandLine = "") {
    std::vector<std::string> environment = test::testRuntimeEnvironment(dir);
    if (!tracePath.empty()) environment.push_back("CORVANE_TRACE=" + tracePath);
    test::RunningExe launcher(arch(), exe, commandLine, 180, environment);
    if (probeForBox) {
      test::ProbedWindow box = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Error"}, "ok");
      EXPECT_TRUE(box.found) << box.output;
    }
    int code = 12345;
    EXPECT_TRUE(launcher.finish(code));
    return code;
  }
  std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> result;
    std::istringstream text(test::readTextFile(path));
    for (std::string line; std::getline(text, line);) result.push_back(line);
    return result;
  }
  // Each of |expected| is a whole line of |trace|, in this order.
  void expectInOrder(const std::vector<std::string>& trace, const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const std::string& line : expected) {
      size_t found = at;
      while (found < trace.size() && trace[found] != line) ++found;
      if (found == trace.size()) {
        std::string all;
        for (const std::string& l : trace) all += l + "\n";
        ADD_FAILURE() << "missing or out of order: " << line << "\n--- trace:\n" << all;
        return;
      }
      at = found + 1;
    }
  }
  std::string dir;
  bool probeForBox = false;
};

TEST_P(TraceWine, ARuntimeFoundInTheRegistry) {
  std::string home = makeHome("jdk17", "17.0.2");
  addValue("Software\\JavaSoft\\JDK\\17.0.2", "JavaHome", home);
  std::string exe = configure("jreSearchOrder = 5\njvmOptions = -Xmx64m \"-Dsecret=%CORVANE_TEST_SECRET%\"\n"
                              "stdoutMode = 1\nstderrMode = 2\nworkingDir = .\n");
  std::string trace = test::windowsPath(dir + "/trace.log");
  EXPECT_EQ(runTraced(exe, trace, "first \"second arg\""), 0);
  std::vector<std::string> got = lines(dir + "/trace.log");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0], "corvane: 1.1.0 " + test::windowsPath(exe)) << "the header names the version and the executable";
  expectInOrder(got, {"config: jreSearchOrder = 5",
                      "working folder: " + test::windowsPath(dir + "/app") + " (workingDir, before the runtime)",
                      "working folder before: " + test::windowsPath(dir + "/app"),
                      "search step: 5",
                      "registry: HKLM\\Software\\JavaSoft\\JDK\\17.0.2 = " + home,
                      "candidate: " + home + "\\bin\\server\\jvm.dll: taken",
                      "version: 17.0.2",
                      "runtime: " + home + "\\bin\\server\\jvm.dll",
                      "javaHome: " + home,
                      "option: -Xmx64m",
                      "option: -Dsecret=%CORVANE_TEST_SECRET%",
                      "stdout: log file stdout.log",
                      "stderr: captured (pipe)",
                      "main: Main",
                      "argument 0: first",
                      "argument 1: second arg",
                      "end: exit 0 (main returned)"});
}

TEST_P(TraceWine, ALaunchThatFallsThroughSeveralSteps) {
  std::string home = makeHome("jdk21", "21.0.1");
  std::string jre6 = test::windowsPath(dir + "/jre6");
  fs::create_directories(dir + "/jre6");
  addValue("Software\\JavaSoft\\Java Runtime Environment\\1.6", "JavaHome", jre6);
  addValue("Software\\JavaSoft\\Java Runtime Environment\\1.6", "RuntimeLib", jre6 + "\\bin\\client\\jvm.dll");
  addValue("Software\\JavaSoft\\JDK\\22", "JavaHome", test::windowsPath(dir + "/gone"));
  addValue("Software\\JavaSoft\\JDK\\21", "JavaHome", home);
  std::string exe = configure("jreSearchOrder = 0x15\njvmPath = missing\\jvm.dll\nmaxJavaVersion = 21\n");
  EXPECT_EQ(runTraced(exe, test::windowsPath(dir + "/trace.log")), 0);
  std::vector<std::string> got = lines(dir + "/trace.log");
  expectInOrder(got, {"search step: 0", "candidate: missing\\jvm.dll: missing", "search step: 1",
                      "registry: HKLM\\Software\\JavaSoft\\Java Runtime Environment\\1.6",
                      "candidate: " + jre6 + "\\bin\\client\\jvm.dll: missing", "search step: 5"});
  expectInOrder(got, {"registry: HKLM\\Software\\JavaSoft\\JDK\\21 = " + home,
                      "candidate: " + home + "\\bin\\server\\jvm.dll: taken"});
  expectInOrder(got, {"registry: HKLM\\Software\\JavaSoft\\JDK\\22 = " + test::windowsPath(dir + "/gone"),
                      "candidate: " + test::windowsPath(dir + "/gone") + ": outside the version bounds",
                      "version: 22"});
  expectInOrder(got, {"runtime: " + home + "\\bin\\server\\jvm.dll", "end: exit 0 (main returned)"});
}

TEST_P(TraceWine, ALaunchThatFindsNoRuntime) {
  std::string other = test::windowsPath(dir + "/jdk-other");
  fs::create_directories(dir + "/jdk-other/bin/server");
  fs::copy_file(test::testRuntime(arch() == "i686" ? "x86_64" : "i686"), dir + "/jdk-other/bin/server/jvm.dll");
  addValue("Software\\JavaSoft\\JDK\\17", "JavaHome", other);
  std::string exe = configure("jreSearchOrder = 5\n");
  probeForBox = true;
  EXPECT_EQ(runTraced(exe, test::windowsPath(dir + "/trace.log")), -1);
  expectInOrder(lines(dir + "/trace.log"),
                {"search step: 5", "registry: HKLM\\Software\\JavaSoft\\JDK\\17 = " + other,
                 "candidate: " + other + "\\bin\\server\\jvm.dll: wrong width", "runtime: none found",
                 "report: msgNoJre", "end: exit -1 (no virtual machine)"});
}

TEST_P(TraceWine, ALaunchWithEmbeddedFiles) {
  fs::create_directories(dir + "/jars");
  test::writeTextFile(dir + "/jars/first.jar", "first jar");
  test::writeTextFile(dir + "/jars/second.jar", "second jar");
  // A main class of this test and width alone: the extraction folder is
  // named after it, and must be new.
  std::string mainClass = "com.example.TraceFiles" + std::string(arch() == "i686" ? "32" : "64");
  fs::create_directories(dir + "/app");
  std::string slashed = mainClass;
  std::replace(slashed.begin(), slashed.end(), '.', '/');
  test::writeTextFile(dir + "/scenario.txt", "main-class " + slashed + "\n");
  std::string exe = test::configureExecutable(arch(), dir + "/app", "App", "[settings]\nmainClass = " + mainClass + "\njreSearchOrder = 0\njvmPath = " +
          test::windowsPath(test::testRuntime(arch())) + "\nclassPath = lib\n[files]\nfile = " + dir +
          "/jars/first.jar\nfile = " + dir + "/jars/second.jar\n");
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(runTraced(exe, test::windowsPath(dir + "/first.log")), 0);
  std::vector<std::string> first = lines(dir + "/first.log");
  std::string folder;
  for (const std::string& line : first)
    if (line.rfind("extraction folder: ", 0) == 0) folder = line.substr(19);
  ASSERT_FALSE(folder.empty()) << "no extraction folder traced";
  expectInOrder(first, {"embedded file: " + folder + "\\first.jar: extracted",
                        "embedded file: " + folder + "\\second.jar: extracted",
                        "class path: lib;" + folder + "\\first.jar;" + folder + "\\second.jar"});
  EXPECT_EQ(runTraced(exe, test::windowsPath(dir + "/second.log")), 0);
  expectInOrder(lines(dir + "/second.log"),
                {"embedded file: " + folder + "\\first.jar: current (same size, time and contents): reused",
                 "embedded file: " + folder + "\\second.jar: current (same size, time and contents): reused"});
}

TEST_P(TraceWine, TracingNeverStopsALaunchAndCostsNothingWhenOff) {
  std::string exe = configure("jreSearchOrder = 0\njvmPath = " + test::windowsPath(test::testRuntime(arch())) + "\n");
  // A trace that cannot be opened is dropped.
  EXPECT_EQ(runTraced(exe, test::windowsPath(dir + "/no such folder/trace.log")), 0);
  EXPECT_NE(test::readTextFile(dir + "/trace.txt").find("main return"), std::string::npos) << "main ran";
  EXPECT_FALSE(fs::exists(dir + "/no such folder"));
  // Without the variable the launch leaves nothing of a trace anywhere.
  std::set<std::string> before;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) before.insert(entry.path().string());
  EXPECT_EQ(runTraced(exe, ""), 0);
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    EXPECT_TRUE(before.count(entry.path().string())) << "new file: " << entry.path();
}

TEST_P(TraceWine, AnExistingFileIsAppendedToOnlyWhenItsOwnerIsTrusted) {
  std::string exe = configure("jreSearchOrder = 0\njvmPath = " + test::windowsPath(test::testRuntime(arch())) + "\n");
  // Wine shows a file of another Unix user as owned by S-1-5-7; the test's
  // own files are the launcher's user's.
  struct Row {
    const char* name;
    bool foreign;
  } rows[] = {{"own.log", false}, {"foreign.log", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = dir + "/" + row.name;
    test::writeTextFile(path, "written before\n");
    if (row.foreign) {
      ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0) << "the test needs to run as root";
      ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    }
    fs::remove(dir + "/trace.txt");
    EXPECT_EQ(runTraced(exe, test::windowsPath(path)), 0);
    EXPECT_NE(test::readTextFile(dir + "/trace.txt").find("main return"), std::string::npos) << "main ran";
    std::string text = test::readTextFile(path);
    if (row.foreign) EXPECT_EQ(text, "written before\n") << "another user's file gets nothing";
    else EXPECT_EQ(text.rfind("written before\ncorvane: 1.1.0 ", 0), 0u) << text;
  }
}

TEST_P(TraceWine, StandardErrorOfTheConsoleLauncher) {
  std::string exe = configure("jreSearchOrder = 0\njvmPath = " + test::windowsPath(test::testRuntime(arch())) + "\n",
                              "corvane-console.exe");
  std::vector<std::string> environment = test::testRuntimeEnvironment(dir);
  environment.push_back("CORVANE_TRACE=stderr");
  test::ConsoleRun run = test::runConsole(arch(), exe, "", 120, environment);
  ASSERT_TRUE(run.finished) << run.err;
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err.rfind("corvane: 1.1.0 ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("\nend: exit 0 (main returned)\n"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "") << "nothing of the trace on standard output";
}

TEST_P(TraceWine, LinesWrittenByThreadsAtOnceAllArriveWholeAndInTheirOrder) {
  // The splash, instance-channel and service threads trace beside the start.
  const int kThreads = 4, kLines = 1500;
  std::string path = dir + "/threads.log";
  test::ProcessResult run = test::runProcess({"env", "CORVANE_TRACE=" + test::windowsPath(path), "wine",
                                              test::testTool(arch(), "tracedemo"), std::to_string(kThreads),
                                              std::to_string(kLines)},
                                             180);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<int> next(kThreads, 0);
  std::vector<std::string> foreign;
  for (const std::string& line : lines(path)) {
    int thread = -1, number = -1;
    char end = 0;
    if (line.rfind("corvane: ", 0) == 0) continue;
    if (sscanf(line.c_str(), "writer: %d line %d%c", &thread, &number, &end) != 2 || thread < 0 ||
        thread >= kThreads || number != next[thread])
      foreign.push_back(line);
    else
      ++next[thread];
  }
  EXPECT_TRUE(foreign.empty()) << foreign.size() << " lines out of place, the first: " << foreign.front();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines) << "thread " << t;
}

CORVANE_FOR_BOTH_WIDTHS(TraceWine);

}  // namespace
}  // namespace corvane
