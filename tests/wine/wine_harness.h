// Running Windows programs under the suite's Wine prefix.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "process.h"

namespace corvane::test {

// Both widths are products: an end-to-end suite derives from WidthTest,
// says CORVANE_FOR_BOTH_WIDTHS(Suite) once, and runs each of its tests for
// i686 and for x86_64; arch() is the width of the running instance.
class WidthTest : public ::testing::TestWithParam<std::string> {
 protected:
  const std::string& arch() const { return GetParam(); }
};
#define CORVANE_FOR_BOTH_WIDTHS(Suite)                                                            \
  INSTANTIATE_TEST_SUITE_P(Width, Suite, ::testing::Values(std::string("i686"), std::string("x86_64")), \
                           [](const ::testing::TestParamInfo<std::string>& info) { return info.param; })

// Fails the current test unless the suite's Wine environment (prefix,
// display, wineserver) was set up by tests/run-tests.sh.
bool wineEnvironmentReady();

// Checks |condition| every 200 ms until it holds (true) or |seconds| pass
// (false).
bool waitFor(const std::function<bool()>& condition, double seconds);

// A fresh scratch directory named after |prefix| and the running test.
std::string scratchForCurrentTest(const std::string& prefix);

// The environment that points the test runtime at <dir>/scenario.txt and
// <dir>/trace.txt.
std::vector<std::string> testRuntimeEnvironment(const std::string& dir);

// The class path of the last "-Djava.class.path=" option in a test
// runtime's trace; "" when there is none.
std::string tracedClassPath(const std::string& trace);

// Z:\... as a Windows program sees |unixPath|.
std::string windowsPath(const std::string& unixPath);

// A test tool of the given build: build/<arch>/tests/<name>.exe.
// The test runtime of a build: build/<arch>/tests/testjvm/<variant>/jvm.dll.
std::string testRuntime(const std::string& arch, const std::string& variant = "standard");
std::string testTool(const std::string& arch, const std::string& name);

ProcessResult wine(const std::vector<std::string>& args, double timeoutSeconds);

struct ExeRun {
  bool started = false;
  bool timedOut = false;
  int exitCode = 0;    // the exact 32-bit code, read with GetExitCodeProcess
  std::string output;  // everything the runner printed
};

// Starts |exe| through the runner tool and waits at most |timeoutSeconds|.
// |commandLine| is passed byte for byte after the quoted program path.
ExeRun runExe(const std::string& arch, const std::string& exe, const std::string& commandLine,
              double timeoutSeconds);

// A console program run as a shell runs it: standard input empty, output
// and error its own (pipes the test reads, or |stdoutFile| for the output).
struct ConsoleRun {
  bool finished = false;  // it ended within the time and its exit code is known
  int exitCode = 0;       // the exact 32-bit code
  std::string out, err;   // what it wrote (out stays empty with |stdoutFile|)
};
ConsoleRun runConsole(const std::string& arch, const std::string& exe, const std::string& commandLine,
                      double timeoutSeconds, const std::vector<std::string>& environment = {},
                      const std::string& stdoutFile = "");
// The command runConsole runs: the runner with inherited streams, its
// "pid:" and "exit:" lines in |statusFile|.
std::vector<std::string> consoleCommand(const std::string& arch, const std::string& exe, const std::string& commandLine,
                                        double timeoutSeconds, const std::vector<std::string>& environment,
                                        const std::string& statusFile);
// The exact exit code in a status file the runner wrote; false without one.
bool statusExitCode(const std::string& statusFile, int& exitCode);

// Writes |configText| to <dir>/<name>.ini and builds <dir>/<name>.exe from
// the |arch| template with the native generator; "" when that failed.
// |templateName| is the template's path in the build of |arch|: the
// product's, or "tests/corvane-hooked.exe", the test build with its hooks
// (platform/test_hooks.h).
std::string configureExecutable(const std::string& arch, const std::string& dir, const std::string& name,
                                const std::string& configText, const std::string& templateName = "corvane.exe");

// What the window probe saw of one window.
struct ProbedWindow {
  bool found = false;
  std::string caption;
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::string> controls;  // "<id> <class> <text>"
  bool foreground = false;
  bool dismissed = false;
  bool minimized = false;  // the last "minimized:" line (after --minimize, what it did)
  bool layered = false;
  std::string output;                 // everything the probe printed
  // True when a control's line ("<id> <class> <text>") contains |text|.
  bool hasControlText(const std::string& text) const;
  // A message box's text (its static control without an identifier), with
  // the probe's escapes left as they are.
  std::string boxText() const;
};

// Runs the probe: |filters| such as {"--pid", "12", "--title", "Error"},
// |dismiss| one of ok, yes, no (the buttons of that name), enter, esc, close, altf4,
// or "" to leave the window.
ProbedWindow probeWindow(const std::string& arch, const std::vector<std::string>& filters, const std::string& dismiss,
                         double timeoutSeconds = 30);

// A launcher started through the runner and left running; its Windows
// process id is known as soon as it started.
class RunningExe {
 public:
  // |environment| holds "NAME=value" texts the launcher is started with
  // (TEMP and TMP included, which Wine would otherwise take from the prefix).
  // The runner kills the launcher after |timeoutSeconds|: generous, since a
  // test may keep one alive across several slow probes on a loaded machine.
  // |cwd|, when given, is the folder it starts in (a Unix path).
  RunningExe(const std::string& arch, const std::string& exe, const std::string& commandLine,
             double timeoutSeconds = 180, const std::vector<std::string>& environment = {},
             const std::string& cwd = "");
  const std::string& pid() const { return pid_; }
  // Waits for the end; the exact exit code, or nothing on a time-out.
  bool finish(int& exitCode);

 private:
  BackgroundProcess runner_;
  std::string pid_;
};

}  // namespace corvane::test
