// The Windows side of the portable code's seams.
#include <windows.h>

#include "platform_config.h"
#include "platform_files.h"

int platformPathKind(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int platformLoadString(void* module, unsigned id, char* buffer, int size) {
  return LoadStringA(static_cast<HINSTANCE>(module), id, buffer, size);
}

void platformSetPriorityClass(unsigned long priorityClass) { SetPriorityClass(GetCurrentProcess(), priorityClass); }

unsigned long platformCurrentDirectory(unsigned long size, char* buffer) { return GetCurrentDirectoryA(size, buffer); }

unsigned long platformReadIniString(const char* section, const char* key, char* buffer, unsigned long size,
                                    const char* path) {
  return GetPrivateProfileStringA(section, key, "", buffer, size, path);
}
