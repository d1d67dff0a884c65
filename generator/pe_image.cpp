#include "pe_image.h"

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

const uint32_t kScnMemDiscardable = 0x02000000;
const uint32_t kScnCntInitializedData = 0x00000040;

}  // namespace

PeImage::PeImage(Bytes bytes, std::string label) : bytes_(std::move(bytes)), label_(std::move(label)) {
  auto fail = [this](const std::string& why) { throw GeneratorError(label_ + ": " + why); };
  if (bytes_.size() < 64 || bytes_[0] != 'M' || bytes_[1] != 'Z') fail("not a PE image (no MZ header)");
  uint32_t peOffset = readU32(bytes_, 0x3C);
  if (peOffset > bytes_.size() || bytes_.size() - peOffset < 24 || readU32(bytes_, peOffset) != 0x00004550)
    fail("not a PE image (no PE signature)");
  coffHeader_ = peOffset + 4;
  uint16_t sectionCount = readU16(bytes_, coffHeader_ + 2);
  uint16_t optionalSize = readU16(bytes_, coffHeader_ + 16);
  optionalHeader_ = coffHeader_ + 20;
  requireRange(bytes_, optionalHeader_, optionalSize, "the optional header");
  uint16_t magic = readU16(bytes_, optionalHeader_);
  if (magic == 0x10B) is64_ = false;
  else if (magic == 0x20B) is64_ = true;
  else fail("not a PE32 or PE32+ image");
  if (optionalSize < (is64_ ? 112u : 96u)) fail("optional header too small");
  sectionAlignment_ = readU32(bytes_, optionalHeader_ + 32);
  fileAlignment_ = readU32(bytes_, optionalHeader_ + 36);
  if (fileAlignment_ == 0 || sectionAlignment_ == 0 || (fileAlignment_ & (fileAlignment_ - 1)) != 0 ||
      (sectionAlignment_ & (sectionAlignment_ - 1)) != 0)
    fail("bad section or file alignment");
  directoryCount_ = readU32(bytes_, optionalHeader_ + (is64_ ? 108 : 92));
  if (directoryCount_ > 16 || dataDirectoryOffset() + directoryCount_ * 8 > optionalHeader_ + optionalSize)
    fail("bad data directory count");
  uint32_t sectionTable = optionalHeader_ + optionalSize;
  requireRange(bytes_, sectionTable, sectionCount * 40u, "the section table");
  for (uint16_t i = 0; i < sectionCount; ++i) {
    uint32_t h = sectionTable + i * 40u;
    PeSection s;
    s.headerOffset = h;
    s.name.assign(reinterpret_cast<const char*>(&bytes_[h]), strnlen(reinterpret_cast<const char*>(&bytes_[h]), 8));
    s.virtualSize = readU32(bytes_, h + 8);
    s.virtualAddress = readU32(bytes_, h + 12);
    s.rawSize = readU32(bytes_, h + 16);
    s.rawPointer = readU32(bytes_, h + 20);
    s.characteristics = readU32(bytes_, h + 36);
    if (s.rawSize != 0) requireRange(bytes_, s.rawPointer, s.rawSize, ("section " + s.name).c_str());
    sections_.push_back(s);
  }
  for (size_t i = 1; i < sections_.size(); ++i)
    if (sections_[i].virtualAddress <= sections_[i - 1].virtualAddress) fail("sections are not in address order");
}

std::vector<PeDataDirectory> PeImage::dataDirectories() const {
  std::vector<PeDataDirectory> result;
  for (uint32_t i = 0; i < directoryCount_; ++i)
    result.push_back({readU32(bytes_, dataDirectoryOffset() + i * 8), readU32(bytes_, dataDirectoryOffset() + i * 8 + 4)});
  return result;
}

const PeSection& PeImage::resourceSection() const {
  auto dirs = dataDirectories();
  if (dirs.size() <= kDirectoryResource || dirs[kDirectoryResource].rva == 0)
    throw GeneratorError(label_ + ": the image has no resources");
  for (const PeSection& s : sections_)
    if (s.virtualAddress == dirs[kDirectoryResource].rva) return s;
  throw GeneratorError(label_ + ": the resource directory does not start a section");
}

Bytes PeImage::resourceBytes() const {
  const PeSection& s = resourceSection();
  uint32_t size = std::min(s.rawSize, s.virtualSize ? s.virtualSize : s.rawSize);
  return Bytes(bytes_.begin() + s.rawPointer, bytes_.begin() + s.rawPointer + size);
}

