#include "archive/archive_layout.h"

#include <string.h>

namespace {

uint32_t readU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Fixed bytes of an entry besides its name: terminator, FILETIME, size.
const size_t kEntryOverhead = 1 + 8 + 4;

}  // namespace

bool isPlainFileName(const char* name, size_t length) {
  if (length == 0) return false;
  if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) return false;
  for (size_t i = 0; i < length; ++i)
    if (name[i] == '\\' || name[i] == '/' || name[i] == ':') return false;
  return true;
}

ArchiveCheck checkEmbeddedArchive(const unsigned char* data, size_t size, int* count) {
  *count = 0;
  if (data == nullptr || size <= 1) return ArchiveNone;
  if (size < 4) return ArchiveDamaged;
  int32_t entries = static_cast<int32_t>(readU32(data));
  if (entries < 0) return ArchiveDamaged;
  size_t at = 4;
  for (int32_t i = 0; i < entries; ++i) {
    // The name's terminator, within the archive.
    size_t nameLength = 0;
    while (at + nameLength < size && data[at + nameLength] != 0) ++nameLength;
    if (at + nameLength == size) return ArchiveDamaged;
    if (size - at - nameLength < kEntryOverhead) return ArchiveDamaged;
    if (!isPlainFileName(reinterpret_cast<const char*>(data + at), nameLength)) return ArchiveBadName;
    size_t dataAt = at + nameLength + kEntryOverhead;
    uint32_t dataSize = readU32(data + dataAt - 4);
    if (dataSize > size - dataAt) return ArchiveDamaged;
    at = dataAt + dataSize;
  }
  if (at != size) return ArchiveDamaged;
  *count = entries;
  return ArchiveValid;
}

void readArchiveEntry(const unsigned char* data, size_t* offset, ArchiveEntry* entry) {
  size_t at = *offset;
  entry->name = reinterpret_cast<const char*>(data + at);
  at += strlen(entry->name) + 1;
  entry->lastWriteLow = readU32(data + at);
  entry->lastWriteHigh = readU32(data + at + 4);
  entry->size = readU32(data + at + 8);
  entry->data = data + at + 12;
  *offset = at + 12 + entry->size;
}
