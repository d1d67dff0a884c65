#include "string_table.h"

#include <array>

namespace corvane {

namespace {

using Block = std::array<std::u16string, 16>;

Block decodeBlock(const Bytes& data, const std::string& label) {
  Block block;
  size_t at = 0;
  // Trailing entries may be missing altogether; they read as empty.
  for (size_t i = 0; i < 16 && at + 2 <= data.size(); ++i) {
    uint16_t length = readU16(data, at);
    at += 2;
    if (at + length * 2u > data.size()) throw GeneratorError(label + ": damaged string table block");
    for (uint16_t c = 0; c < length; ++c) block[i].push_back(static_cast<char16_t>(readU16(data, at + c * 2u)));
    at += length * 2u;
  }
  return block;
}

Bytes encodeBlock(const Block& block) {
  Bytes data;
  for (const std::u16string& text : block) {
    appendU16(data, static_cast<uint16_t>(text.size()));
    for (char16_t c : text) appendU16(data, c);
  }
  return data;
}

ResourceKey blockName(uint16_t id) { return ResourceKey::number(static_cast<uint16_t>(id / 16 + 1)); }

}  // namespace

std::optional<std::u16string> readTableString(const ResourceTree& tree, uint16_t id, const std::string& label) {
  auto type = tree.find(ResourceKey::number(kResourceString));
  if (type == tree.end()) return std::nullopt;
  auto block = type->second.find(blockName(id));
  if (block == type->second.end() || block->second.empty()) return std::nullopt;
  return decodeBlock(block->second.begin()->second.bytes, label)[id % 16];
}

void writeTableString(ResourceTree& tree, uint16_t id, const std::u16string& text, const std::string& label) {
  if (text.size() > 0xFFFF) throw GeneratorError(label + ": a text is longer than a string table entry can hold");
  NameMap& blocks = tree[ResourceKey::number(kResourceString)];
  if (text.empty() && blocks.count(blockName(id)) == 0) return;
  LanguageMap& languages = blocks[blockName(id)];
  if (languages.empty()) {
    ResourceKey language = ResourceKey::number(0);
    for (const auto& other : blocks)
      if (!other.second.empty()) {
        language = other.second.begin()->first;
        break;
      }
    languages[language] = ResourceData{encodeBlock(Block{}), 0};
  }
  for (auto& entry : languages) {
    Block block = decodeBlock(entry.second.bytes, label);
    block[id % 16] = text;
    entry.second.bytes = encodeBlock(block);
  }
}

bool utf8ToUtf16(const std::string& in, std::u16string& out) {
  out.clear();
  for (size_t i = 0; i < in.size();) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    uint32_t code;
    size_t extra;
    if (c < 0x80) { code = c; extra = 0; }
    else if ((c & 0xE0) == 0xC0) { code = c & 0x1F; extra = 1; }
    else if ((c & 0xF0) == 0xE0) { code = c & 0x0F; extra = 2; }
    else if ((c & 0xF8) == 0xF0) { code = c & 0x07; extra = 3; }
    else return false;
    if (extra > in.size() - i - 1) return false;
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(in[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static const uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += extra + 1;
  }
  return true;
}

std::string utf16ToUtf8(const std::u16string& in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    uint32_t code = in[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

}  // namespace corvane
