// What loading the configuration asks of the system. The Windows build links
// the real implementation; the native tests link a double.
#pragma once

#include <stdint.h>

// LoadStringW with a zero buffer length: points |*text| at string |id| of
// |module| (null: the executable) as the resource stores it, read-only and
// not terminated, and returns its length in UTF-16 units. 0, with |*text|
// null, when the string is absent or empty.
int platformFindString(void* module, unsigned id, const uint16_t** text);

// WideCharToMultiByte to the system code page: converts |count| units of
// |text| into |buffer| of |size| bytes, without a terminator, and returns the
// bytes written; with |size| 0 writes nothing and returns the bytes needed.
// 0 on failure, also when |size| is too small (nothing usable is written).
int platformUtf16ToAnsi(const uint16_t* text, int count, char* buffer, int size);

// SetPriorityClass on the current process; a refusal is ignored.
void platformSetPriorityClass(unsigned long priorityClass);

// GetCurrentDirectoryA: the characters written (without the terminator), 0
// on failure, or the size needed when |size| is too small.
unsigned long platformCurrentDirectory(unsigned long size, char* buffer);

// GetPrivateProfileStringA with the default "": the characters copied.
unsigned long platformReadIniString(const char* section, const char* key, char* buffer, unsigned long size,
                                    const char* path);
