// Today's runtimes under Wine: the registry layouts vendors write now, in
// both views of HKEY_LOCAL_MACHINE and in HKEY_CURRENT_USER, with real DLLs
// of both widths (copies of the test runtime), the version bounds, and
// JAVA_HOME; through the launcher's real search (searchdemo) and through
// configured executables that load what they found.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "paths.h"
#include "wine_harness.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Below HKLM\Software and HKCU\Software; never all of "Microsoft".
const char* const kVendorKeys[] = {"JavaSoft", "Eclipse Adoptium", "Eclipse Foundation", "AdoptOpenJDK",
                                   "Microsoft\\JDK", "Azul Systems"};

std::string otherWidth(const std::string& arch) { return arch == "i686" ? "x86_64" : "i686"; }
std::string viewOf(const std::string& arch) { return arch == "i686" ? "/reg:32" : "/reg:64"; }

std::map<std::string, std::string> parseKeyValues(const std::string& out) {
  std::map<std::string, std::string> values;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(": ");
    if (colon != std::string::npos) values[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return values;
}

// One registry value to write: |hive| "HKLM" or "HKCU", |view| "/reg:32",
// "/reg:64" or "" for HKCU.
struct RegistryValue {
  std::string hive, key, name, data, view;
};

class ModernRuntimeWine : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
    dir = test::scratchForCurrentTest("wine-modern");
    clearRegistry();
  }
  void TearDown() override {
    if (!dir.empty()) clearRegistry();
  }
  void clearRegistry() {
    for (const char* vendor : kVendorKeys) {
      for (const char* view : {"/reg:32", "/reg:64"})
        test::wine({"reg", "delete", std::string("HKLM\\Software\\") + vendor, "/f", view}, 60);
      test::wine({"reg", "delete", std::string("HKCU\\Software\\") + vendor, "/f"}, 60);
    }
  }
  // Writes |values| with one `reg import` per view: far quicker than a
  // `reg add` each.
  void writeRegistry(const std::vector<RegistryValue>& values) {
    std::map<std::string, std::string> files;  // view -> .reg text
    for (const RegistryValue& v : values) {
      std::string data;
      for (char c : v.data) data += c == '\\' ? std::string("\\\\") : std::string(1, c);
      std::string hive = v.hive == "HKLM" ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
      files[v.view] += "[" + hive + "\\" + v.key + "]\r\n\"" + v.name + "\"=\"" + data + "\"\r\n\r\n";
    }
    int n = 0;
    for (const auto& file : files) {
      std::string path = dir + "/fixture" + std::to_string(n++) + ".reg";
      test::writeTextFile(path, "Windows Registry Editor Version 5.00\r\n\r\n" + file.second);
      std::vector<std::string> args = {"reg", "import", test::windowsPath(path)};
      if (!file.first.empty()) args.push_back(file.first);
      test::ProcessResult imported = test::wine(args, 60);
      ASSERT_EQ(imported.exitCode, 0) << imported.out << imported.err;
    }
  }
  // A Java home below the scratch folder whose |relative| jvm.dll is the
  // test runtime of |dllArch|, with a release file when |release| is given.
  std::string makeHome(const std::string& name, const std::string& relative, const std::string& dllArch,
                       const std::string& release = "") {
    std::string unixRelative = relative;
    for (char& c : unixRelative)
      if (c == '\\') c = '/';
    fs::path dll = fs::path(dir) / name / unixRelative;
    fs::create_directories(dll.parent_path());
    fs::copy_file(test::testRuntime(dllArch), dll, fs::copy_options::overwrite_existing);
    if (!release.empty())
      test::writeTextFile(dir + "/" + name + "/release",
                          "IMPLEMENTOR=\"Test\"\nJAVA_VERSION=\"" + release + "\"\nOS_ARCH=\"x86\"\n");
    return test::windowsPath(dir + "/" + name);
  }
  std::map<std::string, std::string> runSearch(const std::vector<std::string>& options,
                                               const std::vector<std::string>& environment = {}) {
    std::vector<std::string> args = {"env"};
    args.insert(args.end(), environment.begin(), environment.end());
    args.push_back("wine");
    args.push_back(test::testTool(arch(), "searchdemo"));
    args.insert(args.end(), options.begin(), options.end());
    test::ProcessResult result = test::runProcess(args, 60, dir);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return parseKeyValues(result.out);
  }
  // A configured executable that prints the Java home it was given.
  std::string configure(const std::string& settings) {
    fs::create_directories(dir + "/app");
    test::writeTextFile(dir + "/scenario.txt", "main-class Main\n");
    return test::configureExecutable(arch(), dir + "/app", "App", "[settings]\nmainClass = Main\njvmOptions = \"-Dhome=%JAVA_HOME%\"\n" + settings);
  }
  std::string dir;
};

