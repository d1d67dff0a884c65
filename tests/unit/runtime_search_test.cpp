// The runtime search against a registry and file system in memory.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_platform.h"
#include "launcher_config.h"
#include "launcher_state.h"
#include "runtime_search.h"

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
};

Search search(const char* order, const char* jvmPath = "", unsigned jniVersion = 0x10004) {
  static char orderText[64], pathText[512];
  strcpy(orderText, order);
  strcpy(pathText, jvmPath);
  launcherConfig = LauncherConfig();
  launcherConfig.jreSearchOrder = orderText;
  launcherConfig.jvmPath = pathText;
  launcherConfig.jniVersion = jniVersion;
  launcherState.javaHome[0] = '\0';
  resetRuntimeSearch();
  char result[260] = "untouched";
  bool found = findJvmLibrary(result, sizeof result);
  return {found, found ? result : ""};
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
  EXPECT_FALSE(search("a5x").found) << "characters other than 0-4 are ignored";
}

TEST_F(RuntimeSearch, ConfiguredPathsComeAsWritten) {
  fake::platform().addFile("second\\jvm.dll");
  fake::platform().addFile("jre\\bin\\client\\jvm.dll");
  Search first = search("01234", "jre\\bin\\client\\jvm.dll");
  EXPECT_TRUE(first.found);
  EXPECT_EQ(first.result, "jre\\bin\\client\\jvm.dll") << "relative, as written";
  EXPECT_STREQ(launcherState.javaHome, "");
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
    if (row.javaHome != nullptr) EXPECT_STREQ(launcherState.javaHome, row.javaHome);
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

}  // namespace
