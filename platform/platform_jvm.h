// What hosting the virtual machine asks of the system. The Windows build
// links the real implementation; the native tests link one over POSIX, so
// the same sequences run against OpenJDK's libjvm.so.
#pragma once

#include <stdint.h>

// Makes the runtime's own DLL folder (the folder above the one holding
// |libraryPath|) part of the DLL search, so DLLs that jvm.dll needs from
// there are found. Nothing when the system cannot.
void platformAddRuntimeDirectory(const char* libraryPath);
// LoadLibraryA of |path| made full against the current folder, so that the
// file loaded is the one found there and not one the DLL search prefers;
// null on failure (the last error tells why).
void* platformLoadLibrary(const char* path);
void* platformFindExport(void* library, const char* name);
void platformFreeLibrary(void* library);

// SetCurrentDirectoryA; false on failure.
bool platformSetCurrentDirectory(const char* path);
// GetModuleFileNameA of the executable: the characters written, |size| when
// the path was cut, 0 on failure.
unsigned long platformExecutablePath(char* buffer, unsigned long size);
// The special folder |csidl| (SHGetSpecialFolderPath, looked up at run time
// in SHELL32) as a heap text in the process's code page; null when the
// library, the function or the folder is not there.
char* platformSpecialFolder(int csidl);

// The launcher's process id.
unsigned long platformProcessId();
// Creates the output pipe |name| for this process alone; null on failure.
void* platformCreateOutputPipe(const char* name);
// Starts the pipe reader on |pipe|; null on failure.
void* platformStartPipeReader(void* pipe);
// Registers the service's console control handler.
void platformRegisterServiceConsoleHandler();

// The system code page's |text| as UTF-16 into |out| (|capacity| units);
// the number of units, or -1 when it does not fit or cannot be converted.
int platformAnsiToUtf16(const char* text, uint16_t* out, int capacity);