struct Layout {
  const char* name;
  const char* hive;
  std::string versionKey;  // below Software, with %V% for the version
  const char* value;       // the value that names the Java home
  const char* relative;    // where the jvm.dll lies below the home
  const char* versionName;  // the subkey's name, %V% standing for the number
};

// Every vendor layout, each at a version of its own so that the bounds can
// pick it out of the others.
const Layout kLayouts[] = {
    {"Oracle JDK", "HKLM", "JavaSoft\\JDK\\%V%", "JavaHome", "bin\\server\\jvm.dll", "%V%.0.2"},
    {"Corretto 8 JRE", "HKLM", "JavaSoft\\JRE\\%V%", "JavaHome", "bin\\server\\jvm.dll", "1.%V%.0_392"},
    {"Temurin", "HKLM", "Eclipse Adoptium\\JDK\\%V%\\hotspot\\MSI", "Path", "bin\\server\\jvm.dll", "%V%.0.9.9"},
    {"Temurin JRE", "HKLM", "Eclipse Adoptium\\JRE\\%V%\\hotspot\\MSI", "Path", "bin\\client\\jvm.dll", "%V%.0.1.12"},
    {"early Temurin", "HKLM", "Eclipse Foundation\\JDK\\%V%\\hotspot\\MSI", "Path", "bin\\server\\jvm.dll",
     "%V%.0.12.7"},
    {"AdoptOpenJDK", "HKLM", "AdoptOpenJDK\\JDK\\%V%\\hotspot\\MSI", "Path", "jre\\bin\\server\\jvm.dll", "%V%.0.275.1"},
    {"AdoptOpenJDK OpenJ9", "HKLM", "AdoptOpenJDK\\JRE\\%V%\\openj9\\MSI", "Path", "bin\\server\\jvm.dll", "%V%.0.9.11"},
    {"Microsoft", "HKLM", "Microsoft\\JDK\\%V%\\hotspot\\MSI", "Path", "bin\\server\\jvm.dll", "%V%.0.9.8"},
    {"Zulu", "HKLM", "Azul Systems\\Zulu\\%V%", "InstallationPath", "bin\\server\\jvm.dll", "zulu-%V%"},
    {"per-user Oracle JRE", "HKCU", "JavaSoft\\JRE\\%V%", "JavaHome", "jre\\bin\\client\\jvm.dll", "%V%"},
    {"per-user Temurin", "HKCU", "Eclipse Adoptium\\JDK\\%V%\\hotspot\\MSI", "Path", "bin\\server\\jvm.dll",
     "%V%.0.1.12"},
    {"per-user Zulu", "HKCU", "Azul Systems\\Zulu\\%V%", "InstallationPath", "bin\\server\\jvm.dll", "zulu-%V%"},
};

std::string withVersion(std::string text, const std::string& number) {
  size_t at;
  while ((at = text.find("%V%")) != std::string::npos) text.replace(at, 3, number);
  return text;
}

TEST_P(ModernRuntimeWine, EveryLayoutIsFoundByTheLauncherOfItsWidthOnly) {
  // Layout i is installed twice: version 40+2i with an i686 jvm.dll and
  // 41+2i with an x86_64 one, in both views of HKLM (or once in HKCU). A
  // bound of exactly one version then asks for one runtime.
  std::vector<RegistryValue> values;
  struct Installed {
    const Layout* layout;
    std::string number, dllArch, home, library;
  };
  std::vector<Installed> installed;
  int i = 0;
  for (const Layout& layout : kLayouts) {
    for (const std::string& dllArch : {std::string("i686"), std::string("x86_64")}) {
      std::string number = std::to_string(40 + 2 * i + (dllArch == "x86_64"));
      std::string home = makeHome("home" + number, layout.relative, dllArch);
      // A Java home ending with a backslash, as some installers write it.
      std::string written = i % 2 ? home + "\\" : home;
      std::string key = "Software\\" + withVersion(layout.versionKey, withVersion(layout.versionName, number));
      if (std::string(layout.hive) == "HKCU") {
        values.push_back({"HKCU", key, layout.value, written, ""});
      } else {
        for (const char* view : {"/reg:32", "/reg:64"}) values.push_back({"HKLM", key, layout.value, written, view});
      }
      installed.push_back({&layout, number, dllArch, home, home + "\\" + layout.relative});
    }
    ++i;
  }
  writeRegistry(values);
  for (const Installed& runtime : installed) {
    SCOPED_TRACE(std::string(runtime.layout->name) + ", a " + runtime.dllArch + " runtime");
    std::map<std::string, std::string> found = runSearch({"--order", "5", "--min", runtime.number, "--max", runtime.number});
    if (runtime.dllArch == arch()) {
      EXPECT_EQ(found["found"], "yes");
      EXPECT_EQ(found["result"], runtime.library) << "no doubled separator";
      EXPECT_EQ(found["javaHome"], runtime.home);
    } else {
      EXPECT_EQ(found["found"], "no") << "a runtime of the other width: " << found["result"];
    }
  }
  // Without bounds the highest of this width: the last per-user Zulu.
  std::map<std::string, std::string> highest = runSearch({"--order", "5"});
  EXPECT_EQ(highest["javaHome"], installed[installed.size() - (arch() == "i686" ? 2 : 1)].home);
}

