#include "service_support.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "paths.h"

namespace corvane::test {

namespace fs = std::filesystem;

std::string regValue(const std::string& out, const std::string& name) {
  size_t at = out.find("    " + name + "    ");
  if (at == std::string::npos) return "";
  size_t end = out.find('\n', at);
  std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t type = line.find("REG_");
  size_t value = line.find("    ", type);
  return value == std::string::npos ? "" : line.substr(value + 4);
}

long scField(const std::string& out, const std::string& key) {
  size_t at = out.find(key);
  if (at == std::string::npos) return -1;
  at = out.find(':', at);
  if (at == std::string::npos) return -1;
  return std::strtol(out.c_str() + at + 1, nullptr, 0);
}

void ServiceTest::SetUp() {
  if (!wineEnvironmentReady()) GTEST_SKIP();
  dir = scratchForCurrentTest("wine-service");
  // Names differ by test and width; a test may choose its own.
  std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  service = "Cv" + name.substr(0, name.find('/')).substr(0, 18) + arch();
  suiteLogStart = readTextFile(std::getenv("CORVANE_SUITE_LOG")).size();
  fs::create_directories(dir + "/runtime");
  fs::copy_file(testRuntime(arch()), dir + "/runtime/jvm.dll");
}

void ServiceTest::TearDown() {
  if (IsSkipped()) return;
  wine({"sc", "stop", service}, 60);
  wine({"sc", "delete", service}, 60);
}

std::string ServiceTest::configure(const std::string& settings, const std::string& scenario, bool hooked) {
  writeTextFile(dir + "/runtime/testjvm-scenario.txt", "main-class com/example/Service\n" + scenario);
  std::string config = "[settings]\nmainClass = com.example.Service\njreSearchOrder = 0\nserviceName = " + service +
                       "\njvmPath = " + windowsPath(dir + "/runtime/jvm.dll") + "\n" + settings;
  return configureExecutable(arch(), dir, "Service", config, hooked ? "tests/corvane-hooked.exe" : "corvane.exe");
}

void ServiceTest::writeHooks(const std::string& lines) { writeTextFile(dir + "/corvane-hooks.txt", lines); }

std::string ServiceTest::runWithBox(const std::string& exe, const std::string& commandLine, const char* caption,
                                    int exitCode) {
  RunningExe launcher(arch(), exe, commandLine, 180);
  ProbedWindow box = probeWindow(arch(), {"--pid", launcher.pid(), "--title", caption}, "ok");
  int code = 12345;
  EXPECT_TRUE(launcher.finish(code));
  EXPECT_EQ(code, exitCode) << commandLine;
  EXPECT_TRUE(box.found) << box.output;
  return box.boxText();
}

std::string ServiceTest::query() { return wine({"sc", "query", service}, 60).out; }

std::string ServiceTest::events() { return readTextFile(std::getenv("CORVANE_SUITE_LOG")).substr(suiteLogStart); }

std::string ServiceTest::serviceTrace() { return readTextFile(dir + "/runtime/testjvm-trace.txt"); }

std::string ServiceTest::entry() { return wine({"reg", "query", kServicesKey + service}, 60).out; }

bool ServiceTest::serviceExists() { return wine({"reg", "query", kServicesKey + service}, 60).exitCode == 0; }

bool ServiceTest::eventSourceExists() { return wine({"reg", "query", kEventSourcesKey + service}, 60).exitCode == 0; }

}  // namespace corvane::test
