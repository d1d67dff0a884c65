// The runtime search against a registry and file system in memory.
#include <gtest/gtest.h>

#include <cstring>

#include "config/launcher_config.h"
#include "fake_platform.h"
#include "jvm/runtime_search.h"
#include "pe_fixture.h"
#include "state/launcher_state.h"

namespace {

const char kJre[] = "Software\\JavaSoft\\Java Runtime Environment";
const char kJdk[] = "Software\\JavaSoft\\Java Development Kit";
const char kIbmJdk[] = "Software\\IBM\\Java Development Kit";
const char kJrockitJdk[] = "Software\\JRockit\\Java Development Kit";

// A registered version: JavaHome and RuntimeLib as given ("" for none).
void registerVersion(const std::string& key, const std::string& version, const std::string& home,
                     const std::string& runtimeLib = "") {
  fake::platform().key(key);
  fake::RegistryKey& k = fake::platform().key(key + "\\" + version);
  if (!home.empty()) k.values["JavaHome"] = home;
  if (!runtimeLib.empty()) k.values["RuntimeLib"] = runtimeLib;
}

struct Search {
  bool found;
  std::string result;
  std::string tooLong;  // the candidate passed over for its length, when nothing was found
};

// launcherState.javaHome as a text, "" for none.
std::string javaHome() { return launcherState.javaHome != nullptr ? launcherState.javaHome : ""; }

Search search(const char* order, const char* jvmPath = "", unsigned jniVersion = 0x10004,
              const char* minimum = "", const char* maximum = "") {
  static std::string orderText, pathText, minimumText, maximumText;
  orderText = order;
  pathText = jvmPath;
  minimumText = minimum;
  maximumText = maximum;
  launcherConfig = LauncherConfig();
  launcherConfig.jreSearchOrder = &orderText[0];
  launcherConfig.jvmPath = &pathText[0];
  launcherConfig.jniVersion = jniVersion;
  launcherConfig.minJavaVersion = &minimumText[0];
  launcherConfig.maxJavaVersion = &maximumText[0];
  free(launcherState.javaHome);
  launcherState.javaHome = nullptr;
  resetRuntimeSearch();
  char* tooLong = nullptr;
  char* result = findJvmLibrary(&tooLong);
  Search found = {result != nullptr, result != nullptr ? result : "", tooLong != nullptr ? tooLong : ""};
  free(result);
  free(tooLong);
  return found;
}

class RuntimeSearch : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
};

TEST_F(RuntimeSearch, EmptyOrderTouchesNothing) {
  registerVersion(kJre, "1.6", "C:\\jre", "C:\\jre\\bin\\client\\jvm.dll");
  fake::platform().addFile("C:\\jre\\bin\\client\\jvm.dll");
  EXPECT_FALSE(search("").found);
  EXPECT_TRUE(fake::platform().registryReads.empty());
  EXPECT_EQ(fake::platform().fileTests, 0);
  EXPECT_FALSE(search("a7x").found) << "characters other than 0-6 are ignored";
}

TEST_F(RuntimeSearch, ConfiguredPathsComeAsWritten) {
  fake::platform().addFile("second\\jvm.dll");
  fake::platform().addFile("jre\\bin\\client\\jvm.dll");
  Search first = search("01234", "jre\\bin\\client\\jvm.dll");
  EXPECT_TRUE(first.found);
  EXPECT_EQ(first.result, "jre\\bin\\client\\jvm.dll") << "relative, as written";
  EXPECT_EQ(javaHome(), "");
  EXPECT_TRUE(fake::platform().registryReads.empty());

  Search second = search("0", "missing\\jvm.dll;;second\\jvm.dll");
  EXPECT_TRUE(second.found);
  EXPECT_EQ(second.result, "second\\jvm.dll");
  EXPECT_STREQ(launcherConfig.jvmPath, "missing\\jvm.dll") << "split in place: reads as its first entry";

  // Once step 0 has run, a JavaHome-relative candidate sees the first entry alone.
  registerVersion(kJre, "1.6", "C:\\jre");
  fake::platform().addFile("C:\\jre\\bin\\jvm.dll");
  Search third = search("01", "bin\\jvm.dll;other.dll");
  EXPECT_TRUE(third.found);
  EXPECT_EQ(third.result, "C:\\jre\\bin\\jvm.dll");
}

