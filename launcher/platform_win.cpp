// The Windows side of the portable code's seams.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform_config.h"
#include "platform_files.h"
#include "platform_registry.h"
#include "text_utils.h"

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

bool platformOpensForReading(const char* path) {
  FILE* file = fopen(path, "r");
  if (file == nullptr) return false;
  fclose(file);
  return true;
}

namespace {

bool fillEntry(const WIN32_FIND_DATAA& data, DirectoryEntry* entry) {
  entry->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry->isReparsePoint = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return copyBounded(entry->name, sizeof entry->name, data.cFileName);
}

}  // namespace

void* platformFindFirstFile(const char* pattern, DirectoryEntry* entry, unsigned long* error) {
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(pattern, &data);
  if (search == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return nullptr;
  }
  fillEntry(data, entry);
  return search;
}

bool platformFindNextFile(void* search, DirectoryEntry* entry, unsigned long* error) {
  WIN32_FIND_DATAA data;
  if (!FindNextFileA(static_cast<HANDLE>(search), &data)) {
    *error = GetLastError();
    return false;
  }
  fillEntry(data, entry);
  return true;
}

void platformFindClose(void* search) {
  // Keeps the listing's error code for a report that may follow.
  DWORD error = GetLastError();
  FindClose(static_cast<HANDLE>(search));
  SetLastError(error);
}

const char* platformEnvironmentValue(const char* name) { return getenv(name); }

int readRegistryString(const char* keyPath, const char* valueName, char* buffer, unsigned long size) {
  if (size > 0) buffer[0] = '\0';
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
  DWORD type = 0;
  // One byte is kept for a terminator the stored value may lack.
  DWORD length = size > 0 ? size - 1 : 0;
  LONG status = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &length);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0) {
    if (size > 0) buffer[0] = '\0';
    return 1;
  }
  buffer[length] = '\0';
  return 0;
}

void* platformOpenRegistryKey(const char* keyPath) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

bool platformEnumerateRegistryKey(void* key, unsigned long index, char* name, unsigned long size) {
  DWORD length = size;
  return RegEnumKeyExA(static_cast<HKEY>(key), index, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void platformCloseRegistryKey(void* key) { RegCloseKey(static_cast<HKEY>(key)); }
