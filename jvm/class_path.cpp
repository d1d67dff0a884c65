#include "class_path.h"

#include <stdlib.h>
#include <string.h>

#include "decision_trace.h"
#include "launcher_config.h"
#include "launcher_state.h"
#include "platform_files.h"
#include "report.h"

namespace {

const unsigned long kErrorFileNotFound = 2;
const unsigned long kErrorNoMoreFiles = 18;

bool isArchiveName(const char* name) {
  size_t length = strlen(name);
  if (length < 4) return false;
  const char* tail = name + length - 4;
  char lower[5];
  for (int i = 0; i < 4; ++i) lower[i] = (tail[i] >= 'A' && tail[i] <= 'Z') ? static_cast<char>(tail[i] + 32) : tail[i];
  lower[4] = '\0';
  return strcmp(lower, ".jar") == 0 || strcmp(lower, ".zip") == 0;
}

char* joinDirectory(const char* directory, const char* name) {
  size_t a = strlen(directory), b = strlen(name);
  char* path = static_cast<char*>(malloc(a + 1 + b + 1));
  memcpy(path, directory, a);
  path[a] = '\\';
  memcpy(path + a + 1, name, b + 1);
  return path;
}

// The folders from a class-path entry down to the one being listed. A link
// that leads back to one of them would walk the same tree again and again,
// so such a folder is listed only where it first appears on the path.
struct FolderOnPath {
  FolderIdentity identity;
  const FolderOnPath* parent;
};

bool sameFolder(const FolderIdentity& a, const FolderIdentity& b) {
  return a.volumeSerial == b.volumeSerial && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

bool isOnPath(const FolderOnPath* folder, const FolderIdentity& identity) {
  for (; folder != nullptr; folder = folder->parent)
    if (sameFolder(folder->identity, identity)) return true;
  return false;
}

// Names found here are appended as the disk gives them: they never pass
// through the expansion of %NAME% references.
bool appendArchivesBelow(GrowableString* out, char* directory, const FolderOnPath* parent) {
  size_t length = strlen(directory);
  if (length > 0 && (directory[length - 1] == '\\' || directory[length - 1] == '/')) directory[length - 1] = '\0';
  FolderOnPath here = {{0, 0, 0}, parent};
  if (!platformFolderIdentity(directory, &here.identity)) {
    reportInternalError(kInternalErrorListDirectory);
    return false;
  }
  if (isOnPath(parent, here.identity)) return true;
  char* pattern = strcmp(directory, ".") == 0 ? duplicateText("*.*") : joinDirectory(directory, "*.*");

  DirectoryEntry entry;
  unsigned long error = 0;
  void* search = platformFindFirstFile(pattern, &entry, &error);
  bool result = true;
  if (search == nullptr) {
    if (error != kErrorNoMoreFiles && error != kErrorFileNotFound) {
      reportInternalError(kInternalErrorListDirectory);
      result = false;
    }
    free(pattern);
    return result;
  }
  do {
    if (entry.isDirectory) {
      if (strcmp(entry.name, ".") == 0 || strcmp(entry.name, "..") == 0) continue;
      char* subdirectory = joinDirectory(directory, entry.name);
      bool listed = appendArchivesBelow(out, subdirectory, &here);
      free(subdirectory);
      if (!listed) {
        result = false;
        break;
      }
    } else if (isArchiveName(entry.name)) {
      appendString(out, directory);
      appendString(out, "\\");
      appendString(out, entry.name);
      appendString(out, ";");
    }
  } while (platformFindNextFile(search, &entry, &error));
  if (result && error != kErrorNoMoreFiles) {
    platformFindClose(search);
    reportInternalError(kInternalErrorContinueListing);
    free(pattern);
    return false;
  }
  platformFindClose(search);
  free(pattern);
  return result;
}

}  // namespace

bool appendArchivesInDirectory(GrowableString* out, char* directory) {
  return appendArchivesBelow(out, directory, nullptr);
}

void appendUnquotedValue(GrowableString* out, const char* value) {
  if (value == nullptr) return;
  size_t length = strlen(value);
  const char* start = value;
  if (length > 0 && *start == '"') {
    ++start;
    --length;
  }
  if (length > 0 && start[length - 1] == '"') --length;
  if (length == 0) return;
  char* copy = static_cast<char*>(malloc(length + 1));
  memcpy(copy, start, length);
  copy[length] = '\0';
  appendString(out, copy);
  free(copy);
}

char* expandEnvironmentReferences(const char* text) {
  GrowableString result = {};
  bool inside = false;
  const char* mark = text;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '%') continue;
    size_t length = static_cast<size_t>(p - mark);
    char* piece = static_cast<char*>(malloc(length + 1));
    memcpy(piece, mark, length);
    piece[length] = '\0';
    if (!inside) {
      appendString(&result, piece);
    } else if (strcmp(piece, "JAVA_HOME") == 0) {
      // The runtime the search chose, not the environment's idea of it.
      appendString(&result, launcherState.javaHome);
    } else {
      appendUnquotedValue(&result, platformEnvironmentValue(piece));
    }
    free(piece);
    inside = !inside;
    mark = p + 1;
  }
  appendString(&result, mark);
  if (result.text == nullptr) return duplicateText("");
  char* expanded = duplicateText(result.text);
  free(result.text);
  return expanded;
}

