#include "resource_tree.h"

#include <set>
#include <vector>

namespace corvane {

namespace {

const uint32_t kSubdirectoryFlag = 0x80000000u;
const uint32_t kNameFlag = 0x80000000u;

// Reads the three levels of the directory without trusting it. A linker
// writes every directory table and data entry once and lays the data end to
// end, so a table or entry reached a second time (shared, or a loop) is
// refused, and the data and names read can never add up to more than the
// section holds: a few kilobytes of crafted entries cannot make the reader
// copy the same bytes over and over.
struct Parser {
  const Bytes& section;
  uint32_t sectionRva;
  std::string label;
  std::set<uint32_t> directoriesSeen, dataEntriesSeen;
  uint64_t dataBytes = 0, nameBytes = 0;

  [[noreturn]] void fail(const std::string& why) const {
    throw GeneratorError(label + ": damaged resource directory: " + why);
  }

  ResourceKey readKey(uint32_t nameField) {
    if ((nameField & kNameFlag) == 0) return ResourceKey::number(static_cast<uint16_t>(nameField));
    uint32_t at = nameField & ~kNameFlag;
    if (at > section.size() || section.size() - at < 2) fail("name outside the section");
    uint16_t length = readU16(section, at);
    if (section.size() - at - 2 < length * 2u) fail("name outside the section");
    nameBytes += 2 + length * 2u;
    if (nameBytes > section.size()) fail("the names add up to more than the section holds");
    ResourceKey key;
    key.named = true;
    for (uint16_t i = 0; i < length; ++i) key.name.push_back(static_cast<char16_t>(readU16(section, at + 2 + i * 2)));
    return key;
  }

  // Calls |visit| with the key and the entry's offset field of each entry.
  template <typename Visit>
  void forEachEntry(uint32_t directory, Visit visit) {
    if (!directoriesSeen.insert(directory).second) fail("a directory table is reached twice (shared, or a loop)");
    if (directory > section.size() || section.size() - directory < 16) fail("directory outside the section");
    uint32_t count = readU16(section, directory + 12) + static_cast<uint32_t>(readU16(section, directory + 14));
    if ((section.size() - directory - 16) / 8 < count) fail("directory entries outside the section");
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t entry = directory + 16 + i * 8;
      visit(readKey(readU32(section, entry)), readU32(section, entry + 4));
    }
  }

  uint32_t subdirectory(uint32_t field) const {
    if ((field & kSubdirectoryFlag) == 0) fail("data where a directory belongs");
    return field & ~kSubdirectoryFlag;
  }

  ResourceData readData(uint32_t field) {
    if (field & kSubdirectoryFlag) fail("a directory where data belongs");
    if (!dataEntriesSeen.insert(field).second) fail("a data entry is reached twice (shared)");
    if (field > section.size() || section.size() - field < 16) fail("data entry outside the section");
    uint32_t rva = readU32(section, field), size = readU32(section, field + 4);
    if (rva < sectionRva || rva - sectionRva > section.size() || size > section.size() - (rva - sectionRva))
      fail("data outside the section");
    dataBytes += size;
    if (dataBytes > section.size()) fail("the resources add up to more than the section holds");
    ResourceData data;
    data.bytes.assign(section.begin() + (rva - sectionRva), section.begin() + (rva - sectionRva) + size);
    data.codePage = readU32(section, field + 8);
    return data;
  }
};

// Sizes of the parts of the layout, computed before anything is written.
struct Layout {
  uint32_t directories = 0, dataEntries = 0, strings = 0;
};

void addNameSize(Layout& layout, const ResourceKey& key) {
  if (key.named) layout.strings += 2 + 2 * static_cast<uint32_t>(key.name.size());
}

}  // namespace

ResourceTree parseResourceTree(const Bytes& section, uint32_t sectionRva, const std::string& label) {
  Parser parser{section, sectionRva, label, {}, {}};
  ResourceTree tree;
  parser.forEachEntry(0, [&](const ResourceKey& type, uint32_t typeField) {
    NameMap& names = tree[type];
    parser.forEachEntry(parser.subdirectory(typeField), [&](const ResourceKey& name, uint32_t nameField) {
      LanguageMap& languages = names[name];
      parser.forEachEntry(parser.subdirectory(nameField), [&](const ResourceKey& language, uint32_t dataField) {
        languages[language] = parser.readData(dataField);
      });
    });
  });
  return tree;
}

