// The executables corvane-config writes: settings read back, headers that a
// loader accepts, and everything the generator did not touch left as it was.
#include <gtest/gtest.h>

#include <map>

#include "configure.h"
#include "file_system.h"
#include "paths.h"
#include "pe_image.h"
#include "resource_tree.h"
#include "sample_config.h"
#include "string_table.h"

namespace corvane {
namespace {

using test::windowsArtefact;

// Raw header reads kept apart from the generator's own PeImage, so that a
// wrong offset there cannot agree with itself here.
struct RawHeaders {
  explicit RawHeaders(const Bytes& image) : image(image) {
    pe = readU32(image, 0x3C);
    sections = readU16(image, pe + 6);
    optional = pe + 24;
    bool is64 = readU16(image, optional) == 0x20B;
    table = optional + readU16(image, pe + 20);
    directories = optional + (is64 ? 112 : 96);
    directoryCount = readU32(image, optional + (is64 ? 108 : 92));
  }
  uint32_t optionalField(uint32_t offset) const { return readU32(image, optional + offset); }
  uint32_t sectionField(int index, uint32_t offset) const { return readU32(image, table + index * 40 + offset); }
  std::string sectionName(int index) const {
    return std::string(reinterpret_cast<const char*>(&image[table + index * 40]),
                       strnlen(reinterpret_cast<const char*>(&image[table + index * 40]), 8));
  }
  Bytes sectionBytes(int index) const {
    uint32_t at = sectionField(index, 20), size = std::min(sectionField(index, 16), sectionField(index, 8));
    return Bytes(image.begin() + at, image.begin() + at + size);
  }
  const Bytes& image;
  uint32_t pe, optional, table, directories, directoryCount;
  int sections;
};

const char* const kTemplates[] = {"i686/corvane.exe", "i686/corvane-unstripped.exe", "i686/corvane-console.exe",
                                  "x86_64/corvane.exe", "x86_64/corvane-unstripped.exe", "x86_64/corvane-console.exe"};

class ConfiguredImage : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    std::string arch = std::string(GetParam()).substr(0, std::string(GetParam()).find('/'));
    std::string name = std::string(GetParam()).substr(arch.size() + 1);
    templateBytes = readWholeFile(windowsArtefact(arch, name));
    config = parseConfigFile(test::configText(test::sampleFields()), "sample.ini");
    configured = configureExecutable(templateBytes, config, GetParam());
  }
  Bytes templateBytes, configured;
  LauncherConfigFile config;
};

TEST_P(ConfiguredImage, ShowGivesBackEveryField) {
  std::string shown = describeExecutable(configured, "out.exe");
  std::map<std::string, std::string> values;
  size_t at = 0;
  while (at < shown.size()) {
    size_t end = shown.find('\n', at);
    std::string line = shown.substr(at, end - at);
    at = end + 1;
    size_t equals = line.find(" = ");
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 3);
    else if (line.find(" =") == line.size() - 2 && line.size() > 2) values[line.substr(0, line.size() - 2)] = "";
  }
  for (const test::SampleField& f : test::sampleFields())
    if (!f.field->isSection()) EXPECT_EQ(values[f.field->key], f.value) << f.field->key;
  // [environment] as its own lines.
  EXPECT_EQ(values["SAMPLE_PATH"], "%PATH%;x ;=\"\\");
  EXPECT_EQ(values.count("SAMPLE_REMOVED"), 1u);
  EXPECT_EQ(values["SAMPLE_REMOVED"], "");
  // What show prints is itself a configuration that builds the same image.
  EXPECT_EQ(configureExecutable(templateBytes, parseConfigFile(shown, "shown.ini"), GetParam()), configured);
}

TEST_P(ConfiguredImage, HeadersDescribeALoadableImage) {
  RawHeaders h(configured);
  uint32_t sectionAlignment = h.optionalField(32), fileAlignment = h.optionalField(36);
  uint32_t expectedVirtual = alignUp(h.optionalField(60), sectionAlignment);
  for (int i = 0; i < h.sections; ++i) {
    uint32_t va = h.sectionField(i, 12), vs = h.sectionField(i, 8), raw = h.sectionField(i, 16), ptr = h.sectionField(i, 20);
    EXPECT_EQ(va, expectedVirtual) << "section " << h.sectionName(i) << " does not follow its predecessor";
    EXPECT_EQ(raw % fileAlignment, 0u) << h.sectionName(i);
    EXPECT_EQ(ptr % fileAlignment, 0u) << h.sectionName(i);
    if (raw) EXPECT_LE(ptr + raw, configured.size()) << h.sectionName(i);
    if (i > 0 && raw && h.sectionField(i - 1, 16)) EXPECT_GE(ptr, h.sectionField(i - 1, 20) + h.sectionField(i - 1, 16));
    expectedVirtual = va + alignUp(vs ? vs : raw, sectionAlignment);
  }
  EXPECT_EQ(h.optionalField(56), expectedVirtual) << "SizeOfImage";
  for (uint32_t d = 0; d < h.directoryCount; ++d) {
    uint32_t rva = readU32(configured, h.directories + 8 * d), size = readU32(configured, h.directories + 8 * d + 4);
    if (rva == 0 || d == 4) continue;  // the certificate table holds a file offset
    bool inside = false;
    for (int i = 0; i < h.sections; ++i) {
      uint32_t va = h.sectionField(i, 12), vs = h.sectionField(i, 8);
      inside = inside || (rva >= va && rva + size <= va + vs);
    }
    EXPECT_TRUE(inside) << "data directory " << d << " at " << std::hex << rva;
  }
  uint32_t checksumOffset = h.optional + 64;
  EXPECT_EQ(readU32(configured, checksumOffset), computePeChecksum(configured, checksumOffset));
  EXPECT_NE(readU32(configured, checksumOffset), 0u);
}

