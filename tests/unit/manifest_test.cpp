// The application manifest the generator writes: the UTF-8 code page added
// to the template's manifest, written in its language, shown, and rebuilt
// from what show prints.
#include <gtest/gtest.h>

#include <algorithm>

#include "configure.h"
#include "file_system.h"
#include "manifest.h"
#include "paths.h"
#include "pe_image.h"
#include "process.h"
#include "resource_tree.h"

namespace corvane {
namespace {

const std::string kCodePage =
    "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>";

std::string editError(const std::string& manifest) {
  try {
    withActiveCodePage(manifest, "UTF-8");
  } catch (const GeneratorError& error) {
    return error.what();
  }
  return "";
}

TEST(Manifest, TheCodePageGoesIntoWindowsSettings) {
  const std::string head = "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\"><trustInfo/>";
  const std::string dpi = "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>";
  struct Row {
    const char* name;
    std::string manifest, expected;
  } rows[] = {
      {"no windowsSettings yet", head + "</assembly>",
       head + "<application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings>" + kCodePage +
           "</windowsSettings></application></assembly>"},
      {"beside another setting",
       head + "<application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings>" + dpi +
           "</windowsSettings></application></assembly>",
       head + "<application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings>" + kCodePage + dpi +
           "</windowsSettings></application></assembly>"},
      {"a code page named already is replaced",
       head + "<application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings><activeCodePage>Legacy"
              "</activeCodePage></windowsSettings></application></assembly>",
       head + "<application xmlns=\"urn:schemas-microsoft-com:asm.v3\"><windowsSettings>" + kCodePage +
           "</windowsSettings></application></assembly>"},
  };
  for (const Row& row : rows) {
    std::string edited = withActiveCodePage(row.manifest, "UTF-8");
    EXPECT_EQ(edited, row.expected) << row.name;
    EXPECT_EQ(withActiveCodePage(edited, "UTF-8"), edited) << row.name << ": a second edit changes nothing";
    EXPECT_EQ(activeCodePageOf(edited), "UTF-8") << row.name;
  }
  EXPECT_EQ(activeCodePageOf(head + "</assembly>"), "");
}

TEST(Manifest, RefusesWhatItCannotEdit) {
  struct Row {
    std::string manifest;
    const char* expected;
  } rows[] = {
      {"<assembly>", "it is not an application manifest (no </assembly>)"},
      {"", "it is not an application manifest (no </assembly>)"},
      {"<assembly><application><windowsSettings xmlns:a=\"x\"></windowsSettings></application></assembly>",
       "its windowsSettings element is in a form this tool does not edit"},
      {"<assembly><activeCodePage>UTF-8</assembly>", "its activeCodePage element is not closed"},
  };
  for (const Row& row : rows) EXPECT_EQ(editError(row.manifest), row.expected) << row.manifest;
}

LanguageMap manifestOf(const Bytes& image) {
  PeImage pe(image, "image");
  ResourceTree tree = parseResourceTree(pe.resourceBytes(), pe.resourceSection().virtualAddress, "image");
  return tree.at(ResourceKey::number(kResourceManifest)).at(ResourceKey::number(1));
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class ManifestImage : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string arch = std::string(GetParam()).substr(0, std::string(GetParam()).find('/'));
    templateBytes = readWholeFile(test::windowsArtefact(arch, std::string(GetParam()).substr(arch.size() + 1)));
  }
  Bytes configure(const Bytes& image, const std::string& sections) {
    return configureExecutable(image, parseConfigFile("[settings]\nmainClass = a.B\n" + sections, "app.ini"), "t.exe");
  }
  Bytes templateBytes;
};

TEST_P(ManifestImage, Utf8IsWrittenInTheTemplatesLanguageAndShowRebuildsIt) {
  Bytes configured = configure(templateBytes, "[manifest]\nactiveCodePage = UTF-8\n");
  LanguageMap was = manifestOf(templateBytes), is = manifestOf(configured);
  ASSERT_EQ(is.size(), was.size());
  EXPECT_EQ(is.begin()->first, was.begin()->first) << "the template's language";
  EXPECT_EQ(is.begin()->second.codePage, was.begin()->second.codePage);
  EXPECT_EQ(text(is.begin()->second.bytes), withActiveCodePage(text(was.begin()->second.bytes), "UTF-8"));

  std::string shown = describeExecutable(configured, "out.exe");
  EXPECT_NE(shown.find("\n[manifest]\nactiveCodePage = UTF-8\n"), std::string::npos) << shown;
  EXPECT_EQ(configureExecutable(templateBytes, parseConfigFile(shown, "shown.ini"), "t.exe"), configured);
  EXPECT_EQ(describeExecutable(configure(templateBytes, ""), "plain.exe").find("[manifest]"), std::string::npos)
      << "the template's own manifest needs no section";

  // Built again from the configured image: an empty or absent value keeps
  // its manifest, the same value changes nothing.
  for (const char* sections : {"", "[manifest]\nactiveCodePage =\n", "[manifest]\nactiveCodePage = UTF-8\n"})
    EXPECT_EQ(manifestOf(configure(configured, sections)).begin()->second.bytes, is.begin()->second.bytes) << sections;
}

TEST_P(ManifestImage, AnExecutionLevelOrAWholeFileOfTheApplications) {
  Bytes elevated = configure(templateBytes, "[manifest]\nexecutionLevel = requireAdministrator\n");
  std::string manifest = text(manifestOf(elevated).begin()->second.bytes);
  EXPECT_NE(manifest.find("<requestedExecutionLevel level=\"requireAdministrator\"/>"), std::string::npos) << manifest;
  EXPECT_EQ(manifest.find("asInvoker"), std::string::npos);
  std::string shown = describeExecutable(elevated, "out.exe");
  EXPECT_NE(shown.find("\n[manifest]\nexecutionLevel = requireAdministrator\n"), std::string::npos) << shown;
  EXPECT_EQ(configureExecutable(templateBytes, parseConfigFile(shown, "shown.ini"), "t.exe"), elevated);

  // One folder per template: the instances run side by side.
  std::string name = std::string("manifest-file-") + GetParam();
  std::replace(name.begin(), name.end(), '/', '-');
  std::string dir = test::makeScratchDirectory(name);
  const std::string own = "<?xml version=\"1.0\"?>\n<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" "
                          "manifestVersion=\"1.0\"><!-- the application's own --></assembly>\n";
  test::writeTextFile(dir + "/app.manifest", own);
  test::writeTextFile(dir + "/not.manifest", "<html></html>");
  auto build = [&](const std::string& sections) {
    return configureExecutable(templateBytes, parseConfigFile("[settings]\nmainClass = a.B\n" + sections, dir + "/app.ini"),
                               "t.exe");
  };
  LanguageMap replaced = manifestOf(build("[manifest]\nfile = app.manifest\n"));
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(text(replaced.begin()->second.bytes), own);
  EXPECT_EQ(replaced.begin()->first, manifestOf(templateBytes).begin()->first) << "the template's language";
  struct Row {
    const char* sections;
    std::string expected;
  } rows[] = {
      {"[manifest]\nfile = not.manifest\n", dir + "/app.ini:4: file: " + dir + "/not.manifest: not an application manifest"},
      {"[manifest]\nfile = none.manifest\n", dir + "/app.ini:4: file: " + dir + "/none.manifest: "},
      {"[manifest]\nexecutionLevel = highestAvailable\nfile = app.manifest\n",
       dir + "/app.ini:4: the manifest file replaces the template's: give this in the file instead"},
  };
  for (const Row& row : rows) {
    std::string error;
    try {
      build(row.sections);
    } catch (const GeneratorError& e) {
      error = e.what();
    }
    EXPECT_EQ(error.rfind(row.expected, 0), 0u) << row.sections << "\n" << error;
  }
}

INSTANTIATE_TEST_SUITE_P(Templates, ManifestImage,
                         ::testing::Values("i686/corvane.exe", "i686/corvane-unstripped.exe", "x86_64/corvane.exe",
                                           "x86_64/corvane-unstripped.exe"));

TEST(ManifestTemplate, WithoutAManifestItIsNamed) {
  Bytes image = readWholeFile(test::windowsArtefact("i686", "corvane.exe"));
  PeImage pe(image, "t");
  ResourceTree tree = parseResourceTree(pe.resourceBytes(), pe.resourceSection().virtualAddress, "t");
  tree.erase(ResourceKey::number(kResourceManifest));
  Bytes bare = pe.withResourceSection(serializeResourceTree(tree, pe.resourceSection().virtualAddress));
  std::string error;
  try {
    configureExecutable(bare, parseConfigFile("[settings]\nmainClass = a.B\n\n[manifest]\nactiveCodePage = UTF-8\n", "app.ini"),
                        "old.exe");
  } catch (const GeneratorError& e) {
    error = e.what();
  }
  EXPECT_EQ(error, "app.ini:5: activeCodePage: the template old.exe has no application manifest (RT_MANIFEST 1)");
  EXPECT_EQ(describeExecutable(bare, "old.exe").find("[manifest]"), std::string::npos);
}

}  // namespace
}  // namespace corvane
