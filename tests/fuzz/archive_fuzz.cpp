// Fuzzes the launcher's reader of the embedded archive: whatever the bytes,
// the check must not read outside them, and an archive it accepts must walk
// to its exact end.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "archive/archive_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int count = 0;
  if (checkEmbeddedArchive(data, size, &count) != ArchiveValid) return 0;
  size_t offset = 4;
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    ArchiveEntry entry;
    readArchiveEntry(data, &offset, &entry);
    total += strlen(entry.name);
    if (entry.size > 0) total += entry.data[entry.size - 1];
  }
  if (offset != size) __builtin_trap();
  return static_cast<int>(total & 0);
}
