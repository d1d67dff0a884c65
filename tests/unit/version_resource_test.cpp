// [version]: the version resource the generator writes, what show prints
// of it, and what the configuration file refuses.
#include <gtest/gtest.h>

#include "config_error.h"
#include "config_file.h"
#include "configure.h"
#include "file_system.h"
#include "paths.h"
#include "pe_image.h"
#include "version_resource.h"

namespace corvane {
namespace {

std::string parseError(const std::string& text) { return test::configError(text); }

ResourceTree resourcesOf(const Bytes& image) {
  PeImage pe(image, "image");
  return parseResourceTree(pe.resourceBytes(), pe.resourceSection().virtualAddress, "image");
}

const char kVersioned[] =
    "[settings]\nmainClass = a.B\n[version]\nFileVersion = 2.5.0.17\nProductVersion = 2.5\n"
    "ProductName = Acme Viewer\nFileDescription = Acme picture viewer \xE2\x80\x94 caf\xC3\xA9\n"
    "CompanyName = Acme Ltd.\nLegalCopyright = (c) 2026 Acme\nOriginalFilename = Viewer.exe\nInternalName = viewer\n";

TEST(VersionResource, TheTemplatesCarryCorvanesOwn) {
  for (const char* arch : {"i686", "x86_64"}) {
    SCOPED_TRACE(arch);
    std::optional<VersionInfo> info = versionOf(resourcesOf(readWholeFile(test::windowsArtefact(arch, "corvane.exe"))), "t");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->fileVersion, (std::array<uint16_t, 4>{1, 1, 0, 0}));
    EXPECT_EQ(info->strings["ProductName"], "Corvane");
    EXPECT_EQ(info->strings["FileVersion"], "1.1.0");
  }
}

TEST(VersionResource, WrittenAsConfiguredAndShownBack) {
  Bytes templateBytes = readWholeFile(test::windowsArtefact("i686", "corvane.exe"));
  Bytes built = configureExecutable(templateBytes, parseConfigFile(kVersioned, "app.ini"), "template");
  std::optional<VersionInfo> info = versionOf(resourcesOf(built), "built");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->fileVersion, (std::array<uint16_t, 4>{2, 5, 0, 17}));
  EXPECT_EQ(info->productVersion, (std::array<uint16_t, 4>{2, 5, 0, 0}));
  EXPECT_EQ(info->strings.size(), 8u);
  EXPECT_EQ(info->strings["FileDescription"], "Acme picture viewer \xE2\x80\x94 caf\xC3\xA9");

  std::string shown = describeExecutable(built, "built");
  for (const char* line : {"\n[version]\nFileVersion = 2.5.0.17\nProductVersion = 2.5\nProductName = Acme Viewer\n",
                           "\nInternalName = viewer\n"})
    EXPECT_NE(shown.find(line), std::string::npos) << line << shown;
  EXPECT_EQ(configureExecutable(templateBytes, parseConfigFile(shown, "shown.ini"), "template"), built);
}

TEST(VersionResource, OneVersionStandsInForTheOther) {
  Bytes templateBytes = readWholeFile(test::windowsArtefact("x86_64", "corvane.exe"));
  Bytes built = configureExecutable(
      templateBytes, parseConfigFile("[settings]\nmainClass = a.B\n[version]\nProductVersion = 3.1.4\n", "a.ini"), "t");
  std::optional<VersionInfo> info = versionOf(resourcesOf(built), "built");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->fileVersion, (std::array<uint16_t, 4>{3, 1, 4, 0}));
  EXPECT_EQ(info->productVersion, info->fileVersion);
}

TEST(VersionResource, RefusesWhatIsNoVersion) {
  struct Row {
    const char* text;
    const char* expected;
  } rows[] = {
      {"[settings]\nmainClass = a.B\n[version]\nFileVersion = 1.2.3.4.5\n",
       "app.ini:4: FileVersion: '1.2.3.4.5' is not a version of one to four numbers"},
      {"[settings]\nmainClass = a.B\n[version]\nProductVersion = 65536\n", "app.ini:4: ProductVersion: '65536'"},
      {"[settings]\nmainClass = a.B\n[version]\nFileVersion = 1..2\n", "app.ini:4: FileVersion: '1..2'"},
      {"[settings]\nmainClass = a.B\n[version]\nFileVersion = v1\n", "app.ini:4: FileVersion: 'v1'"},
      {"[settings]\nmainClass = a.B\n[version]\nComments = x\n", "app.ini:4: unknown key 'Comments' in [version]"},
      {"[settings]\nmainClass = a.B\n[version]\nProductName = a\nProductName = b\n",
       "app.ini:5: 'ProductName' is given twice"},
  };
  for (const Row& row : rows) {
    std::string error = parseError(row.text);
    EXPECT_NE(error.find(row.expected), std::string::npos) << row.text << "\nerror: " << error;
  }
}

TEST(VersionResource, TheTextsMustFitTheBlocksSixteenBitLengths) {
  // With ProductName alone the resource takes 254 bytes besides the text's
  // units (two bytes each, with the terminator, and two of padding after an
  // even count): 32639 units make 65532 bytes, 32640 make 65536. Units, not
  // bytes of UTF-8: U+00E9 counts one.
  const std::string fits(32639, 'x'), accented = [] {
    std::string text;
    for (int i = 0; i < 32639; ++i) text += "\xC3\xA9";
    return text;
  }();
  struct Row {
    const char* name;
    std::string lines;
    const char* error;  // the refusal's beginning, or "" when it is built
  } rows[] = {
      {"the largest text", "ProductName = " + fits + "\n", ""},
      {"the largest text, accented", "ProductName = " + accented + "\n", ""},
      {"one unit more", "ProductName = " + fits + "x\n",
       "app.ini:4: ProductName: with this text the version resource would take 65536 bytes; its blocks count their "
       "length in 16 bits, at most 65535"},
      {"texts that fit alone but not together",
       "FileDescription = " + std::string(20000, 'd') + "\nProductVersion = 1.0\nCompanyName = " +
           std::string(20000, 'c') + "\n",
       "app.ini:6: CompanyName: with this text the version resource would take "},
      {"one text longer than a block", "LegalCopyright = " + std::string(40000, 'c') + "\n",
       "app.ini:4: LegalCopyright: with this text"},
  };
  Bytes templateBytes = readWholeFile(test::windowsArtefact("x86_64", "corvane.exe"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = "[settings]\nmainClass = a.B\n[version]\n" + row.lines;
    std::string error = parseError(text);
    if (row.error[0] != '\0') {
      EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
      continue;
    }
    ASSERT_EQ(error, "");
    LauncherConfigFile config = parseConfigFile(text, "app.ini");
    Bytes built = configureExecutable(templateBytes, config, "template");
    std::optional<VersionInfo> info = versionOf(resourcesOf(built), "built");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->strings, config.version.values) << "read back whole";
  }
}

}  // namespace
}  // namespace corvane
