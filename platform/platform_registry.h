// What the runtime search asks of the registry. The Windows build links the
// real implementation (HKEY_LOCAL_MACHINE in the view of the process's own
// width; HKEY_CURRENT_USER, which has one view for both); the native tests
// link a double.
#pragma once

enum RegistryRoot { kLocalMachine, kCurrentUser };

// Opens |keyPath| below |root|, reads the string value |valueName| into
// |buffer| (at most |size| bytes, terminated) and closes the key.
// 0: read, and of type REG_SZ or REG_EXPAND_SZ (references left as they
// are); 1: missing, too large for the buffer or of another type; -1: the key
// cannot be opened. |buffer| is empty unless 0 is returned.
int readRegistryString(RegistryRoot root, const char* keyPath, const char* valueName, char* buffer,
                       unsigned long size);

// Opens |keyPath| below |root| for reading; null when it cannot.
void* platformOpenRegistryKey(RegistryRoot root, const char* keyPath);
// The name of subkey |index| of |key| (at most |size| bytes); false on any
// error, "no more items" among them.
bool platformEnumerateRegistryKey(void* key, unsigned long index, char* name, unsigned long size);
void platformCloseRegistryKey(void* key);