Bytes PeImage::withResourceSection(const Bytes& resources) const {
  auto fail = [this](const std::string& why) { throw GeneratorError(label_ + ": " + why); };
  const PeSection& rsrc = resourceSection();
  const uint32_t oldRawEnd = rsrc.rawPointer + rsrc.rawSize;
  const uint32_t newRawSize = alignUp(static_cast<uint32_t>(resources.size()), fileAlignment_);
  const int64_t deltaRaw = static_cast<int64_t>(newRawSize) - rsrc.rawSize;
  const uint32_t newVirtualEnd = alignUp(rsrc.virtualAddress + static_cast<uint32_t>(resources.size()), sectionAlignment_);

  // Everything behind the resource section moves: in the file by deltaRaw,
  // in memory by deltaVirtual. Only sections whose contents do not depend on
  // where they are loaded may move: base relocations and discardable data
  // (debug information). A code or data section there would be referenced by
  // absolute addresses that this tool cannot fix.
  uint32_t firstFollowingVirtual = 0;
  for (const PeSection& s : sections_) {
    if (s.virtualAddress <= rsrc.virtualAddress) {
      if (&s != &rsrc && s.rawSize != 0 && s.rawPointer >= rsrc.rawPointer)
        fail("section " + s.name + " lies behind the resources in the file but before them in memory");
      continue;
    }
    if (firstFollowingVirtual == 0) firstFollowingVirtual = s.virtualAddress;
    if (s.name != ".reloc" && (s.characteristics & kScnMemDiscardable) == 0)
      fail("section " + s.name + " follows the resources and cannot be moved");
    if (s.rawSize != 0 && s.rawPointer < oldRawEnd) fail("section " + s.name + " overlaps the resources in the file");
  }
  const int64_t deltaVirtual = firstFollowingVirtual == 0 ? 0 : static_cast<int64_t>(newVirtualEnd) - firstFollowingVirtual;
  if (firstFollowingVirtual != 0 && newVirtualEnd < rsrc.virtualAddress) fail("resource section too large");

  auto dirs = dataDirectories();
  if (dirs.size() > kDirectorySecurity && dirs[kDirectorySecurity].size != 0)
    fail("the image is signed; a signature cannot stay valid when its resources change");

  Bytes out(bytes_.begin(), bytes_.begin() + rsrc.rawPointer);
  out.insert(out.end(), resources.begin(), resources.end());
  out.resize(rsrc.rawPointer + newRawSize, 0);
  out.insert(out.end(), bytes_.begin() + oldRawEnd, bytes_.end());

  auto movedFile = [&](uint32_t offset) { return offset >= oldRawEnd ? static_cast<uint32_t>(offset + deltaRaw) : offset; };
  auto movedVirtual = [&](uint32_t rva) {
    return (firstFollowingVirtual != 0 && rva >= firstFollowingVirtual) ? static_cast<uint32_t>(rva + deltaVirtual) : rva;
  };

  // Section table.
  uint32_t imageEnd = 0;
  for (const PeSection& s : sections_) {
    uint32_t h = s.headerOffset;
    if (&s == &rsrc) {
      writeU32(out, h + 8, static_cast<uint32_t>(resources.size()));
      writeU32(out, h + 16, newRawSize);
    } else {
      writeU32(out, h + 12, movedVirtual(s.virtualAddress));
      if (s.rawSize != 0) writeU32(out, h + 20, movedFile(s.rawPointer));
      for (uint32_t field : {24u, 28u}) {
        uint32_t pointer = readU32(out, h + field);
        if (pointer != 0) writeU32(out, h + field, movedFile(pointer));
      }
    }
    uint32_t virtualSize = readU32(out, h + 8);
    uint32_t end = readU32(out, h + 12) + alignUp(virtualSize ? virtualSize : readU32(out, h + 16), sectionAlignment_);
    imageEnd = std::max(imageEnd, end);
  }

  // Data directories: the resource directory gets its new size; base
  // relocations and debug data move with their sections; nothing else may
  // point behind the resources.
  for (uint32_t i = 0; i < dirs.size(); ++i) {
    uint32_t entry = dataDirectoryOffset() + i * 8;
    if (i == kDirectoryResource) {
      writeU32(out, entry + 4, static_cast<uint32_t>(resources.size()));
      continue;
    }
    if (dirs[i].rva == 0 || firstFollowingVirtual == 0 || dirs[i].rva < rsrc.virtualAddress) continue;
    if (dirs[i].rva < firstFollowingVirtual) fail("data directory " + std::to_string(i) + " lies inside the resources");
    if (i != kDirectoryBaseReloc && i != kDirectoryDebug)
      fail("data directory " + std::to_string(i) + " lies behind the resources");
    writeU32(out, entry, movedVirtual(dirs[i].rva));
    if (i == kDirectoryDebug) {
      // Each 28-byte debug entry names its data by address and file offset.
      uint32_t moved = movedVirtual(dirs[i].rva);
      for (const PeSection& s : sections_) {
        uint32_t va = readU32(out, s.headerOffset + 12);
        if (moved < va || moved >= va + readU32(out, s.headerOffset + 16)) continue;
        uint32_t at = readU32(out, s.headerOffset + 20) + (moved - va);
        for (uint32_t e = 0; e + 28 <= dirs[i].size; e += 28) {
          uint32_t address = readU32(out, at + e + 20), pointer = readU32(out, at + e + 24);
          if (address) writeU32(out, at + e + 20, movedVirtual(address));
          if (pointer) writeU32(out, at + e + 24, movedFile(pointer));
        }
      }
    }
  }

  uint32_t entryPoint = readU32(bytes_, optionalHeader_ + 16);
  if (firstFollowingVirtual != 0 && entryPoint >= firstFollowingVirtual) fail("the entry point lies behind the resources");
  if (!is64_) writeU32(out, optionalHeader_ + 24, movedVirtual(readU32(bytes_, optionalHeader_ + 24)));  // BaseOfData
  if (rsrc.characteristics & kScnCntInitializedData)
    writeU32(out, optionalHeader_ + 8, static_cast<uint32_t>(readU32(bytes_, optionalHeader_ + 8) + (newRawSize - rsrc.rawSize)));
  writeU32(out, optionalHeader_ + 56, imageEnd);
  uint32_t symbols = symbolTablePointer();
  if (symbols != 0) writeU32(out, coffHeader_ + 8, movedFile(symbols));
  writeU32(out, checksumOffset(), computePeChecksum(out, checksumOffset()));
  return out;
}

uint32_t computePeChecksum(const Bytes& image, uint32_t checksumOffset) {
  uint64_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2) {
    if (i == checksumOffset || i == checksumOffset + 2) continue;
    uint32_t word = image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + image.size());
}

}  // namespace corvane
