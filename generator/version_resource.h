// The version resource (RT_VERSION 1, VS_VERSIONINFO): what [version]
// writes, and what show reads back.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "bytes.h"
#include "resource_tree.h"

namespace corvane {

const uint16_t kResourceVersion = 16;

// The string-table keys [version] takes besides the two versions, in the
// order show prints them.
extern const char* const kVersionStringKeys[6];

struct VersionInfo {
  std::array<uint16_t, 4> fileVersion{};
  std::array<uint16_t, 4> productVersion{};
  // Key -> text (UTF-8) of the string table, FileVersion and ProductVersion
  // among them when present.
  std::map<std::string, std::string> strings;
  bool operator==(const VersionInfo& other) const {
    return fileVersion == other.fileVersion && productVersion == other.productVersion && strings == other.strings;
  }
};

// "1", "1.2", "1.2.3" or "1.2.3.4", each part at most 65535; nothing when
// |text| is not such a version.
std::optional<std::array<uint16_t, 4>> parseFourPartVersion(const std::string& text);

// A block's length is a 16-bit count of bytes; every block lies inside the
// root, whose length therefore bounds them all.
const size_t kMaxVersionResourceSize = 0xFFFF;

// What buildVersionResource writes for |info|, in bytes, whether or not it
// fits.
size_t versionResourceSize(const VersionInfo& info);

// VS_VERSIONINFO with its fixed part and one string table, language neutral,
// code page 1200 (UTF-16), for an application. Throws GeneratorError when
// it takes more than kMaxVersionResourceSize.
Bytes buildVersionResource(const VersionInfo& info);

// Reads back what buildVersionResource (or a resource compiler) wrote: the
// fixed versions and the first string table. Throws GeneratorError naming
// |label| when the resource is damaged.
VersionInfo parseVersionResource(const Bytes& resource, const std::string& label);

// The version resource of |tree| (its first language), when it has one.
std::optional<VersionInfo> versionOf(const ResourceTree& tree, const std::string& label);

// Replaces the version resource of |tree| with |info|, unless the template
// already says the same (then its bytes stay as the resource compiler wrote them).
void writeVersion(ResourceTree& tree, const VersionInfo& info, const std::string& label);

}  // namespace corvane
