#include "wine_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "paths.h"

namespace corvane::test {

bool waitFor(const std::function<bool()>& condition, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

bool wineEnvironmentReady() {
  if (std::getenv("WINEPREFIX") && std::getenv("DISPLAY") && std::getenv("CORVANE_SUITE_LOG")) return true;
  // Fatal, so that the test's body does not run as well: a skip after a
  // failure no longer counts as a skip.
  [] { FAIL() << "the Wine tests run through tests/run-tests.sh (make test), which prepares Wine and a display"; }();
  return false;
}

std::string scratchForCurrentTest(const std::string& prefix) {
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '-');
  return makeScratchDirectory(prefix + "-" + name);
}

std::vector<std::string> testRuntimeEnvironment(const std::string& dir) {
  return {"CORVANE_TESTJVM_SCENARIO=" + windowsPath(dir + "/scenario.txt"),
          "CORVANE_TESTJVM_TRACE=" + windowsPath(dir + "/trace.txt")};
}

std::string tracedClassPath(const std::string& trace) {
  const std::string option = "-Djava.class.path=";
  size_t at = trace.rfind(option);
  if (at == std::string::npos) return "";
  at += option.size();
  return trace.substr(at, trace.find(" hex=", at) - at);
}

std::string windowsPath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string testRuntime(const std::string& arch, const std::string& variant) {
  std::string folder = variant == "needs-bin-dll" ? "needs-bin-dll-bin/server" : variant;
  return windowsArtefact(arch, "tests/testjvm/" + folder + "/jvm.dll");
}

std::string testTool(const std::string& arch, const std::string& name) {
  return windowsArtefact(arch, "tests/" + name + ".exe");
}

ProcessResult wine(const std::vector<std::string>& args, double timeoutSeconds) {
  std::vector<std::string> argv = {"wine"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv, timeoutSeconds);
}

namespace {
// The runner's "exit: N" line: false when there is none or it timed out.
bool parseExitLine(const std::string& out, int& exitCode, bool* timedOut = nullptr) {
  size_t at = out.find("exit: ");
  if (at == std::string::npos) return false;
  std::string code = out.substr(at + 6, out.find_first_of("\r\n", at) - at - 6);
  if (code == "timeout") {
    if (timedOut) *timedOut = true;
    return false;
  }
  exitCode = static_cast<int>(std::strtol(code.c_str(), nullptr, 10));
  return true;
}
}  // namespace

ExeRun runExe(const std::string& arch, const std::string& exe, const std::string& commandLine,
              double timeoutSeconds) {
  std::vector<std::string> args = {testTool(arch, "runexe"), "--timeout",
                                   std::to_string(static_cast<int>(timeoutSeconds * 1000))};
  if (!commandLine.empty()) {
    args.push_back("--cmdline");
    args.push_back(commandLine);
  }
  args.push_back(windowsPath(exe));
  ProcessResult result = wine(args, timeoutSeconds + 30);
  ExeRun run;
  run.output = result.out + result.err;
  run.started = result.out.find("exit: ") != std::string::npos;
  parseExitLine(result.out, run.exitCode, &run.timedOut);
  return run;
}

std::string configureExecutable(const std::string& arch, const std::string& dir, const std::string& name,
                                const std::string& configText, const std::string& templateName) {
  writeTextFile(dir + "/" + name + ".ini", configText);
  ProcessResult built = runProcess({generatorPath(), "build", dir + "/" + name + ".ini", "-o", dir + "/" + name + ".exe",
                                    "--arch", arch, "--template", windowsArtefact(arch, templateName)},
                                   60);
  EXPECT_EQ(built.exitCode, 0) << built.err;
  return built.exitCode == 0 ? dir + "/" + name + ".exe" : "";
}

std::string ProbedWindow::boxText() const {
  for (const std::string& control : controls)
    if (control.rfind("65535 Static ", 0) == 0) return control.substr(13);
  return "";
}

bool ProbedWindow::hasControlText(const std::string& text) const {
  for (const std::string& control : controls)
    if (control.find(text) != std::string::npos) return true;
  return false;
}

ProbedWindow probeWindow(const std::string& arch, const std::vector<std::string>& filters, const std::string& dismiss,
                         double timeoutSeconds) {
  std::vector<std::string> args = {testTool(arch, "probe"), "--timeout", std::to_string(static_cast<int>(timeoutSeconds * 1000))};
  args.insert(args.end(), filters.begin(), filters.end());
  if (!dismiss.empty()) {
    args.push_back("--dismiss");
    args.push_back(dismiss);
  }
  ProcessResult result = wine(args, timeoutSeconds * 2 + 30);
  ProbedWindow window;
  window.output = result.out + result.err;
  size_t at = 0;
  while (at < result.out.size()) {
    size_t end = result.out.find('\n', at);
    if (end == std::string::npos) end = result.out.size();
    std::string line = result.out.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto value = [&](const char* key) -> const char* {
      size_t length = strlen(key);
      return line.compare(0, length, key) == 0 ? line.c_str() + length : nullptr;
    };
    if (const char* v = value("caption: ")) {
      window.found = true;
      window.caption = v;
    } else if (const char* v = value("rect: ")) {
      sscanf(v, "%d %d %d %d", &window.left, &window.top, &window.width, &window.height);
    } else if (const char* v = value("control: ")) {
      window.controls.push_back(v);
    } else if (const char* v = value("foreground: ")) {
      window.foreground = std::string(v) == "yes";
    } else if (const char* v = value("dismissed: ")) {
      window.dismissed = std::string(v) == "yes";
    } else if (const char* v = value("minimized: ")) {
      window.minimized = std::string(v) == "yes";
    } else if (const char* v = value("layered: ")) {
      window.layered = std::string(v) == "yes";
    }
  }
  return window;
}

std::vector<std::string> consoleCommand(const std::string& arch, const std::string& exe, const std::string& commandLine,
                                        double timeoutSeconds, const std::vector<std::string>& environment,
                                        const std::string& statusFile) {
  std::vector<std::string> args = {"env"};
  args.insert(args.end(), environment.begin(), environment.end());
  for (const std::string& part : {std::string("wine"), testTool(arch, "runexe"), std::string("--timeout"),
                                   std::to_string(static_cast<int>(timeoutSeconds * 1000)), std::string("--inherit"),
                                   windowsPath(statusFile)})
    args.push_back(part);
  if (!commandLine.empty()) {
    args.push_back("--cmdline");
    args.push_back(commandLine);
  }
  args.push_back(windowsPath(exe));
  return args;
}

bool statusExitCode(const std::string& statusFile, int& exitCode) {
  return parseExitLine(readTextFile(statusFile), exitCode);
}

ConsoleRun runConsole(const std::string& arch, const std::string& exe, const std::string& commandLine,
                      double timeoutSeconds, const std::vector<std::string>& environment,
                      const std::string& stdoutFile) {
  std::string status = exe + ".status.txt";
  std::remove(status.c_str());
  std::vector<std::string> args = consoleCommand(arch, exe, commandLine, timeoutSeconds, environment, status);
  if (!stdoutFile.empty()) {
    // The shell opens the file as the program's standard output.
    std::vector<std::string> shell = {"sh", "-c", "exec \"$@\" >\"$0\"", stdoutFile};
    args.insert(args.begin(), shell.begin(), shell.end());
  }
  ProcessResult result = runProcess(args, timeoutSeconds + 30);
  ConsoleRun run;
  run.out = result.out;
  run.err = result.err;
  run.finished = statusExitCode(status, run.exitCode);
  return run;
}

RunningExe::RunningExe(const std::string& arch, const std::string& exe, const std::string& commandLine,
                       double timeoutSeconds, const std::vector<std::string>& environment, const std::string& cwd)
    : runner_(
          [&] {
            std::vector<std::string> args = {"env"};
            args.insert(args.end(), environment.begin(), environment.end());
            // Detached: the launcher starts as Explorer starts it, without a console.
            for (const std::string& part : {std::string("wine"), testTool(arch, "runexe"), std::string("--detached"),
                                             std::string("--timeout"), std::to_string(static_cast<int>(timeoutSeconds * 1000))})
              args.push_back(part);
            // Set again by the runner: Wine replaces TEMP and TMP of a program
            // started from Unix with the prefix's own.
            for (const std::string& variable : environment) {
              args.push_back("--env");
              args.push_back(variable);
            }
            if (!cwd.empty()) {
              args.push_back("--cwd");
              args.push_back(windowsPath(cwd));
            }
            if (!commandLine.empty()) {
              args.push_back("--cmdline");
              args.push_back(commandLine);
            }
            args.push_back(windowsPath(exe));
            return args;
          }(),
          timeoutSeconds + 30) {
  pid_ = runner_.waitForLine("pid: ", 30);
}

bool RunningExe::finish(int& exitCode) {
  ProcessResult result = runner_.wait();
  if (parseExitLine(result.out, exitCode)) return true;
  fprintf(stderr, "the launcher's runner gave no exit code; it printed:\n%s\n%s\n", result.out.c_str(),
          result.err.c_str());
  return false;
}

}  // namespace corvane::test
