// What the launcher's portable code asks of the file system. The Windows
// build links the real implementation; the native tests link a double.
#pragma once

// 1: |path| names an existing directory; 0: an existing non-directory;
// -1: nothing can be found there (the attribute query fails).
int platformPathKind(const char* path);

// True when |path| can be opened for reading (fopen mode "r"); a directory
// cannot.
bool platformOpensForReading(const char* path);

// Reads at most |size| bytes of the file |path| from byte |offset| into
// |buffer|: the count read (short at the end of the file), or -1 when the
// file cannot be opened or read. Opened for reading with every kind of
// sharing, so a file in use can still be looked at.
long platformReadFileBytes(const char* path, unsigned long offset, void* buffer, unsigned long size);

// One entry of a directory listing.
struct DirectoryEntry {
  char name[260];
  bool isDirectory;  // a link to a folder counts as one
};

// FindFirstFileA on |pattern|: the search handle, with the first entry in
// |entry|; null on failure, with the system's error code in |error| (and
// left as the thread's last error, for the report that follows).
void* platformFindFirstFile(const char* pattern, DirectoryEntry* entry, unsigned long* error);
// FindNextFileA: false at the end (|error| 18) or on any other failure.
bool platformFindNextFile(void* search, DirectoryEntry* entry, unsigned long* error);
void platformFindClose(void* search);

// Which folder |path| is, as the file system tells folders apart: the
// volume's serial number and the folder's file index. A junction or symbolic
// link answers for the folder it leads to, so two paths to one folder give
// equal identities. False when the folder cannot be opened or queried, with
// the system's error code left as the thread's last error; |identity| is then
// unchanged.
struct FolderIdentity {
  unsigned long volumeSerial;
  unsigned long indexHigh;
  unsigned long indexLow;
};
bool platformFolderIdentity(const char* path, FolderIdentity* identity);

// The value of environment variable |name| (names compared without regard
// to case, as on Windows), or null when it is not defined.
const char* platformEnvironmentValue(const char* name);
