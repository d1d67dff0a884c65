#include "jvm/class_data_archive.h"

#include <stdlib.h>
#include <string.h>

#include "config/launcher_config.h"
#include "diagnostics/decision_trace.h"
#include "jvm/java_release.h"
#include "jvm/java_version.h"
#include "platform/platform_files.h"
#include "platform/platform_jvm.h"
#include "text/text_utils.h"

namespace {

const char kTraceKey[] = "class data archive";
const int kLocalAppDataFolder = 0x1C;  // CSIDL_LOCAL_APPDATA
const char kFolderNames[] = "Corvane\0ClassData";  // textAt
// The first HotSpot that writes an archive at the end.
const unsigned kFirstDumpingVersion = 13;
// A runtime that cannot finish writing its archive ends the process with 1
// after the application has ended; a dump is asked for only with room to
// spare (an archive of a few thousand classes takes some 10 MB).
const unsigned long long kFreeSpaceNeeded = 256ull << 20;
// The runtime's own notes while it writes (a class too old to archive, say)
// would reach the application's standard output; an -Xlog option of the
// configuration comes later and still wins.
const char kSilentArchiving[] = "-Xlog:cds*=off";
const size_t kNameLimit = 32;

// Set while a dump was asked for: the runtime's temporary name and the
// key's name it gets once complete.
struct PendingDump {
  char* temporary;
  char* final;
};
PendingDump pendingDump;

// --- Paths ------------------------------------------------------------------

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The separator |path| uses ('/' in a native test's paths), '\' without one.
char separatorIn(const char* path) {
  char separator = '\\';
  for (const char* p = path; *p != '\0'; ++p)
    if (isSeparator(*p)) separator = *p;
  return separator;
}

// A new text: the parts joined as they are.
char* joinTexts(const char* const* parts, int count) {
  size_t length = 1;
  for (int i = 0; i < count; ++i) length += strlen(parts[i]);
  char* text = static_cast<char*>(malloc(length));
  if (text == nullptr) return nullptr;
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    size_t n = strlen(parts[i]);
    memcpy(text + at, parts[i], n);
    at += n;
  }
  text[at] = '\0';
  return text;
}

// "class data archive: skipped (WHY)", WHY the parts given joined.
void traceSkipped(const char* why, const char* more = "", const char* more2 = "", const char* more3 = "") {
  if (!decisionTraceOn()) return;
  const char* parts[] = {"skipped (", why, more, more2, more3, ")"};
  char* text = joinTexts(parts, 6);
  if (text != nullptr) traceDecision(kTraceKey, text);
  free(text);
}

char* joinPath(const char* folder, const char* name) {
  const char separator[2] = {separatorIn(folder), '\0'};
  const char* parts[] = {folder, separator, name};
  return joinTexts(parts, 3);
}

// |path| without its last |levels| parts; null when it has fewer.
char* parentOf(const char* path, int levels) {
  char* parent = duplicateText(path);
  for (int i = 0; i < levels; ++i) {
    char* last = nullptr;
    for (char* p = parent; *p != '\0'; ++p)
      if (isSeparator(*p)) last = p;
    if (last == nullptr || last == parent) {
      free(parent);
      return nullptr;
    }
    *last = '\0';
  }
  return parent;
}

bool startsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

bool endsWith(const char* text, const char* suffix) {
  size_t a = strlen(text), b = strlen(suffix);
  return a >= b && strcmp(text + a - b, suffix) == 0;
}

bool equalIgnoringCase(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
    char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// --- The runtime ------------------------------------------------------------

// Whether the runtime at |library| can write and map an archive: HotSpot
// (JVM_VARIANT when the release file names one, and in any case the default
// archive classes.jsa beside the library, which every HotSpot from 12 on
// ships, OpenJ9 does not, and without which HotSpot refuses to write one)
// of version 13 or later. Traces why not.
bool runtimeCanArchive(const char* library) {
  // <home>\bin\server\jvm.dll (lib/server/libjvm.so natively).
  char* home = parentOf(library, 3);
  char* libraryFolder = parentOf(library, 1);
  bool can = false;
  char version[64], variant[64];
  JavaVersion parsed;
  if (home == nullptr || libraryFolder == nullptr) {
    traceSkipped("the runtime's Java home is unknown");
  } else if (!readReleaseValue(home, "JAVA_VERSION", version, sizeof version) ||
             !parseFoundJavaVersion(version, &parsed)) {
    traceSkipped("the runtime's version is unknown: no release file with JAVA_VERSION");
  } else if (parsed.parts[0] < kFirstDumpingVersion) {
    traceSkipped("version ", version, ": archives need HotSpot 13 or later");
  } else if (readReleaseValue(home, "JVM_VARIANT", variant, sizeof variant) && !equalIgnoringCase(variant, "hotspot")) {
    traceSkipped("not a HotSpot runtime: JVM_VARIANT=", variant);
  } else {
    char* defaultArchive = joinPath(libraryFolder, "classes.jsa");
    FileStamp stamp;
    can = defaultArchive != nullptr && platformFileStamp(defaultArchive, &stamp) && !stamp.isDirectory;
    if (!can) traceSkipped("no classes.jsa beside the runtime: not HotSpot, or without its default archive");
    free(defaultArchive);
  }
  free(home);
  free(libraryFolder);
  return can;
}

// --- The options --------------------------------------------------------------

// Options that manage class data sharing themselves, or with which the
// runtime cannot write an archive (it then ends the process): with any of
// them the launcher adds nothing.
const char kConflictingPrefixes[] =
    "-Xshare:\0"                         // sharing chosen by the configuration
    "-XX:-UseCompressedClassPointers\0"  // the default archive cannot be mapped
    "-agentlib:\0-agentpath:\0-Xrun\0-javaagent:\0"  // agents: no dump with them
    "-XX:Flags=\0-XX:VMOptionsFile=\0";             // options the launcher cannot see; the empty text ends

// The option of |token| that conflicts, as a new text for the trace: the
// option's name, never its value, which may be a secret. Null when none
// does.
char* conflictOf(const char* token) {
  for (const char* prefix = kConflictingPrefixes; *prefix != '\0'; prefix += strlen(prefix) + 1)
    if (startsWith(token, prefix)) return duplicateText(prefix);
  // Any -XX: flag on sharing or archives: SharedArchiveFile,
  // ArchiveClassesAtExit, AutoCreateSharedArchive, UseSharedSpaces, ...
  if (startsWith(token, "-XX:")) {
    char* name = duplicateText(token);
    char* value = strchr(name, '=');
    if (value != nullptr) *value = '\0';
    for (const char* p = name; *p != '\0'; ++p)
      if (startsWith(p, "Shared") || startsWith(p, "Archiv")) return name;
    free(name);
  }
  return nullptr;
}

struct Tokens {
  int count;
  char** entries;
};

Tokens tokensOf(const char* text) {
  Tokens tokens = {0, nullptr};
  tokenizeCommandLine(text, &tokens.count, &tokens.entries, false);
  return tokens;
}

// The runtime also reads these two variables as options.
const char kOptionVariables[] = "JAVA_TOOL_OPTIONS\0_JAVA_OPTIONS";  // textAt

// False, traced, when |tokens| (from |source|) hold a conflicting option.
bool allowsArchive(const Tokens& tokens, const char* source) {
  for (int i = 0; i < tokens.count; ++i) {
    char* conflict = conflictOf(tokens.entries[i]);
    if (conflict != nullptr) {
      traceSkipped(source, " give ", conflict, ", which the launcher leaves alone");
      free(conflict);
      return false;
    }
  }
  return true;
}

bool optionsAllowArchive(const Tokens& options) {
  if (!allowsArchive(options, "the options")) return false;
  for (int i = 0; i < 2; ++i) {
    const char* variable = textAt(kOptionVariables, i);
    if (!allowsArchive(tokensOf(platformEnvironmentValue(variable)), variable)) return false;
  }
  return true;
}

// The class path the runtime takes: the last -Djava.class.path option's.
const char* classPathOf(const Tokens& options) {
  const char kOption[] = "-Djava.class.path=";
  const char* classPath = "";
  for (int i = 0; i < options.count; ++i)
    if (startsWith(options.entries[i], kOption)) classPath = options.entries[i] + sizeof kOption - 1;
  return classPath;
}

// True unless |folder| is empty; a folder that cannot be listed counts as
// full.
bool folderHasFiles(const char* folder) {
  char* pattern = joinPath(folder, "*.*");
  if (pattern == nullptr) return true;
  DirectoryEntry entry;
  unsigned long error = 0;
  void* search = platformFindFirstFile(pattern, &entry, &error);
  free(pattern);
  if (search == nullptr) return error != 2 && error != 18;
  bool found = false;
  do {
    if (strcmp(entry.name, ".") != 0 && strcmp(entry.name, "..") != 0) found = true;
  } while (!found && platformFindNextFile(search, &entry, &error));
  platformFindClose(search);
  return found;
}

// --- The key ------------------------------------------------------------------

// FNV-1a over everything that goes into the key. Not a defence against
// anyone (the runtime checks what it maps): a name that changes whenever
// what the runtime loads or checks changes.
struct Key {
  unsigned long long value;
};

void mixBytes(Key* key, const void* bytes, size_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < count; ++i) {
    key->value ^= p[i];
    key->value *= 0x100000001B3ull;
  }
}

// The text with its terminator, so "ab","c" and "a","bc" differ.
void mixText(Key* key, const char* text) { mixBytes(key, text != nullptr ? text : "", strlen(text != nullptr ? text : "") + 1); }

void mixFile(Key* key, const char* path) {
  mixText(key, path);
  FileStamp stamp = {0, 0, false};
  unsigned char found = platformFileStamp(path, &stamp) ? 1 : 0;
  mixBytes(key, &found, 1);
  mixBytes(key, &stamp.size, sizeof stamp.size);
  mixBytes(key, &stamp.writeTime, sizeof stamp.writeTime);
}

Key newKey() { return Key{0xCBF29CE484222325ull}; }

// The runtime (its library and default archive), every option in order,
// the variables it reads options from, and each class-path entry. False,
// traced, when the class path holds a folder with files in it: the runtime
// refuses to write an archive then and ends the process.
bool computeKey(const char* library, const Tokens& options, Key* key) {
  *key = newKey();
  mixFile(key, library);
  char* libraryFolder = parentOf(library, 1);
  char* defaultArchive = libraryFolder != nullptr ? joinPath(libraryFolder, "classes.jsa") : nullptr;
  if (defaultArchive != nullptr) mixFile(key, defaultArchive);
  free(defaultArchive);
  free(libraryFolder);
  for (int i = 0; i < options.count; ++i) mixText(key, options.entries[i]);
  for (int i = 0; i < 2; ++i) mixText(key, platformEnvironmentValue(textAt(kOptionVariables, i)));

  char* classPath = duplicateText(classPathOf(options));
  char* cursor = nullptr;
  bool usable = true;
  for (char* entry = nextToken(classPath, ";", &cursor); entry != nullptr && usable;
       entry = nextToken(classPath, ";", &cursor)) {
    mixFile(key, entry);
    FileStamp stamp;
    if (platformFileStamp(entry, &stamp) && stamp.isDirectory && folderHasFiles(entry)) usable = false;
  }
  free(classPath);
  if (!usable) traceSkipped("a folder with files in it is on the class path; the runtime cannot archive with it");
  return usable;
}

void hexText(unsigned long long value, int digits, char* text) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) {
    text[i] = kDigits[value & 0xF];
    value >>= 4;
  }
  text[digits] = '\0';
}

