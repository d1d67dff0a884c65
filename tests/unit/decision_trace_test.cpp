// The decision trace against the in-memory platform: silent unless asked,
// and the runtime search's verdicts as a support engineer reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_fields.h"
#include "config/launcher_config.h"
#include "diagnostics/decision_trace.h"
#include "fake_platform.h"
#include "jvm/runtime_search.h"
#include "pe_fixture.h"
#include "state/launcher_state.h"

namespace {

class DecisionTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    stopDecisionTrace();
  }
  void TearDown() override { stopDecisionTrace(); }
  void start(const char* target) {
    fake::platform().environment.push_back({"CORVANE_TRACE", target});
    startDecisionTrace();
  }
};

TEST_F(DecisionTrace, WritesNothingUnlessTheVariableNamesATargetThatOpens) {
  for (const char* target : {"", "unopenable"}) {
    SCOPED_TRACE(target);
    fake::reset();
    if (target[0] != '\0') fake::platform().environment.push_back({"CORVANE_TRACE", target});
    startDecisionTrace();
    EXPECT_FALSE(decisionTraceOn());
    traceDecision("key", "value");
    EXPECT_EQ(fake::platform().trace, "");
  }
  fake::reset();
  start("C:\\trace.log");
  EXPECT_TRUE(decisionTraceOn());
  EXPECT_EQ(fake::platform().trace, "corvane: 1.1.0 C:\\app\\App.exe\n");
}

TEST_F(DecisionTrace, AValueCannotForgeALine) {
  start("stderr");
  traceDecision("argument 0", "x\nend: exit 0 (main returned)\r");
  EXPECT_NE(fake::platform().trace.find("\nargument 0: x end: exit 0 (main returned) \n"), std::string::npos)
      << fake::platform().trace;
}

TEST_F(DecisionTrace, NumbersInDecimalWithTheirSign) {
  start("stderr");
  const long rows[] = {0, 2, -1, 1234567890, -2147483647 - 1};
  for (long value : rows) traceDecisionNumber("n", value, " units");
  EXPECT_NE(fake::platform().trace.find("\nn: 0 units\nn: 2 units\nn: -1 units\nn: 1234567890 units\nn: -2147483648 units\n"),
            std::string::npos)
      << fake::platform().trace;
}

TEST_F(DecisionTrace, AReportNamesItsConfiguredMessageOrGivesItsOwnText) {
  launcherConfig = LauncherConfig();
  struct Row {
    char** field;
    const char* key;
  } rows[] = {
#define CORVANE_MESSAGE_ROW(id, key, kind) {&launcherConfig.key, #key},
      CORVANE_MESSAGE_FIELDS(CORVANE_MESSAGE_ROW)
#undef CORVANE_MESSAGE_ROW
  };
  // The same text in every message: a report is known by the field it
  // came from, not by its text.
  std::vector<std::string> texts(sizeof rows / sizeof rows[0], "Failed: %s");
  for (size_t i = 0; i < texts.size(); ++i) *rows[i].field = &texts[i][0];
  nameMessagesInTrace();
  start("stderr");
  std::string expected;
  for (const Row& row : rows) {
    traceReport(*row.field);
    expected += std::string("report: ") + row.key + "\n";
  }
  char internal[] = "Internal error RC000001";
  char sameText[] = "Failed: %s";
  traceReport(internal);
  traceReport(sameText);
  traceReport("%s");
  traceReport(nullptr);
  expected += "report: Internal error RC000001\nreport: Failed: %s\n";
  std::string trace = fake::platform().trace;
  EXPECT_EQ(trace.substr(trace.find('\n') + 1), expected);
  launcherConfig = LauncherConfig();
}