bool buildClassPathOption() {
  LauncherConfig& c = launcherConfig;
  GrowableString options = {};
  // What the configuration wrote is expanded, each text on its own; what the
  // launcher found on the disk or composed itself is used as it stands, so a
  // '%' in a file or folder name survives.
  char* configuredOptions = expandEnvironmentReferences(c.jvmOptions);
  appendString(&options, configuredOptions);
  free(configuredOptions);
  GrowableString classPath = {};
  // The trace shows the class path with the configured entries as written:
  // the values of their references may be secrets.
  GrowableString traced = {};
  bool tracing = decisionTraceOn();
  if (c.classPath[0] != '\0') {
    char* cursor = nullptr;
    for (char* entry = nextToken(c.classPath, ";", &cursor); entry != nullptr;
         entry = nextToken(c.classPath, ";", &cursor)) {
      // An entry still holding a '%' is not scanned, expanded or not.
      int kind = classifyPath(entry);
      char* written = expandEnvironmentReferences(entry);
      appendString(&classPath, written);
      free(written);
      appendString(&classPath, ";");
      size_t found = classPath.length;
      if (kind == 1 && !appendArchivesInDirectory(&classPath, entry)) {
        free(options.text);
        free(classPath.text);
        free(traced.text);
        return false;
      }
      if (tracing) {
        appendString(&traced, entry);
        appendString(&traced, ";");
        appendString(&traced, classPath.text + found);
      }
    }
  }
  if (launcherState.extractedFiles != nullptr) {
    appendString(&classPath, launcherState.extractedFiles);
    if (tracing) appendString(&traced, launcherState.extractedFiles);
  }
  if (tracing) {
    if (traced.length > 0 && traced.text[traced.length - 1] == ';') traced.text[--traced.length] = '\0';
    traceDecision("class path", traced.text != nullptr ? traced.text : "");
    free(traced.text);
  }
  if (classPath.length > 0 && classPath.text[classPath.length - 1] == ';') classPath.text[--classPath.length] = '\0';
  if (classPath.length > 0) {
    // Quoted, so a class path with blanks stays one option; the tokenizer
    // drops the quotes again.
    appendString(&options, " \"-Djava.class.path=");
    appendString(&options, classPath.text);
    appendString(&options, "\"");
  }
  free(classPath.text);
  free(c.jvmOptions);
  c.jvmOptions = options.text != nullptr ? options.text : duplicateText("");
  return true;
}