// The application's part of the names: the executable's name (letters,
// digits, '.', '-' and '_' kept) and a hash of its whole path, so two
// programs of one name keep apart. Null when the path is unknown.
char* applicationPrefix() {
  char* path = readExecutablePath();
  if (path == nullptr) return nullptr;
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p)
    if (isSeparator(*p)) name = p + 1;
  char readable[kNameLimit + 1];
  size_t at = 0;
  for (const char* p = name; *p != '\0' && at < kNameLimit; ++p) {
    char c = *p;
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    readable[at++] = kept ? c : '_';
  }
  readable[at] = '\0';
  if (endsWith(readable, ".exe") || endsWith(readable, ".EXE")) readable[at - 4] = '\0';
  // Windows paths are the same whatever their case.
  for (char* p = path; *p != '\0'; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
  Key pathKey = newKey();
  mixText(&pathKey, path);
  char hash[9];
  hexText(pathKey.value ^ (pathKey.value >> 32), 8, hash);
  free(path);
  const char* parts[] = {readable, "-", hash};
  return joinTexts(parts, 3);
}

// --- The folder -------------------------------------------------------------------

const char* refusalText(FolderRefusal refusal) {
  switch (refusal) {
    case kFolderIsLink:
      return "it is a link";
    case kFolderNotFolder:
      return "something other than a folder stands there";
    case kFolderForeignOwner:
      return "it belongs to another user";
    default:
      return "it cannot be created or protected";
  }
}

