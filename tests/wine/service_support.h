// What the service suites share: reading the output of reg and sc, and a
// fixture that builds a service executable of its width, drives it and
// removes its service afterwards.
#pragma once

#include <functional>
#include <string>

#include "wine_harness.h"

namespace corvane::test {

// The value of |name| in reg's output ("NAME  TYPE  VALUE"), or "".
std::string regValue(const std::string& out, const std::string& name);

// The number after "KEY :" in sc's output, or -1.
long scField(const std::string& out, const std::string& key);

const char kServicesKey[] = "HKLM\\System\\CurrentControlSet\\Services\\";
const char kEventSourcesKey[] = "HKLM\\System\\CurrentControlSet\\Services\\EventLog\\Application\\";

// A service of the running width in a scratch folder of its own, with the
// test runtime beside it (a service does not get the test's environment, so
// the runtime finds its scenario there). The service is stopped and deleted
// when the test ends.
class ServiceTest : public WidthTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes the runtime's scenario and builds <dir>/Service.exe with
  // |settings|, from the product's template, or with |hooked| from the test
  // build with its hooks (platform/test_hooks.h); "" when that failed.
  std::string configure(const std::string& settings, const std::string& scenario, bool hooked = false);
  // The lines of corvane-hooks.txt beside the executable.
  void writeHooks(const std::string& lines);
  // Runs |exe| with |commandLine|, dismisses the box captioned |caption| it
  // shows and returns the box's text; the exit code must be |exitCode|.
  std::string runWithBox(const std::string& exe, const std::string& commandLine, const char* caption, int exitCode);
  std::string query();
  // The service's registry entry, as reg shows it.
  std::string entry();
  // The service's events since the test began, as Wine's eventlog channel
  // shows them.
  std::string events();
  std::string serviceTrace();
  bool serviceExists();
  bool eventSourceExists();

  std::string dir, service;
  size_t suiteLogStart = 0;
};

}  // namespace corvane::test
