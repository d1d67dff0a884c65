// Loading the configuration: conversions, whole texts from the string table,
// the priority and the INI override, against a stand-in string table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "config/config_codec.h"
#include "config/launcher_config.h"
#include "diagnostics/message_format.h"
#include "fake_platform.h"
#include "process.h"
#include "resources/resource_ids.h"
#include "startup/load_configuration.h"
#include "state/launcher_state.h"

#include "../../generator/config_file.h"

namespace {

TEST(ConfigValues, Conversions) {
  struct BooleanRow {
    const char* text;
    bool value;
  } booleans[] = {{"0", false}, {"00", false}, {"0abc", false}, {"1", true}, {"false", true}, {" 0", true}, {"", true}};
  for (const BooleanRow& row : booleans) EXPECT_EQ(configBoolean(row.text), row.value) << "[" << row.text << "]";

  struct IntegerRow {
    const char* text;
    int value;
  } integers[] = {{"", 0}, {"3", 3}, {"3abc", 3}, {" -1", -1}, {"+6", 6}, {"x", 0}};
  for (const IntegerRow& row : integers) EXPECT_EQ(configInteger(row.text), row.value) << "[" << row.text << "]";

  struct HexRow {
    const char* text;
    unsigned value;
  } hex[] = {{"0x00010004", 0x10004}, {"00010004", 0x10004}, {"10004", 0x10004}, {"", 0}, {"zz", 0}, {"0X1f", 0x1F}};
  for (const HexRow& row : hex) EXPECT_EQ(configHexadecimal(row.text), row.value) << "[" << row.text << "]";
}

TEST(DecodeConfigField, HexDigitsAndBounds) {
  EXPECT_EQ(hexDigitValue('0'), 0);
  EXPECT_EQ(hexDigitValue('9'), 9);
  EXPECT_EQ(hexDigitValue('A'), 10);
  EXPECT_EQ(hexDigitValue('F'), 15);
  EXPECT_GT(hexDigitValue('a'), 15) << "lower case is not a digit of the stored form";

  EXPECT_STREQ(decodeConfigField(""), "");
  std::string name = "com.example.Main";
  std::string hex = corvane::encodeMainClass(name);
  EXPECT_EQ(decodeConfigField((hex + "4").c_str()), name) << "a lone last digit is ignored";

  // More than 510 digits: only the first 255 bytes, still terminated.
  std::string longName(300, 'Q');
  std::string decoded = decodeConfigField(corvane::encodeMainClass(longName).c_str());
  EXPECT_EQ(decoded, std::string(255, 'Q'));
}

class LoadConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    launcherConfig = LauncherConfig();
    dir = corvane::test::makeScratchDirectory(std::string("load-config-") +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  void TearDown() override { std::filesystem::current_path(previous); }
  std::map<unsigned, std::string>& strings() { return fake::platform().strings; }
  // A command line of |arguments| as the launch sequence tokenizes it, the
  // reserved slot first.
  void load(std::vector<std::string> arguments = {}) {
    std::vector<char*> entries = {nullptr};
    for (std::string& argument : arguments) entries.push_back(argument.data());
    TokenList commandLine = {static_cast<int>(entries.size()), entries.data()};
    loadConfiguration(commandLine);
  }
  std::string dir;
  std::filesystem::path previous;
};

TEST_F(LoadConfigurationTest, ReadsTheWholeTextSizedFromItsCodePageForm) {
  const std::string cjk = "\xE6\xBC\xA2\xE5\xAD\x97";  // two characters, six bytes
  std::string acrossTheOldBuffer = "x";
  for (int i = 0; i < 171; ++i) acrossTheOldBuffer += cjk;
  struct Row {
    const char* name;
    std::string text;  // stored, and expected back whole
  } rows[] = {
      {"ASCII one short of the old first buffer", std::string(1022, 'k')},
      {"ASCII the old loop read twice", std::string(1023, 'k')},
      {"ASCII beyond any fixed buffer", std::string(5000, 'k')},
      {"eight CJK characters: 24 bytes from 8 units", cjk + cjk + cjk + cjk},
      // LoadStringA into 1024 bytes stops at a whole character, 1021 bytes,
      // and a count short of the buffer looked like a complete text.
      {"a CJK text across 1024 bytes", acrossTheOldBuffer},
      {"outside the BMP: two units, four bytes", "\xF0\x9D\x84\x9E"},
  };
  for (const Row& row : rows) {
    fake::reset();
    strings()[1200] = row.text;
    char* loaded = loadConfigString(nullptr, 1200);
    EXPECT_EQ(std::string(loaded), row.text) << row.name;
    // Asked once for the size, then converted once into exactly that.
    EXPECT_EQ(fake::platform().ansiConversionSizes, (std::vector<int>{0, static_cast<int>(row.text.size())})) << row.name;
    free(loaded);
  }
}

TEST_F(LoadConfigurationTest, ATextTheCodePageRefusesReadsAsEmpty) {
  strings()[1200] = "text";
  fake::platform().refuseAnsiConversion = true;
  char* loaded = loadConfigString(nullptr, 1200);
  EXPECT_STREQ(loaded, "");
  free(loaded);
}

TEST_F(LoadConfigurationTest, NullWordReadsAsEmptyButNotItsNearMisses) {
  struct Row {
    const char* stored;
    const char* loaded;
  } rows[] = {{"<null>", ""}, {"<NULL>", "<NULL>"}, {"<null> ", "<null> "}, {" <null>", " <null>"}, {"", ""}};
  for (const Row& row : rows) {
    strings()[1040] = row.stored;
    char* loaded = loadConfigString(nullptr, 1040);
    EXPECT_STREQ(loaded, row.loaded) << "[" << row.stored << "]";
    free(loaded);
  }
  char* absent = loadConfigString(nullptr, 4000);
  EXPECT_STREQ(absent, "");
  free(absent);
}

TEST_F(LoadConfigurationTest, FillsEveryFieldAndConverts) {
  strings()[IDS_MAIN_CLASS] = corvane::encodeMainClass("com.example.app.Main");
  strings()[IDS_JNI_VERSION] = "0x00010004";
  strings()[IDS_CLASS_PATH] = ".;lib";
  strings()[IDS_WORK_DIR_BEFORE_JVM] = "0";
  strings()[IDS_ALLOW_MULTIPLE_INSTANCES] = "1";
  strings()[IDS_SPLASH_SECONDS] = "3";
  strings()[IDS_STDOUT_MODE] = "1";
  strings()[IDS_MSG_NO_JRE] = "no java";
  strings()[IDS_MSG_SERVICE_STOP_TIMEOUT] = "timeout %s";
  load();
  const LauncherConfig& c = launcherConfig;
  EXPECT_STREQ(c.mainClass, "com/example/app/Main");
  EXPECT_EQ(std::string(c.mainClassEncoded), corvane::encodeMainClass("com.example.app.Main"));
  EXPECT_EQ(c.jniVersion, 0x10004u);
  EXPECT_STREQ(c.classPath, ".;lib");
  EXPECT_STREQ(c.jvmPath, "");
  EXPECT_FALSE(c.workDirBeforeJvm);
  EXPECT_TRUE(c.allowMultipleInstances);
  EXPECT_TRUE(c.keepStartDir) << "an absent boolean reads as true";
  EXPECT_FALSE(c.classDataArchive) << "but an absent classDataArchive is off";
  EXPECT_EQ(c.splashSeconds, 3);
  EXPECT_EQ(c.stdoutMode, 1);
  EXPECT_EQ(c.stderrMode, 0);
  EXPECT_STREQ(c.msgNoJre, "no java");
  EXPECT_STREQ(c.msgServiceStopTimeout, "timeout %s");
  EXPECT_STREQ(c.msgAlreadyRunning, "");
  EXPECT_EQ(fake::platform().archiveExtractions, 1);
}

TEST_F(LoadConfigurationTest, PriorityIndexSelectsAClassOrLeavesItAlone) {
  struct Row {
    const char* stored;
    std::vector<unsigned long> applied;
  } rows[] = {{"", {0x100}},  {"0", {0x100}}, {"1", {0x80}},  {"2", {0x8000}}, {"3", {0x20}}, {"3abc", {0x20}},
              {"4", {0x4000}}, {"5", {0x40}},  {"-1", {}},     {"6", {}}};
  for (const Row& row : rows) {
    fake::reset();
    strings()[IDS_PRIORITY_INDEX] = row.stored;
    load();
    EXPECT_EQ(fake::platform().priorityClasses, row.applied) << "[" << row.stored << "]";
  }
}

TEST_F(LoadConfigurationTest, IniFileOverridesOptionsAndArguments) {
  std::string iniPath = dir + "\\app.ini";
  // Longer than the first buffer the value is read into: taken whole.
  const std::string longOptions = "-Dlong=" + std::string(3000, 'v');
  struct Row {
    const char* name;
    bool fileExists;
    std::map<std::string, std::map<std::string, std::string>> contents;
    const char* jvmOptions;
    const char* appArguments;
  } rows[] = {
      {"both keys", true, {{"Application Configuration", {{"JvmOptions", "-Xmx1g"}, {"AppOptions", "x y"}}}}, "-Xmx1g", "x y"},
      {"one key", true, {{"Application Configuration", {{"AppOptions", "z"}}}}, "-Xmx64m", "z"},
      {"empty value", true, {{"Application Configuration", {{"JvmOptions", ""}}}}, "-Xmx64m", "args"},
      {"other section", true, {{"Other", {{"JvmOptions", "-Xmx1g"}}}}, "-Xmx64m", "args"},
      {"file missing", false, {{"Application Configuration", {{"JvmOptions", "-Xmx1g"}}}}, "-Xmx64m", "args"},
      {"long value", true, {{"Application Configuration", {{"JvmOptions", longOptions}}}}, longOptions.c_str(), "args"},
  };
  for (const Row& row : rows) {
    fake::reset();
    std::filesystem::remove(dir + "/app.ini");
    if (row.fileExists) fake::platform().addFile("app.ini");
    fake::platform().iniFiles[iniPath] = row.contents;
    strings()[IDS_INI_FILE_NAME] = "app.ini";
    strings()[IDS_JVM_OPTIONS] = "-Xmx64m";
    strings()[IDS_APP_ARGUMENTS] = "args";
    load();
    EXPECT_STREQ(launcherConfig.jvmOptions, row.jvmOptions) << row.name;
    EXPECT_STREQ(launcherConfig.appArguments, row.appArguments) << row.name;
    EXPECT_EQ(fake::platform().archiveExtractions, 1) << row.name << ": the archive is extracted in every case";
  }
}

TEST_F(LoadConfigurationTest, TheServiceManagersStartIsKnownBeforeTheExtraction) {
  struct Row {
    const char* name;
    const char* serviceName;
    const char* installSwitch;
    std::vector<std::string> arguments;
    bool serviceMode;
  } rows[] = {
      {"the mode switch alone", "Svc", "-install", {"-service"}, true},
      {"without a service name", "", "-install", {"-service"}, false},
      {"the mode switch and one more argument", "Svc", "-install", {"-service", "x"}, false},
      {"the mode switch in another letter case", "Svc", "-install", {"-SERVICE"}, false},
      {"the install switch", "Svc", "-install", {"-install"}, false},
      {"a mode switch that is the install switch too", "Svc", "-service", {"-service"}, false},
      {"no arguments", "Svc", "-install", {}, false},
  };
  for (const Row& row : rows) {
    fake::reset();
    launcherState.runningAsService = false;
    strings()[IDS_SERVICE_NAME] = row.serviceName;
    strings()[IDS_INSTALL_SWITCH] = row.installSwitch;
    strings()[IDS_SERVICE_MODE_SWITCH] = "-service";
    load(row.arguments);
    EXPECT_EQ(fake::platform().archiveExtractions, 1) << row.name;
    EXPECT_EQ(fake::platform().serviceModeAtExtraction, row.serviceMode) << row.name;
  }
  launcherState.runningAsService = false;
}

TEST(MessageFormat, FillsOnlyTheStringConversion) {
  struct Row {
    const char* format;
    const char* argument;
    const char* expected;
  } rows[] = {
      {"Error accessing file/directory: %s", "C:\\100%\\x", "Error accessing file/directory: C:\\100%\\x"},
      {"100%% sure", nullptr, "100% sure"},
      {"%d items %s", "x", "%d items x"},
      {"%n%s%n", "a", "%na%n"},
      {"%", nullptr, "%"},
      {"%s", nullptr, ""},
      {"%s and %s", "a", "a and a"},
      {"no conversion", "ignored", "no conversion"},
  };
  for (const Row& row : rows) {
    char out[64];
    size_t length = formatMessageText(out, sizeof out, row.format, row.argument);
    EXPECT_STREQ(out, row.expected) << row.format;
    EXPECT_EQ(length, strlen(row.expected));
  }
  char small[8];
  EXPECT_EQ(formatMessageText(small, sizeof small, "%s!", "abcdefghij"), 7u);
  EXPECT_STREQ(small, "abcdefg") << "cut, never written past the end";

  // The reports' own buffer is sized for the whole text.
  const std::string path(20000, 'p');
  char* whole = formatMessage("Error accessing file/directory: %s (100%%)", path.c_str());
  EXPECT_EQ(std::string(whole), "Error accessing file/directory: " + path + " (100%)");
  free(whole);
}

}  // namespace
