// UTF-8 and UTF-16, and the string blocks that carry the configuration.
#include <gtest/gtest.h>

#include "string_table.h"

namespace corvane {
namespace {

TEST(Utf8, ConvertsValidTextAndRefusesMalformedSequences) {
  struct Row {
    const char* utf8;
    std::u16string utf16;
    bool valid;
  } rows[] = {
      {"", u"", true},
      {"abc", u"abc", true},
      {"caf\xC3\xA9", u"caf\u00E9", true},
      {"\xE2\x82\xAC", u"\u20AC", true},
      {"\xF0\x9F\x98\x80", u"\U0001F600", true},
      {"\xC3", u"", false},               // cut short
      {"\xC3\x28", u"", false},           // bad continuation
      {"\xC0\xAF", u"", false},           // overlong
      {"\xED\xA0\x80", u"", false},       // encoded surrogate
      {"\xF4\x90\x80\x80", u"", false},   // beyond U+10FFFF
      {"\xFF", u"", false},
  };
  for (const Row& row : rows) {
    std::u16string out;
    EXPECT_EQ(utf8ToUtf16(row.utf8, out), row.valid) << row.utf8;
    if (row.valid) {
      EXPECT_EQ(out, row.utf16) << row.utf8;
      EXPECT_EQ(utf16ToUtf8(out), row.utf8);
    }
  }
  EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(StringTable, WritesIntoTheRightBlockAndKeepsNeighbours) {
  ResourceTree tree;
  writeTableString(tree, 1024, u"first");
  writeTableString(tree, 1025, u"second");
  writeTableString(tree, 1040, u"later");
  writeTableString(tree, 1040, u"");
  // Empty where no block holds it: absent reads as empty, no block for it.
  writeTableString(tree, 1056, u"");
  const NameMap& blocks = tree.at(ResourceKey::number(kResourceString));
  EXPECT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks.count(ResourceKey::number(65)), 1u);
  EXPECT_EQ(blocks.count(ResourceKey::number(66)), 1u);
  EXPECT_EQ(readTableString(tree, 1024, "t").value(), u"first");
  EXPECT_EQ(readTableString(tree, 1025, "t").value(), u"second");
  EXPECT_EQ(readTableString(tree, 1040, "t").value(), u"");
  EXPECT_EQ(readTableString(tree, 1041, "t").value(), u"");
  EXPECT_FALSE(readTableString(tree, 1056, "t").has_value());
  // 16 length words, two of them with text.
  EXPECT_EQ(blocks.at(ResourceKey::number(65)).begin()->second.bytes.size(), 32u + 2 * (5 + 6));
}

TEST(StringTable, NewBlocksTakeTheLanguageOfTheExistingOnes) {
  ResourceTree tree;
  tree[ResourceKey::number(kResourceString)][ResourceKey::number(65)][ResourceKey::number(1033)] =
      ResourceData{Bytes(32, 0), 0};
  writeTableString(tree, 1536, u"x");
  const LanguageMap& languages = tree.at(ResourceKey::number(kResourceString)).at(ResourceKey::number(97));
  ASSERT_EQ(languages.size(), 1u);
  EXPECT_EQ(languages.begin()->first.id, 1033);
}

}  // namespace
}  // namespace corvane
