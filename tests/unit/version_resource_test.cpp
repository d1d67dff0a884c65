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

}  // namespace
}  // namespace corvane
