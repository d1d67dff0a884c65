// The embedded files: extracted into the temporary folder on every start,
// removed by a second copy of the launcher after the application exited.
#include "archive/embedded_archive.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "archive/archive_layout.h"
#include "archive/extraction_folder.h"
#include "config/launcher_config.h"
#include "diagnostics/decision_trace.h"
#include "diagnostics/report.h"
#include "resources/resource_ids.h"
#include "state/launcher_state.h"
#include "text/text_utils.h"

namespace {

const char kArchiveDamaged[] = "The files embedded in this program are damaged; none were extracted.";
const char kArchiveBadName[] = "The files embedded in this program have a name that is not allowed; none were extracted.";
const int kPathSize = 272 + MAX_PATH;

struct Archive {
  const unsigned char* data;
  DWORD size;
  int count;
};

// The archive, when there is one that can be used; damage is reported.
bool loadArchive(Archive* archive, bool reportDamage) {
  HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(IDR_EMBEDDED_ARCHIVE), MAKEINTRESOURCEA(10));
  if (resource == nullptr) return false;
  archive->size = SizeofResource(nullptr, resource);
  if (archive->size <= 1) return false;
  HGLOBAL loaded = LoadResource(nullptr, resource);
  if (loaded == nullptr) return false;
  archive->data = static_cast<const unsigned char*>(LockResource(loaded));
  if (archive->data == nullptr) return false;
  switch (checkEmbeddedArchive(archive->data, archive->size, &archive->count)) {
    case ArchiveValid:
      return true;
    case ArchiveNone:
      return false;
    case ArchiveBadName:
      if (reportDamage) reportError(kArchiveBadName);
      return false;
    case ArchiveDamaged:
      if (reportDamage) reportError(kArchiveDamaged);
      return false;
  }
  return false;
}

// The system's temporary folder and the stored main class: the extraction
// folder of this application. False after a report.
bool extractionDirectory(char* directory, const char* fileAccessMessage, const char* mainClassEncoded) {
  char temporary[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof temporary, temporary);
  if (length == 0 || length > MAX_PATH) {
    reportErrorWithReason(fileAccessMessage, "TEMP_PATH");
    return false;
  }
  if (!copyBounded(directory, kPathSize, temporary) ||
      !copyBounded(directory + length, kPathSize - length, mainClassEncoded)) {
    reportErrorWithCode(kErrorNameTooLong, fileAccessMessage, directory);
    return false;
  }
  return true;
}

bool entryPath(char* path, const char* directory, const char* name) {
  size_t length = strlen(directory);
  return copyBounded(path, kPathSize, directory) && copyBounded(path + length, kPathSize - length, "\\") &&
         copyBounded(path + length + 1, kPathSize - length - 1, name);
}

// True when |file| holds exactly the entry's bytes.
bool sameContents(HANDLE file, const ArchiveEntry& entry) {
  unsigned char* buffer = static_cast<unsigned char*>(malloc(entry.size > 0 ? entry.size : 1));
  DWORD total = 0;
  bool ok = true;
  while (ok && total < entry.size) {
    DWORD got = 0;
    ok = ReadFile(file, buffer + total, entry.size - total, &got, nullptr) && got > 0;
    total += got;
  }
  // Nothing may follow.
  unsigned char extra;
  DWORD more = 0;
  ok = ok && ReadFile(file, &extra, 1, &more, nullptr) && more == 0 && memcmp(buffer, entry.data, entry.size) == 0;
  free(buffer);
  return ok;
}

bool sameSize(const BY_HANDLE_FILE_INFORMATION& information, const ArchiveEntry& entry) {
  return information.nFileSizeHigh == 0 && information.nFileSizeLow == entry.size;
}

// A file an earlier run left that matches the entry in size, time and
// contents is current and not written again.
bool isCurrent(const char* path, const ArchiveEntry& entry) {
  HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool current = false;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) reportInternalError(kInternalErrorFileSize);
  else
    current = sameSize(information, entry) && information.ftLastWriteTime.dwLowDateTime == entry.lastWriteLow &&
              information.ftLastWriteTime.dwHighDateTime == entry.lastWriteHigh && sameContents(file, entry);
  CloseHandle(file);
  return current;
}

// A file in use (another launcher holds it): usable only when it can still
// be read and holds the entry's bytes.
bool inUseButMatching(const char* path, const ArchiveEntry& entry) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION information;
  bool matches = GetFileInformationByHandle(file, &information) && sameSize(information, entry) &&
                 sameContents(file, entry);
  CloseHandle(file);
  return matches;
}

enum WriteResult { Written, InUseMatching, InUseUnusable, WriteFailed };

