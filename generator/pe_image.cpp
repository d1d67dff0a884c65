#include "pe_image.h"

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

const uint32_t kScnMemDiscardable = 0x02000000;
const uint32_t kScnCntInitializedData = 0x00000040;

// What a section takes in memory: its virtual size, or its raw size when
// that is 0, in whole section-alignment units.
uint32_t memorySize(uint32_t virtualSize, uint32_t rawSize, uint32_t alignment) {
  return alignUp(virtualSize ? virtualSize : rawSize, alignment);
}

}  // namespace

// The headers are checked against what a linker writes, not merely against
// what can be read: the image is rewritten and given a new checksum, and a
// header no linker would produce (an e_lfanew that is odd or points past
// the file, a checksum field outside the headers, sections that overlap or
// run out of order) would otherwise come out as an image that looks
// well-formed and is not.
PeImage::PeImage(Bytes bytes, std::string label) : bytes_(std::move(bytes)), label_(std::move(label)) {
  auto fail = [this](const std::string& why) { throw GeneratorError(label_ + ": " + why); };
  if (bytes_.size() < 64 || bytes_[0] != 'M' || bytes_[1] != 'Z') fail("not a PE image (no MZ header)");
  uint32_t peOffset = readU32(bytes_, 0x3C);
  if (peOffset > bytes_.size() || bytes_.size() - peOffset < 24 || readU32(bytes_, peOffset) != 0x00004550)
    fail("not a PE image (no PE signature)");
  if (peOffset < 64 || peOffset % 8 != 0)
    fail("the PE header starts at " + std::to_string(peOffset) + ", not at a multiple of 8 behind the MZ header");
  coffHeader_ = peOffset + 4;
  machine_ = readU16(bytes_, coffHeader_);
  uint16_t sectionCount = readU16(bytes_, coffHeader_ + 2);
  uint16_t optionalSize = readU16(bytes_, coffHeader_ + 16);
  characteristics_ = readU16(bytes_, coffHeader_ + 18);
  optionalHeader_ = coffHeader_ + 20;
  if (static_cast<uint64_t>(optionalHeader_) + optionalSize > bytes_.size())
    fail("the optional header lies outside the file");
  if (optionalSize < 2) fail("not a PE32 or PE32+ image");
  uint16_t magic = readU16(bytes_, optionalHeader_);
  if (magic == 0x10B) is64_ = false;
  else if (magic == 0x20B) is64_ = true;
  else fail("not a PE32 or PE32+ image");
  if (machine_ != (is64_ ? kMachineAmd64 : kMachineI386))
    fail(is64_ ? "a PE32+ image not for x86_64" : "a PE32 image not for i686");
  if ((characteristics_ & kFileExecutableImage) == 0) fail("not an executable image");
  if (optionalSize < (is64_ ? 112u : 96u)) fail("optional header too small");
  sectionAlignment_ = readU32(bytes_, optionalHeader_ + 32);
  fileAlignment_ = readU32(bytes_, optionalHeader_ + 36);
  auto powerOfTwo = [](uint32_t value) { return value != 0 && (value & (value - 1)) == 0; };
  if (!powerOfTwo(fileAlignment_) || fileAlignment_ < 512 || fileAlignment_ > 65536 || !powerOfTwo(sectionAlignment_) ||
      sectionAlignment_ < fileAlignment_)
    fail("bad section or file alignment");
  directoryCount_ = readU32(bytes_, optionalHeader_ + (is64_ ? 108 : 92));
  if (directoryCount_ > 16 || dataDirectoryOffset() + directoryCount_ * 8 > optionalHeader_ + optionalSize)
    fail("bad data directory count");
  uint32_t sectionTable = optionalHeader_ + optionalSize;
  if (static_cast<uint64_t>(sectionTable) + sectionCount * 40u > bytes_.size())
    fail("the section table lies outside the file");
  // SizeOfHeaders covers everything up to the end of the section table, the
  // checksum field among it.
  uint32_t headersEnd = sectionTable + sectionCount * 40u;
  uint32_t headers = sizeOfHeaders();
  if (headers < headersEnd || headers > bytes_.size() || headers % fileAlignment_ != 0)
    fail("SizeOfHeaders (" + std::to_string(headers) + ") does not cover the headers in whole file-alignment units");
  if (sectionCount == 0) fail("the image has no sections");

  uint64_t nextVirtual = alignUp(headers, sectionAlignment_), nextRaw = headers;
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
    auto sectionFail = [&](const std::string& why) {
      fail("section " + std::to_string(i + 1) + " (" + s.name + ") " + why);
    };
    if (s.virtualAddress < nextVirtual)
      sectionFail("overlaps the headers or the section before it in memory, or is out of order");
    if (s.virtualAddress % sectionAlignment_ != 0) sectionFail("is not aligned to the section alignment");
    nextVirtual = s.virtualAddress +
                  static_cast<uint64_t>(memorySize(s.virtualSize, s.rawSize, sectionAlignment_));
    if (s.rawSize != 0) {
      if (s.rawPointer % fileAlignment_ != 0 || s.rawSize % fileAlignment_ != 0)
        sectionFail("is not aligned to the file alignment");
      if (s.rawPointer < nextRaw)
        sectionFail("overlaps the headers or the section before it in the file, or is out of order");
      if (static_cast<uint64_t>(s.rawPointer) + s.rawSize > bytes_.size()) sectionFail("lies outside the file");
      nextRaw = static_cast<uint64_t>(s.rawPointer) + s.rawSize;
    }
    sections_.push_back(s);
  }
  if (sizeOfImage() < nextVirtual || sizeOfImage() >= kMaxImageSize) fail("SizeOfImage does not fit the sections");
  uint32_t symbols = symbolTablePointer();
  if (symbols != 0 && (symbols < nextRaw || symbols > bytes_.size()))
    fail("the symbol table lies among the sections or outside the file");
  for (uint32_t i = 0; i < directoryCount_; ++i) {
    uint32_t rva = readU32(bytes_, dataDirectoryOffset() + i * 8);
    uint32_t size = readU32(bytes_, dataDirectoryOffset() + i * 8 + 4);
    // The certificate table is named by a file offset, all others by address.
    uint64_t limit = i == kDirectorySecurity ? bytes_.size() : sizeOfImage();
    if (rva != 0 && static_cast<uint64_t>(rva) + size > limit)
      fail("data directory " + std::to_string(i) + " lies outside the image");
  }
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
  if (resources.size() >= kMaxImageSize)
    fail("resources of " + std::to_string(resources.size()) + " bytes; Windows loads images of less than 2 GiB");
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

  // Section table. Room the image reserves past its last section stays
  // reserved: what a directory names there must stay inside the image.
  uint64_t oldImageEnd = 0;
  for (const PeSection& s : sections_)
    oldImageEnd = std::max<uint64_t>(oldImageEnd, s.virtualAddress + static_cast<uint64_t>(memorySize(
                                                      s.virtualSize, s.rawSize, sectionAlignment_)));
  uint64_t imageEnd = 0;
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
    uint64_t end = readU32(out, h + 12) +
                   static_cast<uint64_t>(memorySize(readU32(out, h + 8), readU32(out, h + 16), sectionAlignment_));
    imageEnd = std::max(imageEnd, end);
  }
  imageEnd += sizeOfImage() - oldImageEnd;

  // Data directories: the resource directory gets its new size; base
  // relocations and debug data move with their sections; nothing else may
  // point behind the resources.
  for (uint32_t i = 0; i < dirs.size(); ++i) {
    uint32_t entry = dataDirectoryOffset() + i * 8;
    if (i == kDirectoryResource) {
      writeU32(out, entry + 4, static_cast<uint32_t>(resources.size()));
      continue;
    }
    // The certificate table names a file offset, and a non-empty one was
    // refused above; an empty one names nothing, so it is left naming nothing
    // rather than an offset the new file may not have.
    if (i == kDirectorySecurity) {
      writeU32(out, entry, 0);
      continue;
    }
    // One that starts before the resources and reaches into them names bytes
    // the new resources replace, and an end the new layout may not have.
    if (dirs[i].rva != 0 && dirs[i].rva < rsrc.virtualAddress &&
        dirs[i].rva + static_cast<uint64_t>(dirs[i].size) > rsrc.virtualAddress)
      fail("data directory " + std::to_string(i) + " runs into the resources");
    if (dirs[i].rva == 0 || dirs[i].rva < rsrc.virtualAddress) continue;
    // Behind the resources, only what a moving section holds can be moved
    // with it; anything else would end up inside the new resources or
    // outside the image.
    const PeSection* holder = nullptr;
    for (const PeSection& s : sections_)
      if (dirs[i].rva >= s.virtualAddress &&
          dirs[i].rva - s.virtualAddress < memorySize(s.virtualSize, s.rawSize, sectionAlignment_))
        holder = &s;
    if (holder == &rsrc) fail("data directory " + std::to_string(i) + " lies inside the resources");
    if (holder == nullptr) fail("data directory " + std::to_string(i) + " lies behind the resources in no section");
    if (i != kDirectoryBaseReloc && i != kDirectoryDebug)
      fail("data directory " + std::to_string(i) + " lies behind the resources");
    writeU32(out, entry, movedVirtual(dirs[i].rva));
    if (i == kDirectoryDebug) {
      // Each 28-byte debug entry names its data by address and file offset.
      uint32_t moved = movedVirtual(dirs[i].rva);
      for (const PeSection& s : sections_) {
        uint32_t va = readU32(out, s.headerOffset + 12), raw = readU32(out, s.headerOffset + 16);
        if (moved < va || moved - va >= raw) continue;
        uint32_t at = readU32(out, s.headerOffset + 20) + (moved - va);
        if (dirs[i].size > raw - (moved - va)) fail("the debug directory runs past its section");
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
  // Windows maps an image whole and only below 2 GiB.
  if (imageEnd >= kMaxImageSize)
    fail("the executable would take " + std::to_string(imageEnd) + " bytes in memory; Windows loads less than 2 GiB");
  writeU32(out, optionalHeader_ + 56, static_cast<uint32_t>(imageEnd));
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
