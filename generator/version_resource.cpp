#include "version_resource.h"

#include "string_table.h"

namespace corvane {

const char* const kVersionStringKeys[6] = {"ProductName",    "FileDescription",  "CompanyName",
                                           "LegalCopyright", "OriginalFilename", "InternalName"};

namespace {

const uint32_t kFixedSignature = 0xFEEF04BD;
const uint32_t kFileOsNtWindows32 = 0x00040004;
const uint32_t kFileTypeApplication = 1;
// Language neutral, Unicode.
const char16_t kStringTableName[] = u"000004b0";
const uint32_t kTranslationNeutralUnicode = 0x04B00000;

void appendText(Bytes& out, const std::u16string& text) {
  for (char16_t c : text) appendU16(out, static_cast<uint16_t>(c));
  appendU16(out, 0);
}

void padTo4(Bytes& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// One block: header, key, value, then |children|, its length written last.
Bytes block(const std::u16string& key, uint16_t type, const Bytes& value, uint16_t valueLength,
            const Bytes& children = {}) {
  Bytes out;
  appendU16(out, 0);
  appendU16(out, valueLength);
  appendU16(out, type);
  appendText(out, key);
  padTo4(out);
  out.insert(out.end(), value.begin(), value.end());
  if (!children.empty()) {
    padTo4(out);
    out.insert(out.end(), children.begin(), children.end());
  }
  writeU16(out, 0, static_cast<uint16_t>(out.size()));
  return out;
}

void appendBlock(Bytes& out, const Bytes& child) {
  padTo4(out);
  out.insert(out.end(), child.begin(), child.end());
}

std::u16string utf16(const std::string& text) {
  std::u16string out;
  if (!utf8ToUtf16(text, out)) throw GeneratorError("a version text is not valid UTF-8");
  return out;
}

uint32_t high(const std::array<uint16_t, 4>& v) { return (static_cast<uint32_t>(v[0]) << 16) | v[1]; }
uint32_t low(const std::array<uint16_t, 4>& v) { return (static_cast<uint32_t>(v[2]) << 16) | v[3]; }

// A block read back: where its value and children lie in the resource.
struct BlockView {
  size_t start, end;  // the block's bytes
  uint16_t valueLength, type;
  std::u16string key;
  size_t value;     // offset of the value
  size_t children;  // offset of the first child
};

BlockView readBlock(const Bytes& data, size_t start, size_t limit, const std::string& label) {
  auto fail = [&]() -> GeneratorError { return GeneratorError(label + ": the version resource is damaged"); };
  if (start + 6 > limit) throw fail();
  BlockView view;
  view.start = start;
  uint16_t length = readU16(data, start);
  if (length < 6 || start + length > limit) throw fail();
  view.end = start + length;
  view.valueLength = readU16(data, start + 2);
  view.type = readU16(data, start + 4);
  size_t at = start + 6;
  while (true) {
    if (at + 2 > view.end) throw fail();
    char16_t c = static_cast<char16_t>(readU16(data, at));
    at += 2;
    if (c == 0) break;
    view.key.push_back(c);
  }
  at = alignUp(static_cast<uint32_t>(at), 4);
  view.value = at;
  size_t valueBytes = view.type == 1 ? static_cast<size_t>(view.valueLength) * 2 : view.valueLength;
  if (at + valueBytes > view.end) {
    // Resource compilers disagree on whether a text's length counts bytes or
    // characters; a text that runs to the end of its block is taken as it is.
    if (view.type != 1) throw fail();
    valueBytes = view.end - at;
  }
  view.children = alignUp(static_cast<uint32_t>(at + valueBytes), 4);
  return view;
}

std::u16string readText(const Bytes& data, size_t at, size_t end) {
  std::u16string text;
  for (; at + 2 <= end; at += 2) {
    char16_t c = static_cast<char16_t>(readU16(data, at));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

}  // namespace

std::optional<std::array<uint16_t, 4>> parseFourPartVersion(const std::string& text) {
  std::array<uint16_t, 4> parts{};
  size_t count = 0, at = 0;
  while (true) {
    size_t end = text.find('.', at);
    std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos ||
        count == 4)
      return std::nullopt;
    unsigned long value = std::stoul(part);
    if (value > 65535) return std::nullopt;
    parts[count++] = static_cast<uint16_t>(value);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return parts;
}

namespace {

// The resource with its lengths as written: cut to 16 bits where a block
// does not fit, which only the callers below may let happen.
Bytes assembleVersionResource(const VersionInfo& info) {
  Bytes fixed;
  for (uint32_t value : {kFixedSignature, 0x00010000u, high(info.fileVersion), low(info.fileVersion),
                         high(info.productVersion), low(info.productVersion), 0x3Fu, 0u, kFileOsNtWindows32,
                         kFileTypeApplication, 0u, 0u, 0u})
    appendU32(fixed, value);

  Bytes strings;
  for (const auto& entry : info.strings) {
    std::u16string value = utf16(entry.second);
    Bytes text;
    appendText(text, value);
    appendBlock(strings, block(utf16(entry.first), 1, text, static_cast<uint16_t>(value.size() + 1)));
  }
  Bytes table = block(kStringTableName, 1, {}, 0, strings);
  Bytes stringFileInfo = block(u"StringFileInfo", 1, {}, 0, table);
  Bytes translation;
  appendU32(translation, kTranslationNeutralUnicode);
  Bytes varFileInfo = block(u"VarFileInfo", 1, {}, 0, block(u"Translation", 0, translation, 4));
  Bytes children = stringFileInfo;
  appendBlock(children, varFileInfo);
  return block(u"VS_VERSION_INFO", 0, fixed, static_cast<uint16_t>(fixed.size()), children);
}

}  // namespace

size_t versionResourceSize(const VersionInfo& info) { return assembleVersionResource(info).size(); }

Bytes buildVersionResource(const VersionInfo& info) {
  Bytes resource = assembleVersionResource(info);
  if (resource.size() > kMaxVersionResourceSize)
    throw GeneratorError("the version resource would take " + std::to_string(resource.size()) + " bytes; at most " +
                         std::to_string(kMaxVersionResourceSize) + " fit its 16-bit lengths");
  return resource;
}

VersionInfo parseVersionResource(const Bytes& resource, const std::string& label) {
  VersionInfo info;
  BlockView root = readBlock(resource, 0, resource.size(), label);
  if (root.key != u"VS_VERSION_INFO" || root.valueLength < 52 || readU32(resource, root.value) != kFixedSignature)
    throw GeneratorError(label + ": the version resource is damaged");
  uint32_t words[4] = {readU32(resource, root.value + 8), readU32(resource, root.value + 12),
                       readU32(resource, root.value + 16), readU32(resource, root.value + 20)};
  info.fileVersion = {static_cast<uint16_t>(words[0] >> 16), static_cast<uint16_t>(words[0]),
                      static_cast<uint16_t>(words[1] >> 16), static_cast<uint16_t>(words[1])};
  info.productVersion = {static_cast<uint16_t>(words[2] >> 16), static_cast<uint16_t>(words[2]),
                         static_cast<uint16_t>(words[3] >> 16), static_cast<uint16_t>(words[3])};
  for (size_t at = root.children; at + 6 <= root.end;) {
    BlockView child = readBlock(resource, at, root.end, label);
    if (child.key == u"StringFileInfo" && child.children + 6 <= child.end) {
      BlockView table = readBlock(resource, child.children, child.end, label);
      for (size_t s = table.children; s + 6 <= table.end;) {
        BlockView entry = readBlock(resource, s, table.end, label);
        info.strings[utf16ToUtf8(entry.key)] = utf16ToUtf8(readText(resource, entry.value, entry.end));
        s = alignUp(static_cast<uint32_t>(entry.end), 4);
      }
    }
    at = alignUp(static_cast<uint32_t>(child.end), 4);
  }
  return info;
}

std::optional<VersionInfo> versionOf(const ResourceTree& tree, const std::string& label) {
  auto type = tree.find(ResourceKey::number(kResourceVersion));
  if (type == tree.end()) return std::nullopt;
  auto name = type->second.find(ResourceKey::number(1));
  if (name == type->second.end() || name->second.empty()) return std::nullopt;
  return parseVersionResource(name->second.begin()->second.bytes, label);
}

void writeVersion(ResourceTree& tree, const VersionInfo& info, const std::string& label) {
  std::optional<VersionInfo> current = versionOf(tree, label);
  if (current && *current == info) return;
  LanguageMap& languages = tree[ResourceKey::number(kResourceVersion)][ResourceKey::number(1)];
  languages.clear();
  languages[ResourceKey::number(0)] = ResourceData{buildVersionResource(info), 0};
}

}  // namespace corvane
