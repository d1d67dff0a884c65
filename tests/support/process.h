// Running a child process from a test, always with a time limit.
#pragma once

#include <string>
#include <vector>

namespace corvane::test {

struct ProcessResult {
  int exitCode = -1;     // the child's exit status; -1 when it did not exit normally
  bool timedOut = false;  // killed (with its process group) at the time limit
  std::string out;       // standard output
  std::string err;       // standard error
};

// Runs |argv| (argv[0] searched in PATH) with standard input from /dev/null,
// in |workingDirectory| when not empty. The child and anything it started in
// its process group are killed when |timeoutSeconds| pass.
ProcessResult runProcess(const std::vector<std::string>& argv, double timeoutSeconds,
                         const std::string& workingDirectory = "");

// A child left running while the test does something else; stopped (and
// killed at the latest at its time limit) by wait(). One never waited for is
// killed at its end, and what it had done is told on standard error.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::vector<std::string>& argv, double timeoutSeconds);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  // Reads standard output until a line starting with |prefix| arrives and
  // returns the rest of it; "" when the process ends or |seconds| pass first.
  std::string waitForLine(const std::string& prefix, double seconds);
  ProcessResult wait();

 private:
  // On standard error: whether it ran |when| (status as waitpid gives it),
  // and the newest of what it wrote.
  void report(const std::string& when, bool running, int status) const;
  std::string name_;
  int pid_ = -1;
  int outFd_ = -1, errFd_ = -1;
  double deadline_ = 0;
  ProcessResult result_;
  bool finished_ = false;
};

// Creates a fresh empty directory for one test below the build tree's
// scratch area and returns its path.
std::string makeScratchDirectory(const std::string& name);
void writeTextFile(const std::string& path, const std::string& text);
std::string readTextFile(const std::string& path);
bool fileExists(const std::string& path);

}  // namespace corvane::test
