// The launcher's own resources as they are compiled into the template: the
// error dialog's layout, read from its DLGTEMPLATE bytes, and the manifest.
#include <gtest/gtest.h>

#include "file_system.h"
#include "paths.h"
#include "pe_image.h"
#include "resource_tree.h"

namespace corvane {
namespace {

const uint32_t kChild = 0x40000000, kVisible = 0x10000000, kTabStop = 0x00010000, kGroup = 0x00020000;

struct DialogItem {
  uint32_t style;
  int16_t x, y, cx, cy;
  uint16_t id;
  uint16_t classAtom;
  std::u16string text;
};

struct Reader {
  const Bytes& data;
  size_t at = 0;
  uint16_t u16() {
    uint16_t v = readU16(data, at);
    at += 2;
    return v;
  }
  uint32_t u32() {
    uint32_t v = readU32(data, at);
    at += 4;
    return v;
  }
  std::u16string text() {
    std::u16string s;
    for (uint16_t c = u16(); c != 0; c = u16()) s.push_back(static_cast<char16_t>(c));
    return s;
  }
  // A name or ordinal: 0xFFFF and a number, or a text.
  std::u16string nameOrOrdinal(uint16_t* ordinal) {
    uint16_t first = readU16(data, at);
    if (first == 0xFFFF) {
      at += 2;
      *ordinal = u16();
      return u"";
    }
    *ordinal = 0;
    return text();
  }
  void alignDword() { at = (at + 3) & ~size_t(3); }
};

// The resources of the |arch| template.
ResourceTree templateResources(const char* arch) {
  Bytes image = readWholeFile(test::windowsArtefact(arch, "corvane.exe"));
  PeImage pe(image, arch);
  return parseResourceTree(pe.resourceBytes(), pe.resourceSection().virtualAddress, arch);
}

TEST(TemplateResources, ErrorDialogMatchesItsLayout) {
  for (const char* arch : {"i686", "x86_64"}) {
    SCOPED_TRACE(arch);
    ResourceTree tree = templateResources(arch);
    const Bytes& dialog = tree.at(ResourceKey::number(kResourceDialog)).at(ResourceKey::number(101)).begin()->second.bytes;
    Reader r{dialog};
    uint32_t style = r.u32();
    EXPECT_EQ(style & (0x80000000u | 0x00C00000u | 0x00080000u | 0x80u),
              0x80000000u | 0x00C00000u | 0x00080000u | 0x80u) << "popup, caption, system menu, modal frame";
    r.u32();  // extended style
    uint16_t count = r.u16();
    int16_t x = static_cast<int16_t>(r.u16()), y = static_cast<int16_t>(r.u16());
    uint16_t cx = r.u16(), cy = r.u16();
    EXPECT_EQ(count, 5);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(cx, 304);
    EXPECT_EQ(cy, 166);
    uint16_t ordinal;
    r.nameOrOrdinal(&ordinal);  // menu
    r.nameOrOrdinal(&ordinal);  // class
    EXPECT_EQ(r.text(), u"Error");
    ASSERT_TRUE(style & 0x40) << "DS_SETFONT";
    EXPECT_EQ(r.u16(), 8);
    EXPECT_EQ(r.text(), u"MS Sans Serif");

    const DialogItem expected[] = {
        {kChild | kVisible | 0x1 | kTabStop, 134, 145, 50, 14, 1, 0x80, u"OK"},
        {kChild | kVisible | 0x3 | 0x200, 7, 7, 32, 32, 1000, 0x82, u""},
        {kChild | kVisible | 0x8000 | 0x200 | 0x80 | kGroup, 45, 7, 250, 32, 1001, 0x82, u""},
        {kChild | kVisible | kGroup, 7, 43, 24, 8, 0xFFFF, 0x82, u"Details:"},
        {kChild | kVisible | 0x4 | 0x800 | 0x00800000 | 0x00200000 | kTabStop, 7, 55, 290, 85, 1002, 0x81, u""},
    };
    for (const DialogItem& want : expected) {
      r.alignDword();
      DialogItem got;
      got.style = r.u32();
      r.u32();
      got.x = static_cast<int16_t>(r.u16());
      got.y = static_cast<int16_t>(r.u16());
      got.cx = static_cast<int16_t>(r.u16());
      got.cy = static_cast<int16_t>(r.u16());
      got.id = r.u16();
      std::u16string className = r.nameOrOrdinal(&got.classAtom);
      // A class may be stored by name instead of its atom; both load alike.
      if (className == u"Static" || className == u"STATIC") got.classAtom = 0x82;
      if (className == u"Button" || className == u"BUTTON") got.classAtom = 0x80;
      if (className == u"Edit" || className == u"EDIT") got.classAtom = 0x81;
      uint16_t textOrdinal;
      got.text = r.nameOrOrdinal(&textOrdinal);
      r.at += r.u16();  // creation data
      SCOPED_TRACE(want.id);
      EXPECT_EQ(got.style, want.style) << std::hex << got.style;
      EXPECT_EQ(got.x, want.x);
      EXPECT_EQ(got.y, want.y);
      EXPECT_EQ(got.cx, want.cx);
      EXPECT_EQ(got.cy, want.cy);
      EXPECT_EQ(got.id, want.id);
      EXPECT_EQ(got.classAtom, want.classAtom);
      EXPECT_EQ(got.text, want.text);
    }
    // Message table 1 in language 1033.
    const LanguageMap& messages = tree.at(ResourceKey::number(11)).at(ResourceKey::number(1));
    EXPECT_EQ(messages.begin()->first.id, 1033);
  }
}

TEST(TemplateResources, ManifestRunsAsInvokerWithTodaysControlsOnEverySupportedWindows) {
  for (const char* arch : {"i686", "x86_64"}) {
    SCOPED_TRACE(arch);
    ResourceTree tree = templateResources(arch);
    const LanguageMap& manifests = tree.at(ResourceKey::number(kResourceManifest)).at(ResourceKey::number(1));
    ASSERT_EQ(manifests.size(), 1u);
    EXPECT_EQ(manifests.begin()->first.id, 0) << "language neutral";
    std::string manifest(manifests.begin()->second.bytes.begin(), manifests.begin()->second.bytes.end());
    for (const char* part : {"<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">",
                             "<assemblyIdentity type=\"win32\" name=\"", "<requestedExecutionLevel level=\"asInvoker\"/>",
                             "<supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>",   // Vista
                             "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>",   // 7
                             "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>",   // 8
                             "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>",   // 8.1
                             "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",  // 10 and 11
                             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                             ">PerMonitorV2,PerMonitor</dpiAwareness>", ">true/pm</dpiAware>"})
      EXPECT_NE(manifest.find(part), std::string::npos) << part << "\n" << manifest;
    // No code page (the generator adds it), no blanks between elements.
    for (const char* absent : {"activeCodePage", "\n", "> <"})
      EXPECT_EQ(manifest.find(absent), std::string::npos) << absent << "\n" << manifest;
    EXPECT_EQ(manifest.substr(manifest.size() - 11), "</assembly>");
  }
}

}  // namespace
}  // namespace corvane
