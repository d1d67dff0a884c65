// What Windows itself reads of the version resource the generator writes:
// GetFileVersionInfoA and VerQueryValueA, as Explorer's Properties use them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "paths.h"
#include "wine_harness.h"

namespace corvane {
namespace {

class VersionWine : public test::WidthTest {
 protected:
  void SetUp() override {
    if (!test::wineEnvironmentReady()) GTEST_SKIP();
    dir = test::scratchForCurrentTest("wine-version");
  }
  std::string read(const std::string& exe) {
    test::ProcessResult shown = test::wine({test::testTool(arch(), "verinfo"), test::windowsPath(exe)}, 60);
    EXPECT_EQ(shown.exitCode, 0) << shown.out << shown.err;
    std::string out = shown.out;
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    return out;
  }
  std::string dir;
};

TEST_P(VersionWine, WindowsReadsBackEveryConfiguredField) {
  std::string exe = test::configureExecutable(arch(), dir, "Viewer", "[settings]\nmainClass = a.B\n[version]\nFileVersion = 2.5.0.17\nProductVersion = 2.5\n"
      "ProductName = Acme Viewer\nFileDescription = Acme picture viewer\nCompanyName = Acme Ltd.\n"
      "LegalCopyright = (c) 2026 Acme\nOriginalFilename = Viewer.exe\nInternalName = viewer\n");
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(read(exe),
            "fixed-file: 2.5.0.17\nfixed-product: 2.5.0.0\ntranslation: 0000 1200\nFileVersion: 2.5.0.17\n"
            "ProductVersion: 2.5\nProductName: Acme Viewer\nFileDescription: Acme picture viewer\n"
            "CompanyName: Acme Ltd.\nLegalCopyright: (c) 2026 Acme\nOriginalFilename: Viewer.exe\nInternalName: viewer\n");
}

TEST_P(VersionWine, WithoutAVersionSectionTheTemplatesStays) {
  std::string exe = test::configureExecutable(arch(), dir, "Plain", "[settings]\nmainClass = a.B\n");
  ASSERT_FALSE(exe.empty());
  std::string out = read(exe);
  EXPECT_EQ(out.rfind("fixed-file: 1.1.0.0\nfixed-product: 1.1.0.0\ntranslation: 0000 1200\n", 0), 0u) << out;
  EXPECT_NE(out.find("ProductName: Corvane\n"), std::string::npos) << out;
}

CORVANE_FOR_BOTH_WIDTHS(VersionWine);

}  // namespace
}  // namespace corvane
