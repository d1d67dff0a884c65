// Little-endian reads and writes on byte vectors, bounds-checked: a read past
// the end throws GeneratorError instead of touching memory it should not.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

using Bytes = std::vector<uint8_t>;

// Every failure the generator reports to its user; the text names what is wrong.
class GeneratorError : public std::runtime_error {
 public:
  explicit GeneratorError(const std::string& what) : std::runtime_error(what) {}
};

inline void requireRange(const Bytes& data, size_t offset, size_t size, const char* what) {
  if (offset > data.size() || size > data.size() - offset)
    throw GeneratorError(std::string(what) + " lies outside the file");
}

inline uint16_t readU16(const Bytes& data, size_t offset, const char* what = "a field") {
  requireRange(data, offset, 2, what);
  return static_cast<uint16_t>(data[offset] | (data[offset + 1] << 8));
}

inline uint32_t readU32(const Bytes& data, size_t offset, const char* what = "a field") {
  requireRange(data, offset, 4, what);
  return static_cast<uint32_t>(data[offset]) | (static_cast<uint32_t>(data[offset + 1]) << 8) |
         (static_cast<uint32_t>(data[offset + 2]) << 16) | (static_cast<uint32_t>(data[offset + 3]) << 24);
}

inline void writeU16(Bytes& data, size_t offset, uint16_t value) {
  data.at(offset) = static_cast<uint8_t>(value);
  data.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

inline void writeU32(Bytes& data, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) data.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
}

inline void appendU16(Bytes& data, uint16_t value) {
  data.push_back(static_cast<uint8_t>(value));
  data.push_back(static_cast<uint8_t>(value >> 8));
}

inline void appendU32(Bytes& data, uint32_t value) {
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline uint32_t alignUp(uint32_t value, uint32_t alignment) {
  return alignment == 0 ? value : (value + alignment - 1) / alignment * alignment;
}

}  // namespace corvane
