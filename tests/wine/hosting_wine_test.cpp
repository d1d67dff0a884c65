// The launcher hosting the test runtime under Wine, end to end from
// corvane-config to the exit code: loading, creation, options, the working
// directory, streams and the capture, the application's exit and abort.
#include <gtest/gtest.h>

#include <filesystem>

#include "paths.h"
#include "wine_harness.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

class HostingWine : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
    dir = test::scratchForCurrentTest("wine-hosting");
  }
  // An executable in |folder| below the scratch directory that loads
  // |runtime| and whose application does what |scenario| says.
  std::string configure(const std::string& settings, const std::string& scenario, const std::string& runtime = "",
                        const std::string& mainClass = "Main") {
    fs::create_directories(dir + "/app");
    test::writeTextFile(dir + "/scenario.txt", "main-class Main\n" + scenario);
    std::string config = "[settings]\nmainClass = " + mainClass + "\njreSearchOrder = 0\n";
    if (settings.find("jvmPath") == std::string::npos)
      config += "jvmPath = " + (runtime.empty() ? test::windowsPath(test::testRuntime(arch())) : runtime) + "\n";
    return test::configureExecutable(arch(), dir + "/app", "App", config + settings);
  }
  std::vector<std::string> environment() { return test::testRuntimeEnvironment(dir); }
  std::string trace() { return test::readTextFile(dir + "/trace.txt"); }
  // Runs |exe| to its end without a window and returns its exit code.
  int runToEnd(const std::string& exe, const std::string& commandLine = "") {
    test::RunningExe launcher(arch(), exe, commandLine, 180, environment());
    int code = 12345;
    EXPECT_TRUE(launcher.finish(code)) << "no exit code";
    return code;
  }
  std::string dir;
};

