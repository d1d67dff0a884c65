#include "image_resources.h"

namespace corvane {

namespace {
const uint16_t kApplicationIconGroup = 1;
const size_t kBmpFileHeader = 14;
}  // namespace

Bytes bitmapResourceFromBmp(const Bytes& file, const std::string& label) {
  auto fail = [&](const std::string& why) -> Bytes { throw GeneratorError(label + ": " + why); };
  if (file.size() < kBmpFileHeader + 12 || file[0] != 'B' || file[1] != 'M') return fail("not a BMP file");
  uint32_t pixels = readU32(file, 10);
  uint32_t headerSize = readU32(file, kBmpFileHeader);
  if (headerSize < 12 || kBmpFileHeader + headerSize > file.size() || pixels > file.size() ||
      pixels < kBmpFileHeader + headerSize)
    return fail("damaged BMP header");
  // Header and colour table, then the pixels: a gap some writers leave
  // between them would shift the picture, since the resource form has none.
  size_t tableBytes = 0;
  if (headerSize == 12) {
    uint16_t bits = readU16(file, kBmpFileHeader + 10);
    tableBytes = bits <= 8 ? (size_t{1} << bits) * 3 : 0;
  } else {
    uint16_t bits = readU16(file, kBmpFileHeader + 14);
    uint32_t compression = readU32(file, kBmpFileHeader + 16);
    uint32_t used = headerSize >= 36 ? readU32(file, kBmpFileHeader + 32) : 0;
    tableBytes = 4 * (used != 0 ? used : (bits <= 8 ? (1u << bits) : 0));
    if (headerSize == 40 && (compression == 3 || compression == 6)) tableBytes += compression == 3 ? 12 : 16;
  }
  size_t headerEnd = kBmpFileHeader + headerSize + tableBytes;
  if (headerEnd > pixels) headerEnd = pixels;
  Bytes resource(file.begin() + kBmpFileHeader, file.begin() + headerEnd);
  resource.insert(resource.end(), file.begin() + pixels, file.end());
  return resource;
}

void replaceIcons(ResourceTree& tree, const Bytes& file, const std::string& label) {
  auto fail = [&](const std::string& why) { throw GeneratorError(label + ": " + why); };
  if (file.size() < 6 || readU16(file, 0) != 0 || readU16(file, 2) != 1) fail("not an ICO file");
  uint16_t count = readU16(file, 4);
  if (count == 0) fail("the icon holds no images");
  if (6 + count * 16u > file.size()) fail("damaged icon directory");
  // The icons the generator writes replace the template's altogether.
  ResourceKey language = ResourceKey::number(0);
  auto groups = tree.find(ResourceKey::number(kResourceGroupIcon));
  if (groups != tree.end() && !groups->second.empty() && !groups->second.begin()->second.empty())
    language = groups->second.begin()->second.begin()->first;
  tree.erase(ResourceKey::number(kResourceIcon));
  tree.erase(ResourceKey::number(kResourceGroupIcon));

  Bytes group;
  appendU16(group, 0);
  appendU16(group, 1);
  appendU16(group, count);
  for (uint16_t i = 0; i < count; ++i) {
    size_t entry = 6 + i * 16u;
    uint32_t size = readU32(file, entry + 8), offset = readU32(file, entry + 12);
    if (offset > file.size() || size > file.size() - offset || size == 0)
      fail("image " + std::to_string(i + 1) + " lies outside the file");
    // The first 12 bytes are the same in both forms; the group entry ends
    // with the RT_ICON identifier where the file has the image's offset.
    group.insert(group.end(), file.begin() + entry, file.begin() + entry + 12);
    appendU16(group, static_cast<uint16_t>(i + 1));
    tree[ResourceKey::number(kResourceIcon)][ResourceKey::number(static_cast<uint16_t>(i + 1))][language] =
        ResourceData{Bytes(file.begin() + offset, file.begin() + offset + size), 0};
  }
  tree[ResourceKey::number(kResourceGroupIcon)][ResourceKey::number(kApplicationIconGroup)][language] =
      ResourceData{group, 0};
}

}  // namespace corvane