// <local application data>\Corvane\ClassData, each level made or checked by
// the extraction folder's rules; null, traced, when it cannot be had.
char* archiveFolder() {
  char* folder = platformSpecialFolder(kLocalAppDataFolder);
  if (folder == nullptr || folder[0] == '\0') {
    free(folder);
    traceSkipped("the user has no local application data folder");
    return nullptr;
  }
  // The runtime splits -XX:SharedArchiveFile at ';' into two archives.
  if (strchr(folder, ';') != nullptr) {
    free(folder);
    traceSkipped("the local application data folder's path holds a ';'");
    return nullptr;
  }
  for (int level = 0; level < 2; ++level) {
    const char* name = textAt(kFolderNames, level);
    char* next = joinPath(folder, name);
    free(folder);
    folder = next;
    if (folder == nullptr) return nullptr;
    FolderRefusal refusal = platformOpenProtectedFolder(folder);
    if (refusal != kFolderTaken) {
      traceSkipped("the folder ", folder, " is refused: ", refusalText(refusal));
      free(folder);
      return nullptr;
    }
  }
  return folder;
}

// Removes this application's archives of other keys and the temporary
// files of dumps that never finished; one in use stays.
void removeStaleFiles(const char* folder, const char* prefix, const char* keep) {
  char* pattern = joinPath(folder, "*.*");
  if (pattern == nullptr) return;
  DirectoryEntry entry;
  unsigned long error = 0;
  void* search = platformFindFirstFile(pattern, &entry, &error);
  free(pattern);
  if (search == nullptr) return;
  size_t prefixLength = strlen(prefix);
  do {
    const char* name = entry.name;
    if (entry.isDirectory || strncmp(name, prefix, prefixLength) != 0 || name[prefixLength] != '-' ||
        strcmp(name, keep) == 0)
      continue;
    bool unfinished = endsWith(name, ".tmp");
    if (!unfinished && !endsWith(name, ".jsa")) continue;
    char* path = joinPath(folder, name);
    if (path != nullptr && platformDeleteFile(path))
      traceDecision(kTraceKey, "removed ", path, unfinished ? " (an unfinished dump)" : " (an older key)");
    free(path);
  } while (platformFindNextFile(search, &entry, &error));
  platformFindClose(search);
}