TEST_F(RuntimeSearch, RegistrySteps) {
  struct Row {
    const char* name;
    const char* order;
    const char* jvmPath;
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> versions;  // key, version, home, lib
    std::vector<std::string> files;
    bool found;
    const char* result;
    const char* javaHome;
  } rows[] = {
      {"RuntimeLib of a JRE", "1", "", {{kJre, "1.6", "C:\\jre6", "C:\\jre6\\bin\\client\\jvm.dll"}},
       {"C:\\jre6\\bin\\client\\jvm.dll"}, true, "C:\\jre6\\bin\\client\\jvm.dll", "C:\\jre6"},
      {"0a1: the 'a' is skipped", "0a1", "nothere.dll", {{kJre, "1.6", "C:\\jre6", "C:\\jre6\\jvm.dll"}},
       {"C:\\jre6\\jvm.dll"}, true, "C:\\jre6\\jvm.dll", "C:\\jre6"},
      {"no sub-path chosen yet", "1", "", {{kJre, "1.6", "C:\\jre6", "C:\\jre6\\missing.dll"}},
       {"C:\\jre6\\jre\\bin\\client\\jvm.dll"}, false, "", "C:\\jre6"},
      {"JavaHome plus jvmPath", "1", "bin\\server\\jvm.dll", {{kJre, "1.6", "C:\\jre6", ""}},
       {"C:\\jre6\\bin\\server\\jvm.dll"}, true, "C:\\jre6\\bin\\server\\jvm.dll", "C:\\jre6"},
      {"21 tests the jrockit sub-path for JREs", "21", "", {{kJre, "1.5", "C:\\jre5", ""}},
       {"C:\\jre5\\jre\\bin\\jrockit\\jvm.dll"}, true, "C:\\jre5\\jre\\bin\\jrockit\\jvm.dll", "C:\\jre5"},
      {"2: JDK with client", "2", "", {{kJdk, "1.6.0", "C:\\jdk6", ""}},
       {"C:\\jdk6\\jre\\bin\\client\\jvm.dll"}, true, "C:\\jdk6\\jre\\bin\\client\\jvm.dll", "C:\\jdk6"},
      {"2: JRockit JDK", "2", "", {{kJrockitJdk, "1.5", "C:\\jr", ""}},
       {"C:\\jr\\jre\\bin\\jrockit\\jvm.dll"}, true, "C:\\jr\\jre\\bin\\jrockit\\jvm.dll", "C:\\jr"},
      {"3: JDK with server", "3", "", {{kJdk, "1.6.0", "C:\\jdk6", ""}},
       {"C:\\jdk6\\jre\\bin\\server\\jvm.dll"}, true, "C:\\jdk6\\jre\\bin\\server\\jvm.dll", "C:\\jdk6"},
      {"3 does not search the IBM JDK", "3", "", {{kIbmJdk, "1.6.0", "C:\\ibm", ""}},
       {"C:\\ibm\\jre\\bin\\server\\jvm.dll"}, false, "", ""},
      {"4: IBM JDK with classic", "4", "", {{kIbmJdk, "1.4.2", "C:\\ibm", ""}},
       {"C:\\ibm\\jre\\bin\\classic\\jvm.dll"}, true, "C:\\ibm\\jre\\bin\\classic\\jvm.dll", "C:\\ibm"},
      {"JavaHome of the version examined last", "1", "",
       {{kJre, "1.5", "C:\\five", ""}, {kJre, "1.6", "C:\\six", ""}}, {}, false, "", "C:\\six"},
      {"a candidate that does not fit is not found", "3", "",
       {{kJdk, "1.6", std::string("C:\\") + std::string(240, 'd'), ""}},
       {std::string("C:\\") + std::string(240, 'd') + "\\jre\\bin\\server\\jvm.dll"}, false, "", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    for (const auto& v : row.versions) registerVersion(std::get<0>(v), std::get<1>(v), std::get<2>(v), std::get<3>(v));
    for (const std::string& file : row.files) fake::platform().addFile(file);
    Search s = search(row.order, row.jvmPath);
    EXPECT_EQ(s.found, row.found);
    EXPECT_EQ(s.result, row.result);
    if (row.javaHome != nullptr) EXPECT_EQ(javaHome(), row.javaHome);
  }
}

TEST_F(RuntimeSearch, CurrentVersionFirstThenEveryVersionInEnumerationOrder) {
  registerVersion(kJre, "1.4", "C:\\j14", "C:\\j14\\bin\\client\\jvm.dll");
  registerVersion(kJre, "1.5.0", "C:\\j15", "C:\\j15\\bin\\client\\jvm.dll");
  fake::platform().key(kJre).values["CurrentVersion"] = "1.4";
  fake::platform().addFile("C:\\j15\\bin\\client\\jvm.dll");
  Search s = search("1");
  EXPECT_TRUE(s.found);
  EXPECT_EQ(s.result, "C:\\j15\\bin\\client\\jvm.dll");
  // 1.4 was tried as CurrentVersion and again during the enumeration.
  int reads = 0;
  for (const std::string& read : fake::platform().registryReads)
    reads += read == std::string(kJre) + "\\1.4|RuntimeLib";
  EXPECT_EQ(reads, 2);
}

TEST_F(RuntimeSearch, VersionFilterIsDigitByDigit) {
  registerVersion(kJre, "1.3.1", "C:\\j131", "C:\\j131\\jvm.dll");
  registerVersion(kJre, "2.0", "C:\\j20", "C:\\j20\\jvm.dll");
  registerVersion(kJre, "1.4.2", "C:\\j142", "C:\\j142\\jvm.dll");
  registerVersion(kJre, "9", "C:\\j9", "C:\\j9\\jvm.dll");
  for (const char* lib : {"C:\\j131\\jvm.dll", "C:\\j20\\jvm.dll", "C:\\j142\\jvm.dll", "C:\\j9\\jvm.dll"})
    fake::platform().addFile(lib);
  Search s = search("1");
  EXPECT_TRUE(s.found);
  EXPECT_EQ(s.result, "C:\\j142\\jvm.dll");
  for (const std::string& read : fake::platform().registryReads) {
    EXPECT_EQ(read.find("1.3.1\\"), std::string::npos) << "a version below the minimum is not read: " << read;
    EXPECT_EQ(read.find("2.0\\"), std::string::npos) << read;
    EXPECT_EQ(read.find("\\9\\"), std::string::npos) << "shorter than three characters: " << read;
  }
}

TEST_F(RuntimeSearch, RegistryTextsThatDoNotFitAreNotFound) {
  std::string longLib = "C:\\" + std::string(300, 'x') + "\\jvm.dll";
  registerVersion(kJre, "1.6", "C:\\jre", longLib);
  fake::platform().addFile(longLib);
  EXPECT_FALSE(search("1").found);
  fake::platform().key(std::string(kJre) + "\\1.6").nonString["JavaHome"] = true;
  fake::platform().addFile("C:\\jre\\bin\\jvm.dll");
  EXPECT_FALSE(search("1", "bin\\jvm.dll").found) << "a JavaHome that is not a string is none";
}

// --- today's runtimes ---------------------------------------------------------

using fake::peImage;

const unsigned kOwnMachine = sizeof(void*) == 8 ? 0x8664 : 0x014C;
const unsigned kOtherMachine = sizeof(void*) == 8 ? 0x014C : 0x8664;

// A Java home with a jvm.dll at |relative| of |machine|'s width and, when
// |releaseVersion| is given, a release file naming it.
void installRuntime(const std::string& home, const std::string& relative = "bin\\server\\jvm.dll",
                    const std::string& releaseVersion = "", unsigned machine = kOwnMachine) {
  fake::platform().addFile(home + "\\" + relative, peImage(machine));
  if (!releaseVersion.empty())
    fake::platform().addFile(home + "\\release",
                             "IMPLEMENTOR=\"Vendor\"\nJAVA_VERSION=\"" + releaseVersion + "\"\nOS_NAME=\"Windows\"\n");
}

void registerModern(const std::string& key, const std::string& value, const std::string& home,
                    const std::string& runtimeLib = "") {
  for (size_t cut = key.find('\\'); cut != std::string::npos; cut = key.find('\\', cut + 1))
    fake::platform().key(key.substr(0, cut));
  fake::RegistryKey& k = fake::platform().key(key);
  k.values[value] = home;
  if (!runtimeLib.empty()) k.values["RuntimeLib"] = runtimeLib;
}

TEST_F(RuntimeSearch, TodaysRegistryLayoutsFromEveryVendor) {
  struct Row {
    const char* name;
    std::string key;  // the version's key, with "HKCU\\" for the user's hive
    const char* value;
    std::string home;
    const char* relative;
    const char* javaHome;
  } rows[] = {
      {"Oracle JDK", "Software\\JavaSoft\\JDK\\17.0.2", "JavaHome", "C:\\jdk17", "bin\\server\\jvm.dll", "C:\\jdk17"},
      {"Corretto 8 JRE", "Software\\JavaSoft\\JRE\\1.8.0_192", "JavaHome", "C:\\corretto8", "bin\\server\\jvm.dll",
       "C:\\corretto8"},
      {"Temurin", "Software\\Eclipse Adoptium\\JDK\\17.0.9.9\\hotspot\\MSI", "Path", "C:\\temurin\\",
       "bin\\server\\jvm.dll", "C:\\temurin"},
      {"Temurin JRE", "Software\\Eclipse Adoptium\\JRE\\21.0.1.12\\hotspot\\MSI", "Path", "C:\\tjre",
       "bin\\server\\jvm.dll", "C:\\tjre"},
      {"early Temurin", "Software\\Eclipse Foundation\\JDK\\11.0.12.7\\hotspot\\MSI", "Path", "C:\\ef",
       "bin\\server\\jvm.dll", "C:\\ef"},
      {"AdoptOpenJDK OpenJ9", "Software\\AdoptOpenJDK\\JDK\\11.0.9.11\\openj9\\MSI", "Path", "C:\\j9",
       "bin\\server\\jvm.dll", "C:\\j9"},
      {"AdoptOpenJDK 8 JDK", "Software\\AdoptOpenJDK\\JDK\\8.0.275.1\\hotspot\\MSI", "Path", "C:\\adopt8",
       "jre\\bin\\server\\jvm.dll", "C:\\adopt8"},
      {"AdoptOpenJDK JRE client", "Software\\AdoptOpenJDK\\JRE\\8.0.275.1\\hotspot\\MSI", "Path", "C:\\a8jre",
       "bin\\client\\jvm.dll", "C:\\a8jre"},
      {"Microsoft", "Software\\Microsoft\\JDK\\17.0.9.8\\hotspot\\MSI", "Path", "C:\\ms", "bin\\server\\jvm.dll",
       "C:\\ms"},
      {"Zulu", "Software\\Azul Systems\\Zulu\\zulu-17", "InstallationPath", "C:\\zulu17\\", "bin\\server\\jvm.dll",
       "C:\\zulu17"},
      {"per-user Temurin", "HKCU\\Software\\Eclipse Adoptium\\JDK\\21.0.1.12\\hotspot\\MSI", "Path", "C:\\user21",
       "bin\\server\\jvm.dll", "C:\\user21"},
      {"Java 8 JDK client", "Software\\JavaSoft\\JDK\\1.8.0_392", "JavaHome", "C:\\jdk8", "jre\\bin\\client\\jvm.dll",
       "C:\\jdk8"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    registerModern(row.key, row.value, row.home);
    std::string home = row.javaHome;
    installRuntime(home, row.relative);
    Search s = search("5");
    EXPECT_TRUE(s.found);
    EXPECT_EQ(s.result, home + "\\" + row.relative) << "no doubled separator";
    EXPECT_EQ(javaHome(), row.javaHome);
  }
}

TEST_F(RuntimeSearch, TheHighestVersionWithinTheBoundsAndOfThisWidthWins) {
  registerModern("Software\\JavaSoft\\JDK\\17.0.2", "JavaHome", "C:\\jdk17.0.2");
  installRuntime("C:\\jdk17.0.2");
  registerModern("Software\\Eclipse Adoptium\\JDK\\17.0.9.9\\hotspot\\MSI", "Path", "C:\\jdk17.0.9");
  installRuntime("C:\\jdk17.0.9");
  registerModern("Software\\JavaSoft\\JRE\\1.8.0_392", "JavaHome", "C:\\jre8");
  installRuntime("C:\\jre8");
  registerModern("HKCU\\Software\\Microsoft\\JDK\\21.0.1.12\\hotspot\\MSI", "Path", "C:\\jdk21");
  installRuntime("C:\\jdk21");
  // The highest of all is of the other width, and one more has no jvm.dll.
  registerModern("HKCU\\Software\\Azul Systems\\Zulu\\zulu-22", "InstallationPath", "C:\\zulu22");
  installRuntime("C:\\zulu22", "bin\\server\\jvm.dll", "", kOtherMachine);
  registerModern("Software\\JavaSoft\\JDK\\23", "JavaHome", "C:\\gone");
  // Named 2^32 + 22: no version at all, however the digits would wrap.
  registerModern("Software\\JavaSoft\\JDK\\4294967318", "JavaHome", "C:\\wraps");
  installRuntime("C:\\wraps");
  struct Row {
    const char* minimum;
    const char* maximum;
    const char* javaHome;  // null: nothing found
  } rows[] = {
      {"", "", "C:\\jdk21"},           {"", "17", "C:\\jdk17.0.9"},   {"", "17.0.2", "C:\\jdk17.0.2"},
      {"1.8", "1.8", "C:\\jre8"},      {"11", "20", "C:\\jdk17.0.9"}, {"17.0.3", "17", "C:\\jdk17.0.9"},
      {"24", "", nullptr},             {"", "7", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("[") + row.minimum + ", " + row.maximum + "]");
    Search s = search("5", "", 0x10004, row.minimum, row.maximum);
    EXPECT_EQ(s.found, row.javaHome != nullptr);
    if (row.javaHome == nullptr) continue;
    EXPECT_EQ(s.result, std::string(row.javaHome) + "\\bin\\server\\jvm.dll");
    EXPECT_EQ(javaHome(), row.javaHome);
  }
}

TEST_F(RuntimeSearch, TheReleaseFileGivesTheVersionAndRuntimeLibTheLibrary) {
  // Oracle registers one home under "17" and "17.0.2"; the release file knows
  // better than either name.
  registerModern("Software\\JavaSoft\\JDK\\17", "JavaHome", "C:\\jdk", "C:\\jdk\\bin\\server\\jvm.dll");
  registerModern("Software\\JavaSoft\\JDK\\17.0.2", "JavaHome", "C:\\jdk", "C:\\jdk\\bin\\server\\jvm.dll");
  installRuntime("C:\\jdk", "bin\\server\\jvm.dll", "17.0.11");
  // Named 99 in the registry, but its release file says 11.
  registerModern("Software\\Eclipse Adoptium\\JDK\\99\\hotspot\\MSI", "Path", "C:\\eleven");
  installRuntime("C:\\eleven", "bin\\server\\jvm.dll", "11.0.20");
  Search s = search("5");
  EXPECT_EQ(s.result, "C:\\jdk\\bin\\server\\jvm.dll");
  EXPECT_EQ(search("5", "", 0x10004, "", "17.0.10").result, "C:\\eleven\\bin\\server\\jvm.dll")
      << "17.0.11 from the release file is above the maximum";
  EXPECT_FALSE(search("5", "", 0x10004, "99").found) << "99 is only the name";

  // RuntimeLib is taken as the registry gives it, with the JavaHome beside it.
  fake::reset();
  registerModern("Software\\JavaSoft\\JRE\\1.8.0_192", "JavaHome", "C:\\jre8", "D:\\elsewhere\\jvm.dll");
  fake::platform().addFile("D:\\elsewhere\\jvm.dll", peImage(kOwnMachine));
  s = search("5");
  EXPECT_EQ(s.result, "D:\\elsewhere\\jvm.dll");
  EXPECT_EQ(javaHome(), "C:\\jre8");
  // Where the library it names is missing, the home's own layout serves.
  fake::platform().files.clear();
  installRuntime("C:\\jre8", "bin\\client\\jvm.dll");
  EXPECT_EQ(search("5").result, "C:\\jre8\\bin\\client\\jvm.dll");
}

TEST_F(RuntimeSearch, ImagesThatAreNoRuntimeOfThisWidthArePassedOver) {
  struct Row {
    const char* name;
    std::string content;
  } rows[] = {
      {"other width", peImage(kOtherMachine)}, {"not a PE image", "not really a dll"},
      {"cut short", peImage(kOwnMachine).substr(0, 0x42)}, {"no PE signature", "MZ" + std::string(0x60, '\0')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    registerModern("Software\\JavaSoft\\JDK\\17", "JavaHome", "C:\\jdk");
    fake::platform().addFile("C:\\jdk\\bin\\server\\jvm.dll", row.content);
    EXPECT_FALSE(search("5").found);
  }
}

TEST_F(RuntimeSearch, JavaHomeVariable) {
  struct Row {
    const char* name;
    const char* relative;
    const char* release;  // "" for no release file
    const char* minimum;
    bool found;
  } rows[] = {
      {"9+ layout", "bin\\server\\jvm.dll", "", "", true},
      {"Java 8 JDK layout", "jre\\bin\\server\\jvm.dll", "", "", true},
      {"bounds with a release file", "bin\\server\\jvm.dll", "17.0.2", "17", true},
      {"bounds, below the minimum", "bin\\server\\jvm.dll", "11.0.2", "17", false},
      {"bounds without a release file", "bin\\server\\jvm.dll", "", "17", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::platform().environment.push_back({"JAVA_HOME", "C:\\Program Files\\Java\\jdk\\"});
    installRuntime("C:\\Program Files\\Java\\jdk", row.relative, row.release);
    Search s = search("6", "", 0x10004, row.minimum);
    EXPECT_EQ(s.found, row.found);
    if (!row.found) continue;
    EXPECT_EQ(s.result, std::string("C:\\Program Files\\Java\\jdk\\") + row.relative);
    EXPECT_EQ(javaHome(), "C:\\Program Files\\Java\\jdk");
  }
  fake::reset();
  fake::platform().environment.push_back({"JAVA_HOME", "C:\\jdk32"});
  installRuntime("C:\\jdk32", "bin\\server\\jvm.dll", "", kOtherMachine);
  EXPECT_FALSE(search("6").found) << "the other width";
}

// |count| CJK characters: in the fake's code page, UTF-8, three bytes and
// one UTF-16 unit each.
std::string cjk(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\xE6\xBC\xA2";
  return text;
}

TEST_F(RuntimeSearch, PathsAreMeasuredInUtf16UnitsNotInBytes) {
  struct Row {
    const char* name;
    int characters;  // of the home's last folder
    bool fits;       // the library's path has fewer than 260 units
  } sizes[] = {{"over 300 bytes, 124 units", 100, true}, {"over 260 units", 239, false}};
  struct Step {
    const char* name;
    const char* order;
  } steps[] = {{"jvmPath", "0"}, {"a JDK key", "3"}, {"today's key", "5"}, {"JAVA_HOME", "6"}};
  for (const Row& size : sizes) {
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(size.name) + ", " + step.name);
      fake::reset();
      std::string home = "C:\\j\\" + cjk(size.characters);
      std::string relative = std::string(step.order) == "3" ? "jre\\bin\\server\\jvm.dll" : "bin\\server\\jvm.dll";
      std::string library = home + "\\" + relative;
      installRuntime(home, relative);
      std::string jvmPath = std::string(step.order) == "0" ? library : "";
      if (std::string(step.order) == "3") registerVersion(kJdk, "1.6", home);
      if (std::string(step.order) == "5") registerModern("Software\\JavaSoft\\JDK\\17", "JavaHome", home);
      if (std::string(step.order) == "6") fake::platform().environment.push_back({"JAVA_HOME", home});
      Search s = search(step.order, jvmPath.c_str());
      EXPECT_EQ(s.found, size.fits);
      EXPECT_EQ(s.result, size.fits ? library : "");
      // Not "no Java": the runtime may be there, at a path no file call takes.
      EXPECT_EQ(s.tooLong, size.fits ? "" : library);
      if (size.fits && jvmPath.empty()) EXPECT_EQ(javaHome(), home);
    }
  }
}

TEST_F(RuntimeSearch, TheFirstStepThatFindsARuntimeWins) {
  registerVersion(kJre, "1.6", "C:\\jre6", "C:\\jre6\\bin\\client\\jvm.dll");
  fake::platform().addFile("C:\\jre6\\bin\\client\\jvm.dll");
  registerModern("Software\\JavaSoft\\JDK\\21", "JavaHome", "C:\\jdk21");
  installRuntime("C:\\jdk21");
  fake::platform().environment.push_back({"JAVA_HOME", "C:\\jdk21"});
  EXPECT_EQ(search("15").result, "C:\\jre6\\bin\\client\\jvm.dll");
  EXPECT_EQ(search("51").result, "C:\\jdk21\\bin\\server\\jvm.dll");
  EXPECT_EQ(search("65").result, "C:\\jdk21\\bin\\server\\jvm.dll");
  // The bounds are for '5' and '6' alone: '1' keeps its digit filter.
  EXPECT_EQ(search("15", "", 0x10004, "17").result, "C:\\jre6\\bin\\client\\jvm.dll");
  EXPECT_FALSE(search("5", "", 0x10004, "", "8").found);
}

}  // namespace
