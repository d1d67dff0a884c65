// The configuration file: what it accepts, what it stores, what it refuses.
#include <gtest/gtest.h>

#include "bytes.h"
#include "config/cipher_key.h"
#include "config/config_codec.h"
#include "config_error.h"
#include "config_file.h"
#include "resources/resource_ids.h"

namespace corvane {
namespace {

std::string parseError(const std::string& text) { return test::configError(text); }

TEST(ConfigFile, KeepsSpecialCharactersAndTrimsOnlyTheBlanksAround) {
  LauncherConfigFile config = parseConfigFile(
      "\xEF\xBB\xBF; comment\r\n"
      "# another comment\n"
      "[settings]\n"
      "  mainClass =  com.example.Main  \n"
      "classPath=.;lib\\;%APPHOME%\\a b.jar\n"
      "jvmOptions = -Da=b=c \"-Dpath=C:\\x y\\\" -D;x%%\n"
      "appArguments =\n"
      "allowMultipleInstances = true\n"
      "[ messages ]\n"
      "msgNoJre = 100%% sure: %s\n",
      "app.ini");
  EXPECT_EQ(config.strings.at(1072), ".;lib\\;%APPHOME%\\a b.jar");
  EXPECT_EQ(config.strings.at(1056), "-Da=b=c \"-Dpath=C:\\x y\\\" -D;x%%");
  EXPECT_EQ(config.strings.at(1200), "");
  EXPECT_EQ(config.strings.at(1376), "1");
  EXPECT_EQ(config.strings.at(1584), "100%% sure: %s");
  EXPECT_EQ(config.strings.at(1184), encodeMainClass("com.example.Main"));
  EXPECT_EQ(config.strings.count(1024), 0u) << "a field the file does not name is not written";
}

TEST(ConfigFile, NormalisesBooleansAndNumbers) {
  struct Row {
    const char* line;
    uint16_t id;
    const char* stored;
  } rows[] = {
      {"keepStartDir = 0", 1232, "0"},      {"keepStartDir = FALSE", 1232, "0"},
      {"keepStartDir = no", 1232, "0"},     {"keepStartDir = Yes", 1232, "1"},
      {"stdoutMode = 1", 1392, "1"},        {"priorityIndex = -1", 1504, "-1"},
      {"priorityIndex = +5", 1504, "5"},    {"jniVersion = 10004", 1024, "10004"},
      {"jniVersion = 0x00010004", 1024, "0x00010004"},
      {"minJavaVersion = 1.8", 1856, "1.8"},   {"maxJavaVersion = 17.0.2", 1872, "17.0.2"},
      {"minJavaVersion = 17.0.2\nmaxJavaVersion = 17", 1872, "17"},
      // The service's operation: recovery delays stored in milliseconds.
      {"serviceRecovery = restart/60s; restart/5m; none", 2064, "restart/60000ms;restart/300000ms;none"},
      {"serviceRecovery = restart/500ms;restart/1h", 2064, "restart/500ms;restart/3600000ms"},
      {"serviceRecovery = none/0s", 2064, "none"},
      {"serviceRecovery =", 2064, ""},
      {"serviceRecovery = restart/60000ms;restart/300000ms;none", 2064, "restart/60000ms;restart/300000ms;none"},
      {"serviceAccount = LocalService", 2048, "LocalService"},
      {"serviceAccount = NetworkService", 2048, "NetworkService"},
      {"serviceAccount = virtual", 2048, "virtual"},
      {"serviceAccount = .\\svc-user", 2048, ".\\svc-user"},
      {"serviceAccount = CORP\\app.runner", 2048, "CORP\\app.runner"},
      {"serviceStartType = delayed", 2096, "delayed"},
      {"serviceManualStart = 1\nserviceStartType = manual", 2096, "manual"},
      {"serviceManualStart = 0\nserviceStartType = delayed", 2096, "delayed"},
      {"serviceStopTimeout = 5000", 2112, "5000"},
      {"logRotateSize = 10000000", 2192, "10000000"},
      {"logRotateKeep = 2", 2208, "2"},
  };
  for (const Row& row : rows) {
    LauncherConfigFile config = parseConfigFile(std::string("[settings]\nmainClass=a.B\n") + row.line + "\n", "x.ini");
    EXPECT_EQ(config.strings.at(row.id), row.stored) << row.line;
  }
}

TEST(ConfigFile, RefusesBadInputNamingFileAndLine) {
  struct Row {
    std::string text;
    const char* expected;
  } rows[] = {
      {"[settings]\nmainClass = a.B\nmainclass = a.C\n", "app.ini:3: unknown key 'mainclass' in [settings]"},
      {"[settings]\nmainClass = a.B\nmsgNoJre = x\n", "app.ini:3: unknown key 'msgNoJre' in [settings]"},
      {"[messages]\nmainClass = a.B\n", "app.ini:2: unknown key 'mainClass' in [messages]"},
      {"[settings]\nmainClass = a.B\n[file]\n", "app.ini:3: unknown section [file]"},
      {"[settings]\nmainClass = a.B\n[files]\njar = x.jar\n", "app.ini:4: unknown key 'jar' in [files]"},
      {"[settings]\nmainClass = a.B\n[files]\nfile =\n", "app.ini:4: file: no path given"},
      {"[settings]\nmainClass = a." + std::string(126, 'M') + "\n[files]\nfile = x.jar\n",
       "app.ini:2: mainClass: with embedded files the main class may be at most 127 bytes"},
      {"mainClass = a.B\n", "app.ini:1: 'mainClass' stands before any section"},
      {"[settings]\nmainClass a.B\n", "app.ini:2: expected 'key = value'"},
      {"[settings\n", "app.ini:1: a section header must end with ']'"},
      {"[settings]\nmainClass = a.B\nclassPath = x\nclassPath = y\n", "app.ini:4: 'classPath' is given twice"},
      {"[settings]\nclassPath = x\n", "app.ini: mainClass is missing from [settings]"},
      {"", "app.ini: mainClass is missing from [settings]"},
      {"[settings]\nmainClass =\n", "app.ini:2: mainClass: no class name given"},
      {"[settings]\nmainClass = com..Main\n", "app.ini:2: mainClass: 'com..Main' is not a Java class name"},
      {"[settings]\nmainClass = com.example.\n", "is not a Java class name"},
      {"[settings]\nmainClass = 1st.Main\n", "is not a Java class name"},
      {"[settings]\nmainClass = com/example/Main\n", "is not a Java class name"},
      {"[settings]\nmainClass = com.class.Main\n", "is not a Java class name"},
      {"[settings]\nmainClass = Main Class\n", "is not a Java class name"},
      {"[settings]\nmainClass = caf\xC3\xA9.Main\n", "is not a Java class name"},
      {"[settings]\nmainClass = a.B\nkeepStartDir = maybe\n", "app.ini:3: keepStartDir: 'maybe' is not a boolean"},
      {"[settings]\nmainClass = a.B\nsplashSeconds = 3x\n", "app.ini:3: splashSeconds: '3x' is not a whole number"},
      {"[settings]\nmainClass = a.B\nstdoutMode = 3\n", "stdoutMode must lie between 0 and 2"},
      {"[settings]\nmainClass = a.B\npriorityIndex = 6\n", "priorityIndex must lie between -1 and 5"},
      {"[settings]\nmainClass = a.B\njniVersion = 0x\n", "app.ini:3: jniVersion: '0x' is not a hexadecimal number"},
      {"[settings]\nmainClass = a.B\njniVersion = 1.4\n", "is not a hexadecimal number"},
      {"[settings]\nmainClass = a.B\n[messages]\nmsgNoJre = %d\n", "app.ini:4: msgNoJre: a message may hold no %d"},
      {"[settings]\nmainClass = a.B\nclassPath = \xC3\x28\n", "app.ini:3: not valid UTF-8"},
      {"[settings]\nmainClass = a.B\nminJavaVersion = 17+\n", "app.ini:3: minJavaVersion: '17+' is not a Java version"},
      {"[settings]\nmainClass = a.B\nmaxJavaVersion = zulu-17\n", "app.ini:3: maxJavaVersion: 'zulu-17' is not"},
      {"[settings]\nmainClass = a.B\nminJavaVersion = 4294967313\nmaxJavaVersion = 17\n",
       "app.ini:3: minJavaVersion: '4294967313' is not a Java version"},
      {"[settings]\nmainClass = a.B\nmaxJavaVersion = 17.4294967296\n",
       "app.ini:3: maxJavaVersion: '17.4294967296' is not a Java version"},
      {"[settings]\nminJavaVersion = 18\nmainClass = a.B\nmaxJavaVersion = 17\n",
       "app.ini:4: no version is at least minJavaVersion 18 and within maxJavaVersion 17"},
      {"[settings]\nmaxJavaVersion = 17.0.2\nminJavaVersion = 17.0.3\nmainClass = a.B\n",
       "app.ini:3: no version is at least minJavaVersion 17.0.3"},
      {"[settings]\nmainClass = a.B\n[manifest]\nactiveCodePage = utf-8\n",
       "app.ini:4: activeCodePage: 'utf-8' is not accepted (use UTF-8, or leave it empty"},
      {"[settings]\nmainClass = a.B\n[manifest]\nactiveCodePage = 65001\n", "app.ini:4: activeCodePage: '65001'"},
      {"[settings]\nmainClass = a.B\n[manifest]\nactiveCodePage = UTF-8\nactiveCodePage =\n",
       "app.ini:5: 'activeCodePage' is given twice"},
      {"[settings]\nmainClass = a.B\n[manifest]\nexecutionLevel = admin\n",
       "app.ini:4: executionLevel: 'admin' is not accepted (use asInvoker or highestAvailable or requireAdministrator"},
      {"[settings]\nmainClass = a.B\n[manifest]\nuiAccess = true\n",
       "app.ini:4: unknown key 'uiAccess' in [manifest] (known: activeCodePage, executionLevel, file)"},
      {"[settings]\nmainClass = a.B\n[manifest]\nmainClass = a.C\n", "app.ini:4: unknown key 'mainClass' in [manifest]"},
      {"[settings]\nmainClass = a.B\nserviceName = My/Service\n",
       "app.ini:3: serviceName: a service name may not contain '/' or '\\'"},
      {"[settings]\nmainClass = a.B\nserviceName = My\\Service\n",
       "app.ini:3: serviceName: a service name may not contain '/' or '\\'"},
      // The service's operation.
      {"[settings]\nmainClass = a.B\nserviceAccount = LocalSystem\n",
       "app.ini:3: serviceAccount: 'LocalSystem' is not an account (use LocalService, NetworkService, virtual"},
      {"[settings]\nmainClass = a.B\nserviceAccount = localservice\n", "app.ini:3: serviceAccount: 'localservice'"},
      {"[settings]\nmainClass = a.B\nserviceAccount = user\n", "app.ini:3: serviceAccount: 'user' is not an account"},
      {"[settings]\nmainClass = a.B\nserviceAccount = \\user\n", "app.ini:3: serviceAccount: '\\user'"},
      {"[settings]\nmainClass = a.B\nserviceAccount = CORP\\\n", "app.ini:3: serviceAccount: 'CORP\\'"},
      {"[settings]\nmainClass = a.B\nserviceAccount = CORP\\a\\b\n", "app.ini:3: serviceAccount: 'CORP\\a\\b'"},
      {"[settings]\nmainClass = a.B\nserviceAccount = .\\us:er\n", "app.ini:3: serviceAccount: '.\\us:er'"},
      {"[settings]\nmainClass = a.B\nserviceRecovery = reboot/60s\n",
       "app.ini:3: serviceRecovery: 'reboot' is not a recovery action (use restart/DELAY or none"},
      {"[settings]\nmainClass = a.B\nserviceRecovery = restart/60s;\n",
       "app.ini:3: serviceRecovery: '' is not a recovery action"},
      {"[settings]\nmainClass = a.B\nserviceRecovery = restart\n",
       "app.ini:3: serviceRecovery: 'restart': restart needs a delay"},
      {"[settings]\nmainClass = a.B\nserviceRecovery = restart/60\n",
       "app.ini:3: serviceRecovery: '60' is not a delay (a whole number with ms, s, m or h"},
      {"[settings]\nmainClass = a.B\nserviceRecovery = restart/1.5m\n", "'1.5m' is not a delay"},
      {"[settings]\nmainClass = a.B\nserviceRecovery = restart/-5s\n", "'-5s' is not a delay"},
      {"[settings]\nmainClass = a.B\nserviceRecovery = restart/5d\n", "'5d' is not a delay"},
      {"[settings]\nmainClass = a.B\nserviceRecovery = restart/1194h\n", "'1194h' is not a delay"},
      {"[settings]\nmainClass = a.B\nserviceRecovery = restart/1s;restart/2s;restart/3s;none\n",
       "app.ini:3: serviceRecovery: at most 3 recovery actions"},
      {"[settings]\nmainClass = a.B\nserviceStartType = boot\n",
       "app.ini:3: serviceStartType: 'boot' is not a start type (use auto, delayed, manual or disabled)"},
      {"[settings]\nmainClass = a.B\nserviceStartType = Auto\n", "app.ini:3: serviceStartType: 'Auto'"},
      {"[settings]\nmainClass = a.B\nserviceManualStart = 1\nserviceStartType = auto\n",
       "app.ini:4: serviceManualStart = 1 contradicts serviceStartType = auto"},
      {"[settings]\nserviceStartType = disabled\nmainClass = a.B\nserviceManualStart = yes\n",
       "app.ini:4: serviceManualStart = 1 contradicts serviceStartType = disabled"},
      {"[settings]\nmainClass = a.B\nserviceStartType = manual\nserviceManualStart = 0\n",
       "app.ini:4: serviceManualStart = 0 contradicts serviceStartType = manual"},
      {"[settings]\nmainClass = a.B\nserviceStopTimeout = 0\n", "serviceStopTimeout must lie between 1 and 3600000"},
      {"[settings]\nmainClass = a.B\nserviceStopTimeout = 30s\n", "app.ini:3: serviceStopTimeout: '30s' is not a whole"},
      {"[settings]\nmainClass = a.B\nlogRotateSize = -1\n", "logRotateSize must lie between 0 and 2147483647"},
      {"[settings]\nmainClass = a.B\nlogRotateSize = 4294967296\n", "logRotateSize must lie between 0 and"},
      {"[settings]\nmainClass = a.B\nlogRotateKeep = 0\n", "logRotateKeep must lie between 1 and 999"},
  };
  for (const Row& row : rows) {
    std::string error = parseError(row.text);
    EXPECT_NE(error.find(row.expected), std::string::npos) << "input:\n" << row.text << "\nerror: " << error;
  }
}

TEST(ConfigFile, ManifestTakesTheUtf8CodePageOrNothing) {
  struct Row {
    const char* section;
    const char* value;
    int line;
  } rows[] = {{"[manifest]\nactiveCodePage = UTF-8\n", "UTF-8", 4}, {"[manifest]\nactiveCodePage =\n", "", 4},
              {"[manifest]\n", "", 0}, {"", "", 0}};
  for (const Row& row : rows) {
    LauncherConfigFile config = parseConfigFile(std::string("[settings]\nmainClass = a.B\n") + row.section, "x.ini");
    EXPECT_EQ(config.manifest.activeCodePage.value, row.value) << row.section;
    EXPECT_EQ(config.manifest.activeCodePage.line, row.line) << row.section;
  }
}

TEST(ConfigFile, RefusesControlCharactersAndTextsTooLongToStore) {
  struct Row {
    std::string line;
    const char* expected;  // "" when accepted
  } rows[] = {
      {"classPath = a\tb.jar", ""},
      {"classPath = \ta.jar\t", ""},
      {std::string("classPath = a") + '\0' + "b.jar", "app.ini:3: classPath: the value holds the control character U+0000"},
      {"jvmOptions = -Da=\x01", "app.ini:3: jvmOptions: the value holds the control character U+0001"},
      {"splashTitle = old\rnew", "app.ini:3: splashTitle: the value holds the control character U+000D"},
      {"splashTitle = \x1b[31mred", "U+001B (only tab is allowed)"},
      {"splashTitle = rub\x7fout", "U+007F"},
      {"splashTitle = next\xc2\x85line", "U+0085"},
      {"splashTitle = caf\xc3\xa9 \xe2\x80\xa8", ""},
      {"classPath = " + std::string(65535, 'c'), ""},
      {"classPath = " + std::string(65536, 'c'), "app.ini:3: classPath: the value is 65536 UTF-16 units long; at most 65535"},
      {"[files]\nfile = a\x02.jar", "app.ini:4: file: the value holds the control character U+0002"},
      {"[resources]\nicon = a\x03.ico", "app.ini:4: icon: the value holds the control character U+0003"},
  };
  for (const Row& row : rows) {
    std::string error = parseError("[settings]\nmainClass = a.B\n" + row.line + "\n");
    if (*row.expected == '\0') EXPECT_EQ(error, "") << row.line.substr(0, 40);
    else EXPECT_NE(error.find(row.expected), std::string::npos) << row.line.substr(0, 40) << "\nerror: " << error;
  }
}

TEST(ConfigFile, MainClassLengthLimitIs255Bytes) {
  std::string longest = "a." + std::string(253, 'B');
  EXPECT_EQ(parseError("[settings]\nmainClass = " + longest + "\n"), "");
  std::string error = parseError("[settings]\nmainClass = " + longest + "C\n");
  EXPECT_NE(error.find("256 bytes long; at most 255"), std::string::npos) << error;
}

TEST(ConfigFile, ServiceNameLimitIs255Characters) {
  // Characters, not bytes: each of these takes two bytes in UTF-8.
  std::string longest;
  for (int i = 0; i < 255; ++i) longest += "\xC3\xA9";
  EXPECT_EQ(parseError("[settings]\nmainClass = a.B\nserviceName = " + longest + "\n"), "");
  std::string error = parseError("[settings]\nmainClass = a.B\nserviceName = " + longest + "e\n");
  EXPECT_NE(error.find("app.ini:3: serviceName: the service name is 256 characters long; at most 255"), std::string::npos)
      << error;
}

TEST(ConfigFile, ATextHoldsAtMostOneStringTableEntry) {
  std::string longest(65535, 'a');
  EXPECT_EQ(parseError("[settings]\nmainClass = a.B\nappArguments = " + longest + "\n"), "");
  std::string error = parseError("[settings]\nmainClass = a.B\n[messages]\nmsgNoJre = " + longest + "b\n");
  EXPECT_NE(error.find("app.ini:4: msgNoJre: the value is 65536 UTF-16 units long; at most 65535"), std::string::npos)
      << error;
}

TEST(MessageFormat, AllowsOneStringConversionAndEscapedPercents) {
  struct Row {
    const char* text;
    bool accepted;
  } rows[] = {
      {"", true},        {"plain", true},     {"%s", true},       {"100%% sure %s", true}, {"%%s and %s", true},
      {"%d", false},     {"%n", false},       {"%s %s", false},   {"50%", false},          {"%x %s", false},
      {"%5s", false},    {"%S", false},
  };
  for (const Row& row : rows) EXPECT_EQ(checkMessageFormat(row.text).empty(), row.accepted) << row.text;
}

TEST(MainClassCipher, LauncherDecodesWhatTheGeneratorEncodes) {
  for (std::string name : std::vector<std::string>{"a", "com.example.Main", "org.acme.tools.VeryLongApplicationEntryPoint$Inner",
                           "a." + std::string(253, 'Z')}) {
    std::string hex = encodeMainClass(name);
    ASSERT_EQ(hex.size(), 2 * name.size());
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    EXPECT_EQ(decodeConfigField(hex.c_str()), name);
  }
}

TEST(MainClassCipher, KeyHidesTheNameButLeavesEverySeventeenthByte) {
  std::string name = "com.example.MainApplication";
  std::string hex = encodeMainClass(name);
  for (size_t j = 0; j < name.size(); ++j) {
    unsigned byte = static_cast<unsigned>(std::stoul(hex.substr(2 * j, 2), nullptr, 16));
    if (j % 17 == 16) EXPECT_EQ(byte, static_cast<unsigned char>(name[j])) << j;
    else EXPECT_EQ(byte, static_cast<unsigned char>(name[j] ^ kCipherKey[j % 17])) << j;
  }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(ConfigFile, TheSecondStartsSettingsTakeAMethodAndZeroOrOne) {
  LauncherConfigFile config = parseConfigFile(
      "[settings]\nmainClass = a.B\ninstanceActivation = 1\ninstanceHandler = com.example.App$Inner.onSecondStart\n",
      "app.ini");
  EXPECT_EQ(config.strings.at(IDS_INSTANCE_ACTIVATION), "1");
  EXPECT_EQ(config.strings.at(IDS_INSTANCE_HANDLER), "com.example.App$Inner.onSecondStart");
  EXPECT_EQ(parseConfigFile("[settings]\nmainClass = a.B\ninstanceHandler =\n", "app.ini").strings.at(IDS_INSTANCE_HANDLER),
            "");
  struct Row {
    const char* line;
    const char* expected;
  } rows[] = {
      {"instanceActivation = 2", "app.ini:3: instanceActivation: instanceActivation must lie between 0 and 1"},
      {"instanceActivation = yes", "app.ini:3: instanceActivation: 'yes' is not a whole number"},
      {"instanceHandler = onSecondStart", "app.ini:3: instanceHandler: 'onSecondStart' is not a static method"},
      {"instanceHandler = com.example.App.", "is not a static method"},
      {"instanceHandler = .onSecondStart", "is not a static method"},
      {"instanceHandler = com.example.App.new", "is not a static method"},
      {"instanceHandler = com.example.App.on-second-start", "is not a static method"},
      {"instanceHandler = com.example.App(String)", "is not a static method"},
  };
  for (const Row& row : rows) {
    std::string error = test::configError(std::string("[settings]\nmainClass = a.B\n") + row.line + "\n");
    EXPECT_NE(error.find(row.expected), std::string::npos) << row.line << "\nerror: " << error;
  }
}

TEST(ConfigFile, EnvironmentIsStoredAsItsLinesNamesComparedWithoutCase) {
  LauncherConfigFile config = parseConfigFile(
      "[settings]\nmainClass = a.B\n[environment]\nPATH = %PATH%;native\nAPP_HOME = C:\\App = here\n"
      "_JAVA_OPTIONS =\nProgramFiles(x86) = D:\\\n",
      "app.ini");
  EXPECT_EQ(config.strings.at(IDS_ENVIRONMENT),
            "PATH=%PATH%;native\nAPP_HOME=C:\\App = here\n_JAVA_OPTIONS=\nProgramFiles(x86)=D:\\\n");
  EXPECT_EQ(parseConfigFile("[settings]\nmainClass = a.B\n[environment]\n", "app.ini").strings.count(IDS_ENVIRONMENT), 0u);
  struct Row {
    std::string text;
    const char* expected;
  } rows[] = {
      {"[environment]\nPath = a\nPATH = b\n", "app.ini:5: 'PATH' is given twice (names are compared without regard to case)"},
      {"[environment]\n= value\n", "app.ini:4: a variable of [environment] needs a name"},
      {"[environment]\nMY VAR = x\n", "app.ini:4: 'MY VAR' is not a variable's name"},
      {"[environment]\n%PATH% = x\n", "is not a variable's name"},
      {"[environment]\nCAF\xC3\x89 = x\n", "is not a variable's name"},
      {"[environment]\nA = x\ty\x01\n", "app.ini:4: A: the value holds the control character U+0001"},
      {"[environment]\nA = " + std::string(40000, 'x') + "\nB = " + std::string(40000, 'x') + "\n",
       "app.ini:5: [environment] holds 80006 UTF-16 units by here; at most 65535"},
      {"environment = PATH=x\n", "app.ini:3: unknown key 'environment' in [settings]"},
  };
  for (const Row& row : rows) {
    std::string error = test::configError("[settings]\nmainClass = a.B\n" + row.text);
    EXPECT_NE(error.find(row.expected), std::string::npos) << row.text.substr(0, 80) << "\nerror: " << error;
  }
}

TEST(ConfigFile, TheDownloadPageIsAnHttpOrHttpsAddress) {
  EXPECT_EQ(parseConfigFile("[settings]\nmainClass = a.B\ndownloadUrl = https://example.com/java?v=17\n", "app.ini")
                .strings.at(IDS_DOWNLOAD_URL),
            "https://example.com/java?v=17");
  EXPECT_EQ(parseConfigFile("[settings]\nmainClass = a.B\ndownloadUrl =\n", "app.ini").strings.at(IDS_DOWNLOAD_URL), "");
  for (const char* refused : {"ftp://x", "javascript:alert(1)", "https://example.com/a b", "https://x/\"-new", "example.com"}) {
    std::string error = test::configError(std::string("[settings]\nmainClass = a.B\ndownloadUrl = ") + refused + "\n");
    EXPECT_NE(error.find(std::string("app.ini:3: downloadUrl: '") + refused + "' is not an http:// or https:// address"),
              std::string::npos)
        << refused << "\nerror: " << error;
  }
}

}  // namespace
}  // namespace corvane