// |mustBeNew| after an untrusted file was removed: whatever stands there
// now was not there a moment ago, and is not written through.
WriteResult writeEntry(const char* path, const ArchiveEntry& entry, bool mustBeNew) {
  const LauncherConfig& c = launcherConfig;
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, mustBeNew ? CREATE_NEW : CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
      reportErrorWithReason(c.msgFileWriteError, path);
      return WriteFailed;
    }
    if (inUseButMatching(path, entry)) return InUseMatching;
    reportErrorWithReason(c.msgFileWriteError, path);
    return InUseUnusable;
  }
  DWORD written = 0;
  if (!WriteFile(file, entry.data, entry.size, &written, nullptr) || written != entry.size) {
    reportErrorWithReason(c.msgFileWriteError, path);
    CloseHandle(file);
    return WriteFailed;
  }
  FILETIME time = {entry.lastWriteLow, entry.lastWriteHigh};
  if (!SetFileTime(file, nullptr, nullptr, &time)) {
    reportErrorWithReason(c.msgFileWriteError, path);
    CloseHandle(file);
    return WriteFailed;
  }
  CloseHandle(file);
  return Written;
}

// Writes what is not current into the open folder and lists every entry's
// path. False when the extraction ended; files written so far stay.
bool extractEntries(const Archive& archive, const char* directory, GrowableString* list) {
  const LauncherConfig& c = launcherConfig;
  size_t offset = 4;
  for (int i = 0; i < archive.count; ++i) {
    ArchiveEntry entry;
    readArchiveEntry(archive.data, &offset, &entry);
    char path[kPathSize];
    if (!entryPath(path, directory, entry.name)) {
      reportErrorWithCode(kErrorNameTooLong, c.msgFileWriteError, path);
      return false;
    }
    bool removed = false;
    if (!removeUntrustedFile(path, c.msgFileWriteError, &removed)) return false;
    bool existed = removed || GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
    if (removed || !isCurrent(path, entry)) {
      WriteResult result = writeEntry(path, entry, removed);
      if (result == WriteFailed) {
        traceDecision("embedded file", path, ": could not be written");
        return false;
      }
      if (result == InUseUnusable) {
        traceDecision("embedded file", path, ": in use and different, left off the class path");
        continue;
      }
      traceDecision("embedded file", path,
                    result == InUseMatching ? ": in use, and matches: used as it is"
                    : removed               ? ": replaced (it was not ours to trust)"
                    : existed               ? ": replaced (size, time or contents differed)"
                                            : ": extracted");
    } else {
      traceDecision("embedded file", path, ": current (same size, time and contents): reused");
    }
    appendString(list, path);
    appendString(list, ";");
  }
  return true;
}

}  // namespace

void extractEmbeddedArchive() {
  LauncherConfig& c = launcherConfig;
  Archive archive;
  if (!loadArchive(&archive, true)) return;
  launcherState.archiveEntryCount = archive.count;
  char directory[kPathSize];
  if (!extractionDirectory(directory, c.msgFileAccessError, c.mainClassEncoded)) return;
  traceDecision("extraction folder", directory);
  if (!openOrMakeFreshExtractionFolder(directory, sizeof directory, c.msgFileWriteError)) {
    traceDecision("extraction", "ended: the folder is not safe to use");
    return;
  }
  GrowableString list = {};
  bool extracted = extractEntries(archive, directory, &list);
  closeExtractionFolder();
  // An ended extraction leaves the class path as configured.
  if (!extracted || list.length == 0) {
    free(list.text);
    return;
  }
  list.text[--list.length] = '\0';
  launcherState.extractedFiles = list.text;
}

void runCleanupMode(unsigned long processId) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
  if (process != nullptr) {
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
  }
  Archive archive;
  if (!loadArchive(&archive, false)) return;
  // The configuration is not loaded in this mode: its two texts come
  // straight from the string table.
  char* message = loadConfigString(nullptr, IDS_MSG_FILE_ACCESS_ERROR);
  char* mainClassEncoded = loadConfigString(nullptr, IDS_MAIN_CLASS);
  char directory[kPathSize];
  // Nothing is deleted through a link or in someone else's folder.
  if (extractionDirectory(directory, message, mainClassEncoded) && takeFreshFolderOfCleanup(directory, sizeof directory) &&
      openExtractionFolderForCleanup(directory)) {
    size_t offset = 4;
    for (int i = 0; i < archive.count; ++i) {
      ArchiveEntry entry;
      readArchiveEntry(archive.data, &offset, &entry);
      char path[kPathSize];
      if (entryPath(path, directory, entry.name)) DeleteFileA(path);
    }
    closeExtractionFolder();
    RemoveDirectoryA(directory);
  }
  free(message);
  free(mainClassEncoded);
}

void spawnCleanupProcess() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return;
  char processId[kDecimalTextSize];
  decimalText(GetCurrentProcessId(), processId);
  GrowableString commandLine = {};
  appendString(&commandLine, "\"");
  appendString(&commandLine, path);
  appendString(&commandLine, "\" -cvremovetemporaryjarfiles ");
  appendString(&commandLine, processId);
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  const DWORD flags = CREATE_NO_WINDOW | CREATE_DEFAULT_ERROR_MODE | DETACHED_PROCESS;
  passFreshFolderToCleanup();
  if (CreateProcessA(path, commandLine.text, nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  free(commandLine.text);
}
