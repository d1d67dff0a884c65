// The launcher's system seams over POSIX, so its hosting code runs natively
// against OpenJDK: real files, dlopen for the runtime, a capture buffer and
// a record of every report.
#pragma once

#include <string>
#include <vector>

namespace native {

struct Report {
  std::string kind;     // "error", "reason", "info", "details"
  std::string message;
  std::string details;  // what a failure report showed as captured output
};

std::vector<Report>& reports();
// Everything the output hook appended and nobody took yet.
std::string capturedOutput();

// A fresh launcher configuration: search order "0" with jvmPath naming the
// real libjvm.so, the class path of the compiled fixtures, streams untouched.
void configureLauncher(const std::string& mainClass, const std::string& jvmOptions = "",
                       const std::string& classPath = "");

// The folder platformSpecialFolder gives for every CSIDL (the user's local
// application data); empty, the default: none.
void setSpecialFolder(const std::string& path);

// Keeps how this process was started (from /proc/self/cmdline, the loader
// and its options included), |argc| being the program's own count: the
// launcher's copies are started the same way.
void rememberInvocation(int argc);

}  // namespace native