char* optionWith(const char* name, const char* path) {
  const char* parts[] = {name, path};
  return joinTexts(parts, 2);
}

}  // namespace

int classDataArchiveOptions(const char* libraryPath, const char* optionText, const char** options) {
  if (!launcherConfig.classDataArchive) {
    traceSkipped("classDataArchive is off");
    return 0;
  }
  if (!runtimeCanArchive(libraryPath)) return 0;
  Tokens tokens = tokensOf(optionText);
  if (!optionsAllowArchive(tokens)) return 0;
  Key key;
  if (!computeKey(libraryPath, tokens, &key)) return 0;
  char* prefix = applicationPrefix();
  if (prefix == nullptr) {
    traceSkipped("the executable's path is unknown");
    return 0;
  }
  char* folder = archiveFolder();
  if (folder == nullptr) {
    free(prefix);
    return 0;
  }
  char keyText[17];
  hexText(key.value, 16, keyText);
  char process[kDecimalTextSize];
  decimalText(platformProcessId(), process);
  const char* finalParts[] = {prefix, "-", keyText, ".jsa"};
  const char* temporaryParts[] = {prefix, "-", keyText, "-", process, ".tmp"};
  char* finalName = joinTexts(finalParts, 4);
  char* temporaryName = joinTexts(temporaryParts, 6);
  char* final = finalName != nullptr ? joinPath(folder, finalName) : nullptr;
  char* temporary = temporaryName != nullptr ? joinPath(folder, temporaryName) : nullptr;
  int count = 0;
  if (final != nullptr && temporary != nullptr) {
    removeStaleFiles(folder, prefix, finalName);
    FileStamp stamp;
    unsigned long long freeBytes = 0;
    // Only a complete archive ever carries the key's name.
    if (platformFileStamp(final, &stamp) && !stamp.isDirectory && stamp.size > 0) {
      options[count++] = kSilentArchiving;
      options[count++] = optionWith("-XX:SharedArchiveFile=", final);
      traceDecision(kTraceKey, "offered ", final);
    } else if (platformFreeDiskSpace(folder, &freeBytes) && freeBytes < kFreeSpaceNeeded) {
      traceSkipped("less than 256 MB free for a new archive");
    } else {
      options[count++] = kSilentArchiving;
      options[count++] = optionWith("-XX:ArchiveClassesAtExit=", temporary);
      pendingDump.temporary = temporary;
      pendingDump.final = final;
      temporary = nullptr;
      final = nullptr;
      traceDecision(kTraceKey, "dumped at the end to a temporary name ", pendingDump.temporary,
                    " (no archive for this key yet)");
    }
  }
  free(final);
  free(temporary);
  free(finalName);
  free(temporaryName);
  free(folder);
  free(prefix);
  return count;
}

void publishClassDataArchive() {
  char* temporary = pendingDump.temporary;
  char* final = pendingDump.final;
  if (temporary == nullptr) return;
  pendingDump.temporary = nullptr;
  pendingDump.final = nullptr;
  FileStamp stamp;
  bool written = platformFileStamp(temporary, &stamp);
  if (!written || stamp.isDirectory || stamp.size == 0) {
    if (written) platformDeleteFile(temporary);
    traceDecision(kTraceKey, "not renamed: the runtime wrote nothing at ", temporary);
  } else if (platformPublishFile(temporary, final)) {
    traceDecision(kTraceKey, "renamed ", temporary, " to ", final);
  } else {
    // Another instance finished first (its archive stays), or the rename
    // failed; a later start removes what is left.
    bool other = platformFileStamp(final, &stamp);
    platformDeleteFile(temporary);
    traceDecision(kTraceKey, other ? "not renamed: another instance made " : "not renamed: the rename failed for ",
                  other ? final : temporary);
  }
  free(temporary);
  free(final);
}

void resetClassDataArchive() {
  free(pendingDump.temporary);
  free(pendingDump.final);
  pendingDump.temporary = nullptr;
  pendingDump.final = nullptr;
}