TEST_P(ModernRuntimeWine, HklmIsReadInTheLaunchersOwnViewOnly) {
  // The right width in the wrong view is not seen; the same in HKCU is.
  std::string wrongView = makeHome("wrong-view", "bin\\server\\jvm.dll", arch());
  std::string ownView = makeHome("own-view", "bin\\server\\jvm.dll", arch());
  const std::string otherView = viewOf(otherWidth(arch()));
  writeRegistry({{"HKLM", "Software\\JavaSoft\\JDK\\21.0.1", "JavaHome", wrongView, otherView},
                 {"HKLM", "Software\\JavaSoft\\JDK\\17.0.2", "JavaHome", ownView, viewOf(arch())}});
  EXPECT_EQ(runSearch({"--order", "5"})["javaHome"], ownView);
  writeRegistry({{"HKCU", "Software\\JavaSoft\\JDK\\21.0.1", "JavaHome", wrongView, ""}});
  EXPECT_EQ(runSearch({"--order", "5"})["javaHome"], wrongView);
}

TEST_P(ModernRuntimeWine, TheHighestWithinTheBoundsIsStartedAndNoneIsReported) {
  std::string jdk1702 = makeHome("jdk-17.0.2", "bin\\server\\jvm.dll", arch(), "17.0.2");
  std::string jdk1709 = makeHome("jdk-17.0.9", "bin\\server\\jvm.dll", arch(), "17.0.9");
  std::string jdk21 = makeHome("jdk-21", "bin\\server\\jvm.dll", arch(), "21.0.1");
  std::string jdk8 = makeHome("jdk-8", "jre\\bin\\server\\jvm.dll", arch(), "1.8.0_392");
  std::string other = makeHome("jdk-25-other-width", "bin\\server\\jvm.dll", otherWidth(arch()), "25");
  // The registry's names say less than the release files (or mislead).
  writeRegistry({{"HKLM", "Software\\JavaSoft\\JDK\\17", "JavaHome", jdk1702, viewOf(arch())},
                 {"HKLM", "Software\\Eclipse Adoptium\\JDK\\17\\hotspot\\MSI", "Path", jdk1709, viewOf(arch())},
                 {"HKCU", "Software\\Microsoft\\JDK\\21\\hotspot\\MSI", "Path", jdk21, ""},
                 {"HKLM", "Software\\JavaSoft\\JDK\\1.8", "JavaHome", jdk8, viewOf(arch())},
                 {"HKCU", "Software\\Azul Systems\\Zulu\\zulu-25", "InstallationPath", other, ""}});
  struct Row {
    const char* bounds;
    std::string javaHome;  // "" when none may be found
  } rows[] = {
      {"", jdk21},
      {"maxJavaVersion = 17\n", jdk1709},
      {"minJavaVersion = 17.0.2\nmaxJavaVersion = 17.0.2\n", jdk1702},
      {"maxJavaVersion = 1.8\n", jdk8},
      {"minJavaVersion = 22\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bounds);
    fs::remove(dir + "/trace.txt");
    std::string exe = configure("jreSearchOrder = 5\n" + std::string(row.bounds));
    ASSERT_FALSE(exe.empty());
    test::RunningExe launcher(arch(), exe, "", 180, test::testRuntimeEnvironment(dir));
    if (row.javaHome.empty()) {
      test::ProbedWindow box = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Error"}, "ok");
      EXPECT_TRUE(box.hasControlText("Unable to locate suitable Java Runtime Environment on this machine."))
          << box.output;
    }
    int code = 0;
    ASSERT_TRUE(launcher.finish(code));
    EXPECT_EQ(code, row.javaHome.empty() ? -1 : 0);
    if (row.javaHome.empty()) continue;
    std::string trace = test::readTextFile(dir + "/trace.txt");
    EXPECT_NE(trace.find("-Dhome=" + row.javaHome + " "), std::string::npos) << trace;
    EXPECT_NE(trace.find("main return"), std::string::npos) << trace;
  }
}

TEST_P(ModernRuntimeWine, JavaHomeNamesTheRuntimeInEitherLayout) {
  struct Row {
    const char* name;
    const char* relative;
    const char* release;  // "" for none
    const char* bounds;
    bool found;
  } rows[] = {
      {"9 and later", "bin\\server\\jvm.dll", "", "", true},
      {"a Java 8 JDK", "jre\\bin\\client\\jvm.dll", "", "", true},
      {"bounds met by the release file", "bin\\server\\jvm.dll", "1.8.0_392", "minJavaVersion = 1.8\n", true},
      {"bounds without a release file", "bin\\server\\jvm.dll", "", "minJavaVersion = 1.8\n", false},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string home = makeHome("java-home-" + std::to_string(n++), row.relative, arch(), row.release);
    fs::remove(dir + "/trace.txt");
    std::string exe = configure("jreSearchOrder = 6\n" + std::string(row.bounds));
    std::vector<std::string> environment = test::testRuntimeEnvironment(dir);
    environment.push_back("JAVA_HOME=" + home + "\\");
    test::RunningExe launcher(arch(), exe, "", 180, environment);
    if (!row.found) {
      test::ProbedWindow box = test::probeWindow(arch(), {"--pid", launcher.pid(), "--title", "Error"}, "ok");
      EXPECT_TRUE(box.hasControlText("Unable to locate suitable Java Runtime")) << box.output;
    }
    int code = 0;
    ASSERT_TRUE(launcher.finish(code));
    EXPECT_EQ(code, row.found ? 0 : -1);
    if (row.found)
      EXPECT_NE(test::readTextFile(dir + "/trace.txt").find("-Dhome=" + home + " "), std::string::npos);
  }
  // The other width in JAVA_HOME is passed over.
  std::string other = makeHome("java-home-other", "bin\\server\\jvm.dll", otherWidth(arch()));
  EXPECT_EQ(runSearch({"--order", "6"}, {"JAVA_HOME=" + other})["found"], "no");
}

TEST_P(ModernRuntimeWine, EarlierConfigurationsFindWhatTheyFoundBefore) {
  // The same old-style entries, first alone, then beside today's keys: the
  // steps 0 to 4 give the same runtime and Java home either way.
  std::string jre6 = makeHome("jre6", "bin\\client\\jvm.dll", arch());
  std::string jdk7 = makeHome("jdk7", "jre\\bin\\server\\jvm.dll", arch());
  std::string today = makeHome("today", "bin\\server\\jvm.dll", arch(), "21.0.1");
  const std::string view = viewOf(arch());
  std::vector<RegistryValue> old = {
      {"HKLM", "Software\\JavaSoft\\Java Runtime Environment\\1.6", "RuntimeLib", jre6 + "\\bin\\client\\jvm.dll", view},
      {"HKLM", "Software\\JavaSoft\\Java Runtime Environment\\1.6", "JavaHome", jre6, view},
      {"HKLM", "Software\\JavaSoft\\Java Development Kit\\1.7", "JavaHome", jdk7, view}};
  std::vector<std::vector<std::string>> configurations = {
      {"--order", "01234"}, {"--order", "3"}, {"--order", "01234", "--jvm-path", "missing.dll"}};
  writeRegistry(old);
  std::vector<std::map<std::string, std::string>> before;
  for (const auto& options : configurations) before.push_back(runSearch(options));
  writeRegistry({{"HKLM", "Software\\JavaSoft\\JDK\\21", "JavaHome", today, view},
                 {"HKLM", "Software\\Eclipse Adoptium\\JDK\\21\\hotspot\\MSI", "Path", today, view},
                 {"HKCU", "Software\\JavaSoft\\JDK\\21", "JavaHome", today, ""}});
  for (size_t i = 0; i < configurations.size(); ++i) {
    std::map<std::string, std::string> after = runSearch(configurations[i]);
    EXPECT_EQ(before[i]["found"], "yes") << i;
    EXPECT_EQ(after["result"], before[i]["result"]) << i;
    EXPECT_EQ(after["javaHome"], before[i]["javaHome"]) << i;
  }
  EXPECT_EQ(before[0]["result"], jre6 + "\\bin\\client\\jvm.dll");
  EXPECT_EQ(before[1]["result"], jdk7 + "\\jre\\bin\\server\\jvm.dll");
}

CORVANE_FOR_BOTH_WIDTHS(ModernRuntimeWine);

}  // namespace
}  // namespace corvane
