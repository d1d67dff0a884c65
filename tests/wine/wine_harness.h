// Running Windows programs under the suite's Wine prefix.
#pragma once

#include <string>
#include <vector>

#include "process.h"

namespace corvane::test {

// Fails the current test unless the suite's Wine environment (prefix,
// display, wineserver) was set up by tests/run-tests.sh.
bool wineEnvironmentReady();

// Z:\... as a Windows program sees |unixPath|.
std::string windowsPath(const std::string& unixPath);

// A test tool of the given build: build/<arch>/tests/<name>.exe.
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

}  // namespace corvane::test
