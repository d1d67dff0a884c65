// Room platform/ (ground): the platform_*.h seams and their Windows side
// (platform_win.cpp), the test hooks. Uses no other room.
//
// What the launcher's portable code asks of the file system. The Windows
// build links the real implementation; the native tests link a double.
#pragma once

#include <stddef.h>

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

// Room for any file name in any code page: at most 259 UTF-16 units, each
// of at most three bytes (UTF-8), and the terminator.
const size_t kDirectoryEntryNameSize = 3 * 259 + 1;

// One entry of a directory listing.
struct DirectoryEntry {
  char name[kDirectoryEntryNameSize];  // in the process's code page
  size_t nameLength;  // strlen(name), known to the listing from its copy
  bool isDirectory;   // a link to a folder counts as one
  // The code page cannot hold the name: |name| shows it with '?' for what
  // it lacks, and names no file.
  bool nameLost;
};

// FindFirstFile on |pattern| (the wide call, so that no name is cut to the
// ANSI call's 260 bytes): the search handle, with the first entry in
// |entry|; null on failure, with the system's error code in |error| (and
// left as the thread's last error, for the report that follows).
void* platformFindFirstFile(const char* pattern, DirectoryEntry* entry, unsigned long* error);
// FindNextFile: false at the end (|error| 18) or on any other failure.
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

// What a file is, as far as a key over it needs: its size and its last
// write time (100-nanosecond units, whatever the epoch). False when nothing
// can be found at |path|; |stamp| is then unchanged.
struct FileStamp {
  unsigned long long size;
  unsigned long long writeTime;
  bool isDirectory;
};
bool platformFileStamp(const char* path, FileStamp* stamp);

// Deletes the file |path|, read-only or not (the runtime writes its
// archives read-only). False when it cannot, also while someone holds it
// open without delete sharing.
bool platformDeleteFile(const char* path);

// Makes the finished file |temporary| the file |final|: its data flushed to
// the disk first, then renamed without replacing anything. False when
// |final| exists already or either step fails; |temporary| then stays.
bool platformPublishFile(const char* temporary, const char* final);

// Whether the file at |path| may be taken for one of the launcher's own:
// 1 when it is no link and belongs to this user, the local system or the
// Administrators (always on Windows 9x, which keeps no owners), 0 when it is
// a link or someone else's, -1 when nothing is there or its owner cannot be
// read.
int platformFileTrust(const char* path);

// Creates the file |path|, which must not exist yet, holding the |size|
// bytes of |data|. False when it cannot; nothing is left behind then.
bool platformWriteNewFile(const char* path, const void* data, unsigned long size);

// The bytes free for this user on the volume that holds |path|; false when
// the system cannot tell.
bool platformFreeDiskSpace(const char* path, unsigned long long* bytes);

// Why a folder the launcher keeps its own files in was not taken.
enum FolderRefusal {
  kFolderTaken,         // usable
  kFolderCallFailed,    // a system call failed (or nothing could be created)
  kFolderIsLink,        // a junction or symbolic link stands there
  kFolderNotFolder,     // something other than a folder stands there
  kFolderForeignOwner,  // it belongs to someone this user does not trust
};

// Makes |directory| a folder that only this user, the local system and the
// Administrators can change, by the extraction folder's rules: creates it
// with the protected access list of protectedFolderAccess, or takes an
// existing folder that is no link and has a trusted owner and resets its
// access list. The folder is then held open without delete sharing until
// the process ends. The parent must exist. Nothing is reported.
FolderRefusal platformOpenProtectedFolder(const char* directory);

// The value of environment variable |name| (names compared without regard
// to case, as on Windows), or null when it is not defined.
const char* platformEnvironmentValue(const char* name);
// Sets variable |name| to |value| (null: removes it) for this process: for
// the system, so that what is loaded later sees it, and for the C library's
// copy, which platformEnvironmentValue reads. 0, or the system's code.
unsigned long platformSetEnvironmentValue(const char* name, const char* value);
