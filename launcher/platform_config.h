// What loading the configuration asks of the system. The Windows build links
// the real implementation; the native tests link a double.
#pragma once

// LoadStringA: copies string |id| of |module| (null: the executable) into
// |buffer| of |size| bytes, cut to size - 1 and terminated; returns the
// characters copied, 0 when the string is absent or empty.
int platformLoadString(void* module, unsigned id, char* buffer, int size);

// SetPriorityClass on the current process; a refusal is ignored.
void platformSetPriorityClass(unsigned long priorityClass);

// GetCurrentDirectoryA: the characters written (without the terminator), 0
// on failure, or the size needed when |size| is too small.
unsigned long platformCurrentDirectory(unsigned long size, char* buffer);

// GetPrivateProfileStringA with the default "": the characters copied.
unsigned long platformReadIniString(const char* section, const char* key, char* buffer, unsigned long size,
                                    const char* path);
