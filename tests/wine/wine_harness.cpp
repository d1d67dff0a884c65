#include "wine_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "paths.h"

namespace corvane::test {

bool wineEnvironmentReady() {
  if (std::getenv("WINEPREFIX") && std::getenv("DISPLAY") && std::getenv("CORVANE_SUITE_LOG")) return true;
  ADD_FAILURE() << "the Wine tests run through tests/run-tests.sh (make test), which prepares Wine and a display";
  return false;
}

std::string windowsPath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

std::string testTool(const std::string& arch, const std::string& name) {
  return windowsArtefact(arch, "tests/" + name + ".exe");
}

ProcessResult wine(const std::vector<std::string>& args, double timeoutSeconds) {
  std::vector<std::string> argv = {"wine"};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProcess(argv, timeoutSeconds);
}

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
  size_t at = result.out.find("exit: ");
  if (at == std::string::npos) return run;
  run.started = true;
  std::string code = result.out.substr(at + 6, result.out.find_first_of("\r\n", at) - at - 6);
  if (code == "timeout") run.timedOut = true;
  else run.exitCode = static_cast<int>(std::strtol(code.c_str(), nullptr, 10));
  return run;
}

}  // namespace corvane::test
