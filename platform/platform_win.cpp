// The Windows side of the portable code's seams.
#include <windows.h>
#include <sddl.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform_config.h"
#include "platform/platform_files.h"
#include "platform/platform_jvm.h"
#include "platform/platform_process.h"
#include "platform/platform_registry.h"
#include "platform/platform_trace.h"

int platformPathKind(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int platformFindString(void* module, unsigned id, const uint16_t** text) {
  const WCHAR* stored = nullptr;
  // With no buffer, LoadStringW hands out the resource itself: the whole
  // text and its exact length, where LoadStringA only tells how much of a cut
  // text fitted.
  int length = LoadStringW(static_cast<HINSTANCE>(module), id, reinterpret_cast<LPWSTR>(&stored), 0);
  *text = length > 0 ? reinterpret_cast<const uint16_t*>(stored) : nullptr;
  return length > 0 ? length : 0;
}

int platformUtf16ToAnsi(const uint16_t* text, int count, char* buffer, int size) {
  return WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const WCHAR*>(text), count, buffer, size, nullptr, nullptr);
}

void platformSetPriorityClass(unsigned long priorityClass) { SetPriorityClass(GetCurrentProcess(), priorityClass); }

unsigned long platformCurrentDirectory(unsigned long size, char* buffer) { return GetCurrentDirectoryA(size, buffer); }

unsigned long platformReadIniString(const char* section, const char* key, char* buffer, unsigned long size,
                                    const char* path) {
  return GetPrivateProfileStringA(section, key, "", buffer, size, path);
}

bool platformOpensForReading(const char* path) {
  // As the C runtime's fopen(path, "r") opens: a directory does not open.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

long platformReadFileBytes(const char* path, unsigned long offset, void* buffer, unsigned long size) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return -1;
  DWORD read = 0;
  bool ok = SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
            ReadFile(file, buffer, size, &read, nullptr);
  CloseHandle(file);
  return ok ? static_cast<long>(read) : -1;
}