TEST_F(DecisionTrace, TheConfigurationAsTheLaunchUsesIt) {
  LauncherConfig& c = launcherConfig;
  c = LauncherConfig();
  char texts[23][16];
  char** fields[] = {&c.mainClass,      &c.jreSearchOrder, &c.jvmPath,       &c.minJavaVersion, &c.maxJavaVersion,
                     &c.jniVersionText, &c.classPath,      &c.jvmOptions,    &c.appArguments,   &c.workingDir,
                     &c.iniFileName,    &c.stdoutLogFile,  &c.stderrLogFile, &c.serviceName,
                     &c.serviceAccount, &c.serviceRecovery, &c.serviceStartType, &c.startSwitch, &c.stopSwitch,
                     &c.statusSwitch,   &c.restartSwitch,  &c.instanceHandler, &c.downloadUrl};
  for (int i = 0; i < 23; ++i) {
    snprintf(texts[i], sizeof texts[i], "t%d", i);
    *fields[i] = texts[i];
  }
  c.workDirBeforeJvm = true;
  c.allowMultipleInstances = true;
  c.stdoutMode = -1;
  c.stderrMode = 12;
  c.classDataArchive = true;
  c.serviceRecoveryReset = 86400;
  c.serviceStopTimeout = 5000;
  c.logRotateSize = 10000000;
  c.logRotateKeep = 2;
  c.instanceActivation = 1;
  start("stderr");
  traceConfiguration();
  std::string trace = fake::platform().trace;
  EXPECT_EQ(trace.substr(trace.find('\n') + 1),
            "config: mainClass = t0\nconfig: jreSearchOrder = t1\nconfig: jvmPath = t2\nconfig: minJavaVersion = t3\n"
            "config: maxJavaVersion = t4\nconfig: jniVersion = t5\nconfig: classPath = t6\nconfig: jvmOptions = t7\n"
            "config: appArguments = t8\nconfig: workingDir = t9\nconfig: iniFileName = t10\n"
            "config: stdoutLogFile = t11\nconfig: stderrLogFile = t12\nconfig: serviceName = t13\n"
            "config: serviceAccount = t14\nconfig: serviceRecovery = t15\nconfig: serviceStartType = t16\n"
            "config: startSwitch = t17\nconfig: stopSwitch = t18\nconfig: statusSwitch = t19\n"
            "config: restartSwitch = t20\nconfig: instanceHandler = t21\nconfig: downloadUrl = t22\n"
            "config: workDirBeforeJvm = 1\nconfig: keepStartDir = 0\nconfig: allowMultipleInstances = 1\n"
            "config: stdoutMode = -1\nconfig: stderrMode = 12\nconfig: removeExtractedFiles = 0\n"
            "config: classDataArchive = 1\nconfig: serviceRecoveryReset = 86400\n"
            "config: serviceStopTimeout = 5000\nconfig: logRotateSize = 10000000\nconfig: logRotateKeep = 2\n"
            "config: instanceActivation = 1\n");
  c = LauncherConfig();
}

using fake::peImage;

TEST_F(DecisionTrace, EveryCandidateOfTheSearchWithItsVerdict) {
  const unsigned own = sizeof(void*) == 8 ? 0x8664 : 0x014C, other = sizeof(void*) == 8 ? 0x014C : 0x8664;
  struct Home {
    const char* version;  // the subkey
    const char* home;
    std::string image;  // "" for no jvm.dll
  } homes[] = {
      {"11", "C:\\low", ""},         {"17", "C:\\good", peImage(own)},   {"18", "C:\\junk", "not a dll"},
      {"19", "C:\\other", peImage(other)}, {"17.0", "C:\\dup", peImage(own)}, {"30", "C:\\high", peImage(own)},
      {"hotspot", "C:\\named", peImage(own)},
      // 2^32 + 25: a part no version has, not 25.
      {"4294967321", "C:\\wrapped", peImage(own)},
  };
  fake::platform().key("Software");
  fake::platform().key("Software\\JavaSoft");
  fake::platform().key("Software\\JavaSoft\\JDK");
  for (const Home& h : homes) {
    fake::platform().key(std::string("Software\\JavaSoft\\JDK\\") + h.version).values["JavaHome"] = h.home;
    if (!h.image.empty()) fake::platform().addFile(std::string(h.home) + "\\bin\\server\\jvm.dll", h.image);
  }
  start("C:\\trace.log");
  static char order[] = "5", empty[] = "", minimum[] = "12", maximum[] = "29";
  launcherConfig = LauncherConfig();
  launcherConfig.jreSearchOrder = order;
  launcherConfig.jvmPath = empty;
  launcherConfig.minJavaVersion = minimum;
  launcherConfig.maxJavaVersion = maximum;
  resetRuntimeSearch();
  char* tooLong = nullptr;
  char* result = findJvmLibrary(&tooLong);
  ASSERT_NE(result, nullptr);
  EXPECT_STREQ(result, "C:\\good\\bin\\server\\jvm.dll");
  free(result);
  const std::string& t = fake::platform().trace;
  for (const char* line : {
           "search step: 5\n",
           "registry: HKLM\\Software\\JavaSoft\\JDK\\11 = C:\\low\ncandidate: C:\\low: outside the version bounds\n"
           "version: 11\n",
           "registry: HKLM\\Software\\JavaSoft\\JDK\\17 = C:\\good\n"
           "candidate: C:\\good\\bin\\server\\jvm.dll: taken\nversion: 17\n",
           "candidate: C:\\junk\\bin\\server\\jvm.dll: unreadable\n",
           "candidate: C:\\other\\bin\\server\\jvm.dll: wrong width\n",
           "candidate: C:\\dup\\bin\\server\\jvm.dll: a higher version is taken\nversion: 17.0\n",
           "candidate: C:\\high: outside the version bounds\nversion: 30\n",
           "candidate: C:\\named: version unknown\nversion: unknown\n",
           "candidate: C:\\wrapped: version unknown\nversion: unknown\n",
       })
    EXPECT_NE(t.find(line), std::string::npos) << line << "\n--- trace:\n" << t;
}

}  // namespace
