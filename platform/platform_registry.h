// What the runtime search asks of the registry. The Windows build links the
// real implementation (HKEY_LOCAL_MACHINE in the view of the process's own
// width; HKEY_CURRENT_USER, which has one view for both); the native tests
// link a double.
#pragma once

enum RegistryRoot { kLocalMachine, kCurrentUser };

// Opens |keyPath| below |root|, reads the string value |valueName| and
// closes the key. 0: read, and of type REG_SZ or REG_EXPAND_SZ (references
// left as they are), the whole value in |*value|, a heap text sized from
// what the registry reports; 1: missing or of another type; -1: the key
// cannot be opened. |*value| is null unless 0 is returned.
int readRegistryString(RegistryRoot root, const char* keyPath, const char* valueName, char** value);

// Room for any key's name in any code page: at most 255 characters, each of
// at most three bytes (UTF-8), and the terminator.
const unsigned long kRegistryKeyNameSize = 3 * 255 + 1;

// Opens |keyPath| below |root| for reading; null when it cannot.
void* platformOpenRegistryKey(RegistryRoot root, const char* keyPath);
// The name of subkey |index| of |key| (at most |size| bytes); false on any
// error, "no more items" among them.
bool platformEnumerateRegistryKey(void* key, unsigned long index, char* name, unsigned long size);
void platformCloseRegistryKey(void* key);
