// The resource directory of a PE image as a tree: type, name, language.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "bytes.h"

namespace corvane {

// A resource type, name or language: a number or a UTF-16 name.
struct ResourceKey {
  bool named = false;
  uint16_t id = 0;
  std::u16string name;

  static ResourceKey number(uint16_t value) { return ResourceKey{false, value, {}}; }
  // The order the directory must be sorted in: names first, then numbers.
  bool operator<(const ResourceKey& other) const {
    if (named != other.named) return named;
    return named ? name < other.name : id < other.id;
  }
  bool operator==(const ResourceKey& other) const {
    return named == other.named && id == other.id && name == other.name;
  }
};

struct ResourceData {
  Bytes bytes;
  uint32_t codePage = 0;
};

using LanguageMap = std::map<ResourceKey, ResourceData>;
using NameMap = std::map<ResourceKey, LanguageMap>;
using ResourceTree = std::map<ResourceKey, NameMap>;

enum : uint16_t {
  kResourceBitmap = 2,
  kResourceIcon = 3,
  kResourceDialog = 5,
  kResourceString = 6,
  kResourceRcData = 10,
  kResourceGroupIcon = 14,
  kResourceManifest = 24,
};

// Parses |section| (the resource section's bytes, loaded at |sectionRva|).
// Throws GeneratorError naming |label| when the directory is damaged.
ResourceTree parseResourceTree(const Bytes& section, uint32_t sectionRva, const std::string& label);

// Lays out |tree| as a resource section to be loaded at |sectionRva|. The
// result depends only on the tree, so equal inputs give equal bytes.
Bytes serializeResourceTree(const ResourceTree& tree, uint32_t sectionRva);

}  // namespace corvane