namespace {

void fillEntry(const WIN32_FIND_DATAA& data, DirectoryEntry* entry) {
  entry->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  size_t length = strlen(data.cFileName);
  if (length >= sizeof entry->name) length = sizeof entry->name - 1;
  memcpy(entry->name, data.cFileName, length);
  entry->name[length] = '\0';
  entry->nameLength = length;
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

bool platformFolderIdentity(const char* path, FolderIdentity* identity) {
  // Windows 9x cannot open a folder as a file, and its file systems have no
  // links, so no folder can come back below itself: each gets an identity
  // of its own.
  if (GetVersion() & 0x80000000) {
    static unsigned long counter = 0;
    identity->volumeSerial = 0;
    identity->indexHigh = 0;
    identity->indexLow = ++counter;
    return true;
  }
  // Without FILE_FLAG_OPEN_REPARSE_POINT: a link opens the folder it leads to.
  HANDLE folder = CreateFileA(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  BOOL queried = GetFileInformationByHandle(folder, &information);
  DWORD error = GetLastError();
  CloseHandle(folder);
  if (!queried) {
    SetLastError(error);
    return false;
  }
  identity->volumeSerial = information.dwVolumeSerialNumber;
  identity->indexHigh = information.nFileIndexHigh;
  identity->indexLow = information.nFileIndexLow;
  return true;
}

const char* platformEnvironmentValue(const char* name) { return getenv(name); }

unsigned long platformSetEnvironmentValue(const char* name, const char* value) {
  if (!SetEnvironmentVariableA(name, value)) return GetLastError();
  // msvcrt copied the environment when it loaded; "NAME=" removes. Its
  // entry is never freed: older ones keep the text itself.
  size_t nameLength = strlen(name), valueLength = value != nullptr ? strlen(value) : 0;
  char* entry = static_cast<char*>(malloc(nameLength + valueLength + 2));
  if (entry == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  memcpy(entry, name, nameLength);
  entry[nameLength] = '=';
  if (value != nullptr) memcpy(entry + nameLength + 1, value, valueLength);
  entry[nameLength + 1 + valueLength] = '\0';
  return _putenv(entry) == 0 ? 0 : ERROR_NOT_ENOUGH_MEMORY;
}

bool platformFileStamp(const char* path, FileStamp* stamp) {
  // FindFirstFileA rather than GetFileAttributesExA, which the first
  // Windows 95 lacks; the paths asked about hold no wildcards.
  WIN32_FIND_DATAA data;
  HANDLE search = FindFirstFileA(path, &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  stamp->size = (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  stamp->writeTime = (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                     data.ftLastWriteTime.dwLowDateTime;
  stamp->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

namespace {

// The runtime writes its archives read-only, which refuses deleting them and
// opening them for writing: for a plain file at |path| (no folder, no link)
// the attribute is lifted, |*attributes| keeping what to put back. False
// when it is no plain file or the attribute stays.
bool liftReadOnly(const char* path, DWORD* attributes) {
  *attributes = GetFileAttributesA(path);
  if (*attributes == INVALID_FILE_ATTRIBUTES || (*attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
    return false;
  return !(*attributes & FILE_ATTRIBUTE_READONLY) ||
         SetFileAttributesA(path, *attributes & ~FILE_ATTRIBUTE_READONLY);
}

// Puts back what liftReadOnly lifted, keeping the last error.
void restoreAttributes(const char* path, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return;
  DWORD error = GetLastError();
  SetFileAttributesA(path, attributes);
  SetLastError(error);
}

// FlushFileBuffers needs write access.
bool flushToDisk(const char* path) {
  DWORD attributes;
  if (!liftReadOnly(path, &attributes)) return false;
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                            nullptr);
  bool flushed = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
  DWORD error = GetLastError();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  SetLastError(error);
  restoreAttributes(path, attributes);
  return flushed;
}

}  // namespace

bool platformDeleteFile(const char* path) {
  DWORD attributes;
  if (!liftReadOnly(path, &attributes)) return false;
  if (DeleteFileA(path)) return true;
  // Still in use: it stays as it was.
  restoreAttributes(path, attributes);
  return false;
}

bool platformPublishFile(const char* temporary, const char* final) {
  // Without MOVEFILE_REPLACE_EXISTING: an archive another instance finished
  // first stays, and may be mapped by a running program.
  return flushToDisk(temporary) && MoveFileExA(temporary, final, MOVEFILE_WRITE_THROUGH);
}

bool platformFreeDiskSpace(const char* path, unsigned long long* bytes) {
  // Looked up at run time: the first Windows 95 does not have it.
  typedef BOOL(WINAPI * FreeSpaceFunction)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
  FreeSpaceFunction freeSpace =
      kernel == nullptr ? nullptr
                        : reinterpret_cast<FreeSpaceFunction>(
                              reinterpret_cast<void*>(GetProcAddress(kernel, "GetDiskFreeSpaceExA")));
  ULARGE_INTEGER available;
  if (freeSpace == nullptr || !freeSpace(path, &available, nullptr, nullptr)) return false;
  *bytes = available.QuadPart;
  return true;
}

namespace {
HKEY rootKey(RegistryRoot root) { return root == kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE; }
}  // namespace

int readRegistryString(RegistryRoot root, const char* keyPath, const char* valueName, char* buffer,
                       unsigned long size) {
  if (size > 0) buffer[0] = '\0';
  HKEY key;
  if (RegOpenKeyExA(rootKey(root), keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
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

void* platformOpenRegistryKey(RegistryRoot root, const char* keyPath) {
  HKEY key;
  if (RegOpenKeyExA(rootKey(root), keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

bool platformEnumerateRegistryKey(void* key, unsigned long index, char* name, unsigned long size) {
  DWORD length = size;
  return RegEnumKeyExA(static_cast<HKEY>(key), index, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void platformCloseRegistryKey(void* key) { RegCloseKey(static_cast<HKEY>(key)); }

void platformAddRuntimeDirectory(const char* libraryPath) {
  // Asked first for the size the full path needs.
  DWORD size = GetFullPathNameA(libraryPath, 0, nullptr, nullptr);
  if (size == 0) return;
  char* full = static_cast<char*>(malloc(size));
  DWORD length = GetFullPathNameA(libraryPath, size, full, nullptr);
  bool usable = length > 0 && length < size;
  // C:\jre\bin\server\jvm.dll -> C:\jre\bin
  for (int cut = 0; usable && cut < 2; ++cut) {
    char* separator = strrchr(full, '\\');
    if (separator == nullptr) usable = false;
    else *separator = '\0';
  }
  usable = usable && strchr(full, '\\') != nullptr;  // nothing above a drive's root
  // Not on every system (Windows XP before SP1, Windows 9x): looked up.
  typedef BOOL(WINAPI * SetDllDirectoryFunction)(LPCSTR);
  SetDllDirectoryFunction setDllDirectory = reinterpret_cast<SetDllDirectoryFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "SetDllDirectoryA")));
  if (usable && setDllDirectory != nullptr) setDllDirectory(full);
  free(full);
}

void* platformLoadLibrary(const char* path) { return LoadLibraryA(path); }

void* platformFindExport(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void platformFreeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

bool platformSetCurrentDirectory(const char* path) { return SetCurrentDirectoryA(path) != 0; }

unsigned long platformExecutablePath(char* buffer, unsigned long size) { return GetModuleFileNameA(nullptr, buffer, size); }

bool platformSpecialFolder(int csidl, char* buffer) {
  HMODULE shell = LoadLibraryA("SHELL32.DLL");
  if (shell == nullptr) return false;
  typedef BOOL(WINAPI * SpecialFolderFunction)(HWND, LPSTR, int, BOOL);
  SpecialFolderFunction specialFolder = reinterpret_cast<SpecialFolderFunction>(
      reinterpret_cast<void*>(GetProcAddress(shell, "SHGetSpecialFolderPathA")));
  return specialFolder != nullptr && specialFolder(nullptr, buffer, csidl, FALSE);
}

unsigned long platformProcessId() { return GetCurrentProcessId(); }

void* platformCreateOutputPipe(const char* name) {
  // Ours alone: no other process can take the name first, and no other
  // machine can connect. Systems before Vista refuse the second flag.
  const DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE;
  const DWORD rejectRemoteClients = 0x00000008;
  // A pipe without a buffer holds every write of the program until the
  // reader has taken it: one wait on the reader per line printed.
  const DWORD bufferSize = 65536;
  HANDLE pipe = CreateNamedPipeA(name, openMode, rejectRemoteClients, 1, bufferSize, bufferSize, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE && GetLastError() == ERROR_INVALID_PARAMETER)
    pipe = CreateNamedPipeA(name, openMode, 0, 1, bufferSize, bufferSize, 0, nullptr);
  return pipe == INVALID_HANDLE_VALUE ? nullptr : pipe;
}


namespace {
// A user's logoff must not end a service's application.
BOOL WINAPI serviceConsoleHandler(DWORD event) { return event == CTRL_LOGOFF_EVENT; }
}  // namespace

void platformRegisterServiceConsoleHandler() { SetConsoleCtrlHandler(serviceConsoleHandler, TRUE); }

int platformAnsiToUtf16(const char* text, uint16_t* out, int capacity) {
  int count = MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<LPWSTR>(out), capacity);
  return count > 0 ? count - 1 : -1;
}

void platformCloseHandle(void* handle) { CloseHandle(static_cast<HANDLE>(handle)); }
void platformSignalEvent(void* event) { SetEvent(static_cast<HANDLE>(event)); }
void platformSleep(unsigned milliseconds) { Sleep(milliseconds); }

void* platformOpenTraceFile(const char* path) {
  // Readable by its owner (a service's own account) and the Administrators
  // alone: a trace names folders, files and the runtime's options.
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FA;;;OW)(A;;FA;;;BA)", SDDL_REVISION_1, &descriptor,
                                                           nullptr))
    attributes.lpSecurityDescriptor = descriptor;
  // The link itself is opened, never what it points to, and then refused.
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (descriptor != nullptr) LocalFree(descriptor);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
    CloseHandle(file);
    return nullptr;
  }
  return file;
}

void* platformTraceStandardError() {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  return error == INVALID_HANDLE_VALUE ? nullptr : error;
}

void platformWriteTrace(void* target, const char* text, unsigned long length) {
  // A trace line between a failure and its report must not change the
  // error code the report shows.
  DWORD error = GetLastError();
  DWORD written;
  WriteFile(static_cast<HANDLE>(target), text, length, &written, nullptr);
  SetLastError(error);
}