TEST_P(ConfiguredImage, LeavesWhatItDidNotConfigureByteForByte) {
  RawHeaders before(templateBytes), after(configured);
  ASSERT_EQ(before.sections, after.sections);
  bool sawResources = false;
  for (int i = 0; i < before.sections; ++i) {
    ASSERT_EQ(before.sectionName(i), after.sectionName(i));
    if (before.sectionName(i) == ".rsrc") {
      sawResources = true;
      continue;
    }
    EXPECT_EQ(before.sectionBytes(i), after.sectionBytes(i)) << "section " << before.sectionName(i);
  }
  EXPECT_TRUE(sawResources);

  // The symbol table and its strings, where the template has them, follow
  // the sections unchanged.
  uint32_t symbolsBefore = readU32(templateBytes, before.pe + 12), symbolsAfter = readU32(configured, after.pe + 12);
  if (symbolsBefore != 0) {
    ASSERT_NE(symbolsAfter, 0u);
    EXPECT_TRUE(std::equal(templateBytes.begin() + symbolsBefore, templateBytes.end(), configured.begin() + symbolsAfter,
                           configured.end()));
  }

  PeImage templateImage(templateBytes, "template"), configuredImage(configured, "configured");
  ResourceTree was = parseResourceTree(templateImage.resourceBytes(), templateImage.resourceSection().virtualAddress, "t");
  ResourceTree is = parseResourceTree(configuredImage.resourceBytes(), configuredImage.resourceSection().virtualAddress, "c");
  for (const auto& type : was) {
    if (!type.first.named && type.first.id == kResourceString) continue;
    ASSERT_TRUE(is.count(type.first));
    for (const auto& name : type.second)
      for (const auto& language : name.second) {
        const ResourceData& now = is.at(type.first).at(name.first).at(language.first);
        EXPECT_EQ(now.bytes, language.second.bytes) << "resource type " << type.first.id << " name " << name.first.id;
        EXPECT_EQ(now.codePage, language.second.codePage);
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Templates, ConfiguredImage, ::testing::ValuesIn(kTemplates));

TEST(Template, CarriesItsDefaults) {
  for (const char* arch : {"i686", "x86_64"}) {
    Bytes image = readWholeFile(windowsArtefact(arch, "corvane.exe"));
    PeImage pe(image, arch);
    EXPECT_EQ(pe.is64(), std::string(arch) == "x86_64");
    ResourceTree tree = parseResourceTree(pe.resourceBytes(), pe.resourceSection().virtualAddress, arch);
    struct Row {
      uint16_t id;
      std::u16string text;
    } rows[] = {{1024, u"0x00010004"}, {1104, u"01234"}, {1120, u"-install"}, {1136, u"-uninstall"},
                {1152, u"-startlauncherinservicemode"}, {1168, u"."}, {1248, u"1"},
                {1376, u"0"}, {1392, u"2"}, {1408, u"2"}, {1424, u"stdout.log"}, {1440, u"stderr.log"},
                {1472, u"0"}, {1488, u"0"}, {1504, u"3"},
                {1536, u"An instance of this program is already running."},
                {1840, u"The %s service has timed out during a stop request and will be terminated."}};
    for (const Row& row : rows)
      EXPECT_EQ(readTableString(tree, row.id, arch).value_or(u"<absent>"), row.text) << arch << " " << row.id;
    // Empty by default, stored or absent alike: both read as empty.
    for (uint16_t id : {1040, 1056, 1072, 1184, 1200, 1216, 1264, 1280, 1296, 1312, 1520, 1856, 1872})
      EXPECT_EQ(readTableString(tree, id, arch).value_or(u""), u"") << arch << " " << id;
    const LanguageMap& archive = tree.at(ResourceKey::number(kResourceRcData)).at(ResourceKey::number(16000));
    EXPECT_EQ(archive.begin()->second.bytes, Bytes{0}) << "no embedded files: a single zero byte";
  }
}

TEST(Template, ReconfiguringAConfiguredImageReplacesItsSettings) {
  Bytes image = readWholeFile(windowsArtefact("i686", "corvane-unstripped.exe"));
  Bytes once = configureExecutable(image, parseConfigFile("[settings]\nmainClass = a.First\nclassPath = " +
                                                              std::string(3000, 'c') + "\n", "1.ini"), "t");
  Bytes twice = configureExecutable(once, parseConfigFile("[settings]\nmainClass = a.Second\n", "2.ini"), "t");
  std::string shown = describeExecutable(twice, "twice");
  EXPECT_NE(shown.find("mainClass = a.Second\n"), std::string::npos);
  EXPECT_NE(shown.find("classPath = " + std::string(3000, 'c') + "\n"), std::string::npos);
  EXPECT_LT(twice.size(), once.size() + 512) << "no growth beyond the new text";
}

}  // namespace
}  // namespace corvane
