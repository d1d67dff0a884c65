// Reading a PE image and writing it back with a new resource section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bytes.h"

namespace corvane {

struct PeSection {
  std::string name;  // as stored: up to 8 characters, or "/N" for a long name
  uint32_t headerOffset;
  uint32_t virtualSize;
  uint32_t virtualAddress;
  uint32_t rawSize;
  uint32_t rawPointer;
  uint32_t characteristics;
};

struct PeDataDirectory {
  uint32_t rva;
  uint32_t size;
};

enum : int {
  kDirectoryExport = 0,
  kDirectoryImport = 1,
  kDirectoryResource = 2,
  kDirectoryException = 3,
  kDirectorySecurity = 4,
  kDirectoryBaseReloc = 5,
  kDirectoryDebug = 6,
};

class PeImage {
 public:
  // Parses the headers; throws GeneratorError naming |label| when the bytes
  // are not a PE image this tool can rewrite.
  PeImage(Bytes bytes, std::string label);

  const Bytes& bytes() const { return bytes_; }
  bool is64() const { return is64_; }
  // The COFF header's machine type (0x14C for i686, 0x8664 for x86_64).
  uint16_t machine() const { return readU16(bytes_, coffHeader_); }
  uint32_t sectionAlignment() const { return sectionAlignment_; }
  uint32_t fileAlignment() const { return fileAlignment_; }
  uint32_t sizeOfImage() const { return readU32(bytes_, optionalHeader_ + 56); }
  uint32_t sizeOfHeaders() const { return readU32(bytes_, optionalHeader_ + 60); }
  uint32_t storedChecksum() const { return readU32(bytes_, checksumOffset()); }
  uint32_t symbolTablePointer() const { return readU32(bytes_, coffHeader_ + 8); }
  const std::vector<PeSection>& sections() const { return sections_; }
  std::vector<PeDataDirectory> dataDirectories() const;

  // The section that holds the resource directory, which must start it.
  const PeSection& resourceSection() const;
  // The resource section's bytes (its raw data, cut to its virtual size).
  Bytes resourceBytes() const;

  // A copy of the image whose resource section holds |resources| (laid out for
  // the section's unchanged virtual address); the sections behind it move,
  // headers, data directories and checksum follow.
  Bytes withResourceSection(const Bytes& resources) const;

 private:
  uint32_t checksumOffset() const { return optionalHeader_ + 64; }
  uint32_t dataDirectoryOffset() const { return optionalHeader_ + (is64_ ? 112 : 96); }

  Bytes bytes_;
  std::string label_;
  bool is64_ = false;
  uint32_t coffHeader_ = 0;
  uint32_t optionalHeader_ = 0;
  uint32_t sectionAlignment_ = 0;
  uint32_t fileAlignment_ = 0;
  uint32_t directoryCount_ = 0;
  std::vector<PeSection> sections_;
};

// The image checksum as the Windows loader and imagehlp compute it: 16-bit
// one's-complement-style sum of the file with the checksum field taken as
// zero, plus the file length.
uint32_t computePeChecksum(const Bytes& image, uint32_t checksumOffset);

}  // namespace corvane