TEST_P(HostingWine, RuntimesThatCannotServeAreReported) {
  fs::create_directories(dir + "/broken");
  test::writeTextFile(dir + "/broken/jvm.dll", "this is not a library");
  struct Row {
    const char* name;
    std::string runtime;
    std::string message;
  } rows[] = {
      {"not loadable", test::windowsPath(dir + "/broken/jvm.dll"), "Unable to load JVM: "},
      {"no JNI_GetDefaultJavaVMInitArgs", test::windowsPath(test::testRuntime(arch(), "no-default-args")),
       "Unable to locate JNI interfaces in "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string exe = configure("", "", row.runtime);
    test::RunningExe launcher(arch(), exe, "", 180, environment());
    test::ProbedWindow box = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Error"}, "ok");
    EXPECT_TRUE(box.hasControlText(row.message + row.runtime)) << box.output;
    int code = 0;
    ASSERT_TRUE(launcher.finish(code));
    EXPECT_EQ(code, -1);
  }
}

TEST_P(HostingWine, AFailedCreationShowsWhatTheRuntimePrinted) {
  std::string runtime = test::windowsPath(test::testRuntime(arch()));
  std::string exe = configure("jvmPath = missing\\jvm.dll;" + runtime + "\njvmOptions = -Xmx256m \"-Dwith blank=1\"\n",
                              "create print The runtime is unhappy:\\nline two\\n\ncreate fail -1\n");
  test::RunningExe launcher(arch(), exe, "", 180, environment());
  test::ProbedWindow dialog = test::probeWindow(arch(), {"--pid", launcher.pid(), "--text", "Details:"}, "ok");
  ASSERT_TRUE(dialog.found) << dialog.output;
  // jvmPath names the chosen runtime alone.
  EXPECT_TRUE(dialog.hasControlText("1001 Static Unable to create JVM instance using " + runtime)) << dialog.output;
  EXPECT_TRUE(dialog.hasControlText("1002 Edit The runtime is unhappy:\\r\\nline two\\r\\n")) << dialog.output;
  int code = 0;
  ASSERT_TRUE(launcher.finish(code));
  EXPECT_EQ(code, -1);
  std::string t = trace();
  EXPECT_NE(t.find("create version=0x00010002 options=5 ignoreUnrecognized=0\n"), std::string::npos) << t;
  // The hooks come first, then the configured options as tokens.
  for (const char* line : {"option 0: vfprintf (hook)\n", "option 1: abort (hook)\n", "option 2: exit (hook)\n",
                           "option 3: -Xmx256m ", "option 4: -Dwith blank=1 "})
    EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
}

TEST_P(HostingWine, OptionsAndArgumentsComeFromTheConfigurationAndTheIniFile) {
  std::string exe = configure("jvmOptions = -Xmx256m -Dconfigured=1\nclassPath = app.jar;lib\niniFileName = app.ini\n"
                              "appArguments = configured arguments\n",
                              "");
  fs::create_directories(dir + "/app/lib");
  test::writeTextFile(dir + "/app/lib/l.jar", "jar");
  test::writeTextFile(dir + "/app/app.ini",
                      "[Application Configuration]\nJvmOptions=-Xmx512m -Dfrom.ini=yes\nAppOptions=x \"y z\"\n");
  EXPECT_EQ(runToEnd(exe), 0);
  std::string t = trace();
  for (const char* line : {"option 3: -Xmx512m ", "option 4: -Dfrom.ini=yes ", "option 5: -Djava.class.path=app.jar;lib;lib\\l.jar ",
                           "main args=2\n", "arg 0: x ", "arg 1: y z ", "main thread=main\n", "main return\n"})
    EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
  EXPECT_EQ(t.find("-Dconfigured"), std::string::npos) << "the INI file replaced the options";

  // Arguments on the command line win over both. The non-ASCII one comes
  // to the launcher in the system code page and must reach Java as
  // modified UTF-8.
  fs::remove(dir + "/trace.txt");
  EXPECT_EQ(runToEnd(exe, "first \"second one\" caf\xC3\xA9"), 0);
  t = trace();
  for (const char* line : {"main args=3\n", "arg 0: first ", "arg 1: second one ", "hex=636166c3a9\n"})
    EXPECT_NE(t.find(line), std::string::npos) << line << "\n" << t;
}

TEST_P(HostingWine, TheWorkingDirectoryIsEnteredOnceEarlyOrLate) {
  struct Row {
    const char* early;
    const char* cwdAtCreation;  // below the scratch directory
  } rows[] = {{"1", "/app/work"}, {"0", "/app"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.early);
    fs::remove(dir + "/trace.txt");
    std::string exe = configure(std::string("workingDir = work\nworkDirBeforeJvm = ") + row.early + "\n", "");
    fs::create_directories(dir + "/app/work");
    EXPECT_EQ(runToEnd(exe), 0);
    std::string t = trace();
    EXPECT_NE(t.find("cwd: " + test::windowsPath(dir + row.cwdAtCreation) + "\n"), std::string::npos) << t;
    EXPECT_NE(t.find("setproperty user.dir=" + test::windowsPath(dir + "/app/work") + " "), std::string::npos) << t;
  }
}

TEST_P(HostingWine, ARelativeJvmPathLoadsTheRuntimeFoundInTheWorkingFolder) {
  // The search finds jre\jvm.dll in the working folder; the DLL search
  // would try the executable's folder first, where another one lies: one
  // without JNI_GetDefaultJavaVMInitArgs, whose loading shows in the
  // report. The console launcher reports on standard error, without a box.
  fs::create_directories(dir + "/app/jre");
  fs::copy_file(test::testRuntime(arch(), "no-default-args"), dir + "/app/jre/jvm.dll");
  fs::create_directories(dir + "/app/work/jre");
  fs::copy_file(test::testRuntime(arch()), dir + "/app/work/jre/jvm.dll");
  test::writeTextFile(dir + "/scenario.txt", "main-class Main\n");
  std::string exe = test::configureExecutable(
      arch(), dir + "/app", "App", "[settings]\nmainClass = Main\njreSearchOrder = 0\njvmPath = jre\\jvm.dll\nworkingDir = work\n",
      "corvane-console.exe");
  ASSERT_FALSE(exe.empty());
  test::ConsoleRun run = test::runConsole(arch(), exe, "", 120, environment());
  ASSERT_TRUE(run.finished) << run.err;
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(trace().find("main return\n"), std::string::npos) << trace();
}

TEST_P(HostingWine, TheApplicationsExitCodeEndsTheLauncher) {
  struct Row {
    const char* scenario;
    int code;
    const char* path;  // the trace line that shows which way the process ended
  } rows[] = {{"", 0, "main return\n"},
              {"main exit 3\n", 3, "hook exit 3\n"},
              {"main exit -5\n", -5, "hook exit -5\n"},
              {"main out before\nmain exit 7\n", 7, "hook exit 7\n"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.scenario);
    fs::remove(dir + "/trace.txt");
    std::string exe = configure("", row.scenario);
    EXPECT_EQ(runToEnd(exe), row.code);
    std::string t = trace();
    EXPECT_NE(t.find(row.path), std::string::npos) << t;
    // The exit hook ends the process itself: the runtime never gets to.
    EXPECT_EQ(t.find("hook exit returned"), std::string::npos) << t;
    EXPECT_EQ(t.find("process exit"), std::string::npos) << t;
  }
}

TEST_P(HostingWine, AnAbortShowsTheCapturedOutput) {
  std::string exe = configure("", "main out last words before the end\nmain abort\n");
  test::RunningExe launcher(arch(), exe, "", 180, environment());
  test::ProbedWindow dialog = test::probeWindow(arch(), {"--pid", launcher.pid(), "--text", "Details:"}, "ok");
  ASSERT_TRUE(dialog.found) << dialog.output;
  EXPECT_TRUE(dialog.hasControlText("1001 Static Unable to create JVM instance using " +
                                    test::windowsPath(test::testRuntime(arch()))))
      << dialog.output;
  EXPECT_TRUE(dialog.hasControlText("1002 Edit last words before the end\\r\\n")) << dialog.output;
  int code = 0;
  ASSERT_TRUE(launcher.finish(code));
  EXPECT_EQ(code, 3) << "abort() ends the process with 3";
}

TEST_P(HostingWine, ARuntimeFindsTheDllsOfItsBinFolder) {
  std::string exe = configure("", "", test::windowsPath(test::testRuntime(arch(), "needs-bin-dll")));
  EXPECT_EQ(runToEnd(exe), 0);
  EXPECT_NE(trace().find("corvanedep: "), std::string::npos) << trace();
}

TEST_P(HostingWine, AMissingMainClassIsReportedWithTheCapturedOutput) {
  std::string exe = configure("", "", "", "com.example.Missing");
  test::RunningExe launcher(arch(), exe, "", 180, environment());
  test::ProbedWindow dialog = test::probeWindow(arch(), {"--pid", launcher.pid(), "--text", "Details:"}, "ok");
  EXPECT_TRUE(dialog.hasControlText("1001 Static Error locating class: com/example/Missing")) << dialog.output;
  EXPECT_TRUE(dialog.hasControlText("java.lang.NoClassDefFoundError")) << dialog.output;
  int code = 0;
  ASSERT_TRUE(launcher.finish(code));
  EXPECT_EQ(code, -1);
}

TEST_P(HostingWine, StreamsGoToLogFilesOrToTheCapture) {
  const std::string scenario = "main out to the output\nmain err to the error stream\n"
                               "main throw java/lang/IllegalStateException broken on purpose\n";
  const std::string invokeFailed = "Error invoking method: main(java/lang/String[])";
  struct Row {
    const char* modes;
    bool dialog;  // the failure comes with captured output
  } rows[] = {{"stdoutMode = 1\nstderrMode = 1\n", false}, {"stdoutMode = 2\nstderrMode = 2\n", true},
              {"stdoutMode = 0\nstderrMode = 0\n", false}, {"stdoutMode = 1\nstderrMode = 2\n", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.modes);
    fs::remove_all(dir + "/app");
    fs::remove(dir + "/trace.txt");
    std::string exe = configure(row.modes, scenario);
    test::RunningExe launcher(arch(), exe, "", 180, environment());
    test::ProbedWindow report = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Error"}, "ok");
    ASSERT_TRUE(report.found) << report.output;
    std::string t = trace();
    if (row.dialog) {
      EXPECT_TRUE(report.hasControlText("1001 Static " + invokeFailed)) << report.output;
      std::string details;
      for (const std::string& control : report.controls)
        if (control.rfind("1002 Edit ", 0) == 0) details = control;
      EXPECT_NE(details.find("to the error stream\\r\\n"), std::string::npos) << report.output;
      EXPECT_NE(details.find("java.lang.IllegalStateException: broken on purpose"), std::string::npos) << report.output;
      EXPECT_EQ(details.find("to the output") != std::string::npos, std::string(row.modes).find("stdoutMode = 2") != std::string::npos)
          << report.output;
    } else {
      EXPECT_TRUE(report.hasControlText(invokeFailed)) << "a plain box: " << report.output;
    }
    int code = 0;
    ASSERT_TRUE(launcher.finish(code));
    EXPECT_EQ(code, -1);
    bool files = std::string(row.modes).find("stdoutMode = 1") != std::string::npos;
    EXPECT_EQ(fs::exists(dir + "/app/stdout.log"), files);
    if (files) EXPECT_NE(test::readTextFile(dir + "/app/stdout.log").find("to the output"), std::string::npos);
    if (std::string(row.modes).find("stderrMode = 1") != std::string::npos)
      EXPECT_NE(test::readTextFile(dir + "/app/stderr.log").find("IllegalStateException: broken on purpose"), std::string::npos);
    if (std::string(row.modes) == "stdoutMode = 0\nstderrMode = 0\n") {
      EXPECT_EQ(t.find("fileoutputstream"), std::string::npos) << "no redirection call: " << t;
      EXPECT_EQ(t.find("setout"), std::string::npos) << t;
    }
  }
}

// Far more output than the capture holds, read from the pipe many lines at a
// time: the report shows the newest whole lines, up to the failure.
TEST_P(HostingWine, TheCaptureShowsTheNewestWholeLinesOfMuchOutput) {
  std::string scenario;
  const int lines = 2000;
  for (int i = 0; i < lines; ++i) scenario += "main out line " + std::to_string(10000 + i) + " of the output\n";
  scenario += "main throw java/lang/IllegalStateException after the output\n";
  std::string exe = configure("stdoutMode = 2\nstderrMode = 2\n", scenario);
  test::RunningExe launcher(arch(), exe, "", 180, environment());
  test::ProbedWindow report = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Error"}, "ok");
  ASSERT_TRUE(report.found) << report.output;
  std::string details;
  for (const std::string& control : report.controls)
    if (control.rfind("1002 Edit ", 0) == 0) details = control.substr(10);
  const std::string lastLine = "line " + std::to_string(10000 + lines - 1) + " of the output\\r\\n";
  EXPECT_NE(details.find(lastLine), std::string::npos) << details.substr(0, 200);
  EXPECT_NE(details.find("IllegalStateException: after the output"), std::string::npos) << details.substr(0, 200);
  EXPECT_EQ(details.find("line 10000 "), std::string::npos) << "the oldest lines gave way";
  EXPECT_EQ(details.rfind("line 1", 0), 0u) << "starts with a whole line: " << details.substr(0, 200);
  // Most of the buffer is used: the lines of 26 bytes, 8191 at most (the
  // probe shows each line break as four characters).
  size_t breaks = 0;
  for (size_t at = details.find("\\r\\n"); at != std::string::npos; at = details.find("\\r\\n", at + 4)) ++breaks;
  EXPECT_GT(breaks, 250u) << details.substr(0, 200);
  int code = 0;
  ASSERT_TRUE(launcher.finish(code));
  EXPECT_EQ(code, -1);
}

// Walked as a runtime's crash report, a debugger or the system's exception
// dispatch walks it. On x86_64 each frame is unwound by its function's
// unwind data, so every launcher function must carry its own.
TEST_P(HostingWine, TheStackUnwindsThroughTheLauncherToTheThreadStart) {
  if (arch() == "i686") GTEST_SKIP() << "a 32-bit stack carries no unwind data; walks there are guesses";
  std::string exe = configure("", "main walk-stack\n");
  EXPECT_EQ(runToEnd(exe), 0);
  EXPECT_NE(trace().find("stack jvm.dll App.exe kernel32.dll"), std::string::npos) << trace();
}

TEST_P(HostingWine, ThePropertiesTellTheApplicationWhereItRuns) {
  std::string exe = configure("", "");
  EXPECT_EQ(runToEnd(exe), 0);
  std::string t = trace();
  EXPECT_NE(t.find("setproperty corvane.exe.path=" + test::windowsPath(exe) + " "), std::string::npos) << t;
  // Wine's SHELL32 has SHGetSpecialFolderPathA: both folders are given.
  EXPECT_NE(t.find("setproperty corvane.csidl.appdata="), std::string::npos) << t;
  EXPECT_NE(t.find("setproperty corvane.csidl.local.appdata="), std::string::npos) << t;
}

CORVANE_FOR_BOTH_WIDTHS(HostingWine);

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Wine reports Windows 98 to one program when its AppDefaults say so: the
// launcher then takes its Windows 9x path with the hidden console.
class HostingWin9x : public HostingWine {
 protected:
  void SetUp() override {
    HostingWine::SetUp();
    if (IsSkipped()) return;
    setVersion(true);
  }
  void TearDown() override { setVersion(false); }
  void setVersion(bool win98) {
    const std::string key = "HKCU\\Software\\Wine\\AppDefaults\\App.exe";
    if (win98) test::wine({"reg", "add", key, "/v", "Version", "/t", "REG_SZ", "/d", "win98", "/f"}, 60);
    else test::wine({"reg", "delete", key, "/f"}, 60);
  }
};

TEST_P(HostingWin9x, TheHiddenConsoleCarriesTheOutputIntoTheReport) {
  std::string exe = configure("stdoutMode = 2\nstderrMode = 2\n",
                              "main out nine-x output line\nmain throw java/lang/IllegalStateException from nine-x\n");
  test::RunningExe launcher(arch(), exe, "", 180, environment());
  test::ProbedWindow report = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Error"}, "ok");
  ASSERT_TRUE(report.found) << report.output;
  EXPECT_TRUE(report.hasControlText("Error invoking method: main(java/lang/String[])")) << report.output;
  EXPECT_TRUE(report.hasControlText("nine-x output line")) << report.output;
  int code = 0;
  ASSERT_TRUE(launcher.finish(code));
  EXPECT_EQ(code, -1);
  std::string t = trace();
  EXPECT_NE(t.find("fileoutputstream CONOUT$ append=0 ok"), std::string::npos) << "no pipe on Windows 9x: " << t;
}

CORVANE_FOR_BOTH_WIDTHS(HostingWin9x);

}  // namespace
}  // namespace corvane