Bytes serializeResourceTree(const ResourceTree& tree, uint32_t sectionRva) {
  // Layout: every directory table (root, types, names; breadth first), then
  // every data entry, then the name strings, then the data, each piece of
  // data aligned to 8 bytes.
  Layout layout;
  layout.directories = 16 + 8 * static_cast<uint32_t>(tree.size());
  for (const auto& type : tree) {
    addNameSize(layout, type.first);
    layout.directories += 16 + 8 * static_cast<uint32_t>(type.second.size());
    for (const auto& name : type.second) {
      addNameSize(layout, name.first);
      layout.directories += 16 + 8 * static_cast<uint32_t>(name.second.size());
      for (const auto& language : name.second) {
        addNameSize(layout, language.first);
        layout.dataEntries += 16;
      }
    }
  }
  const uint32_t dataEntryStart = layout.directories;
  const uint32_t stringStart = dataEntryStart + layout.dataEntries;
  uint32_t dataCursor = alignUp(stringStart + layout.strings, 8);

  Bytes out(dataCursor, 0);
  uint32_t directoryCursor = 0, dataEntryCursor = dataEntryStart, stringCursor = stringStart;
  Bytes blobs;

  auto keyField = [&](const ResourceKey& key) -> uint32_t {
    if (!key.named) return key.id;
    uint32_t at = stringCursor;
    writeU16(out, at, static_cast<uint16_t>(key.name.size()));
    for (size_t i = 0; i < key.name.size(); ++i) writeU16(out, at + 2 + 2 * i, key.name[i]);
    stringCursor += 2 + 2 * static_cast<uint32_t>(key.name.size());
    return at | kNameFlag;
  };
  auto startDirectory = [&](uint32_t named, uint32_t numbered) {
    uint32_t at = directoryCursor;
    writeU16(out, at + 12, static_cast<uint16_t>(named));
    writeU16(out, at + 14, static_cast<uint16_t>(numbered));
    directoryCursor += 16 + 8 * (named + numbered);
    return at;
  };
  auto countNamed = [](const auto& map) {
    uint32_t n = 0;
    for (const auto& item : map) n += item.first.named ? 1 : 0;
    return n;
  };

  uint32_t root = startDirectory(countNamed(tree), static_cast<uint32_t>(tree.size()) - countNamed(tree));
  // Breadth first: the type directories follow the root, the name
  // directories follow all type directories.
  std::vector<uint32_t> typeDirectories;
  uint32_t i = 0;
  for (const auto& type : tree) {
    const NameMap& names = type.second;
    uint32_t at = startDirectory(countNamed(names), static_cast<uint32_t>(names.size()) - countNamed(names));
    writeU32(out, root + 16 + 8 * i, keyField(type.first));
    writeU32(out, root + 16 + 8 * i + 4, at | kSubdirectoryFlag);
    typeDirectories.push_back(at);
    ++i;
  }
  i = 0;
  for (const auto& type : tree) {
    uint32_t typeDirectory = typeDirectories[i++];
    uint32_t j = 0;
    for (const auto& name : type.second) {
      const LanguageMap& languages = name.second;
      uint32_t at = startDirectory(countNamed(languages), static_cast<uint32_t>(languages.size()) - countNamed(languages));
      writeU32(out, typeDirectory + 16 + 8 * j, keyField(name.first));
      writeU32(out, typeDirectory + 16 + 8 * j + 4, at | kSubdirectoryFlag);
      uint32_t k = 0;
      for (const auto& language : languages) {
        writeU32(out, at + 16 + 8 * k, keyField(language.first));
        writeU32(out, at + 16 + 8 * k + 4, dataEntryCursor);
        writeU32(out, dataEntryCursor, sectionRva + dataCursor);
        writeU32(out, dataEntryCursor + 4, static_cast<uint32_t>(language.second.bytes.size()));
        writeU32(out, dataEntryCursor + 8, language.second.codePage);
        dataEntryCursor += 16;
        blobs.insert(blobs.end(), language.second.bytes.begin(), language.second.bytes.end());
        blobs.resize(alignUp(static_cast<uint32_t>(blobs.size()), 8), 0);
        dataCursor = static_cast<uint32_t>(out.size() + blobs.size());
        ++k;
      }
      ++j;
    }
  }
  out.insert(out.end(), blobs.begin(), blobs.end());
  return out;
}

}  // namespace corvane
