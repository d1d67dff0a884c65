#include "class_path.h"

#include <stdlib.h>
#include <string.h>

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

}  // namespace

bool appendArchivesInDirectory(GrowableString* out, char* directory) {
  size_t length = strlen(directory);
  if (length > 0 && (directory[length - 1] == '\\' || directory[length - 1] == '/')) directory[length - 1] = '\0';
  char* pattern = strcmp(directory, ".") == 0 ? duplicateText("*.*") : joinDirectory(directory, "*.*");

  DirectoryEntry entry;
  unsigned long error = 0;
  void* search = platformFindFirstFile(pattern, &entry, &error);
  bool result = true;
  if (search == nullptr) {
    if (error != kErrorNoMoreFiles && error != kErrorFileNotFound) {
      reportErrorWithReason(kInternalErrorListDirectory);
      result = false;
    }
    free(pattern);
    return result;
  }
  do {
    if (entry.isDirectory) {
      if (strcmp(entry.name, ".") == 0 || strcmp(entry.name, "..") == 0) continue;
      // A junction or symbolic link may lead back to an ancestor; following
      // it would walk the same tree until the stack runs out.
      if (entry.isReparsePoint) continue;
      char* subdirectory = joinDirectory(directory, entry.name);
      bool listed = appendArchivesInDirectory(out, subdirectory);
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
    reportErrorWithReason(kInternalErrorContinueListing);
    free(pattern);
    return false;
  }
  platformFindClose(search);
  free(pattern);
  return result;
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
  appendString(&options, c.jvmOptions);
  GrowableString classPath = {};
  if (c.classPath[0] != '\0') {
    char* cursor = nullptr;
    for (char* entry = nextToken(c.classPath, ";", &cursor); entry != nullptr;
         entry = nextToken(c.classPath, ";", &cursor)) {
      int kind = classifyPath(entry);
      appendString(&classPath, entry);
      appendString(&classPath, ";");
      if (kind == 1 && !appendArchivesInDirectory(&classPath, entry)) {
        free(options.text);
        free(classPath.text);
        return false;
      }
    }
  }
  if (classPath.length > 0 && classPath.text[classPath.length - 1] == ';') classPath.text[--classPath.length] = '\0';
  if (classPath.length > 0) {
    // Quoted, so a class path with blanks stays one option; the tokenizer
    // drops the quotes again.
    appendString(&options, " \"-Djava.class.path=");
    appendString(&options, classPath.text);
    appendString(&options, "\"");
  }
  char* expanded = expandEnvironmentReferences(options.text != nullptr ? options.text : "");
  free(options.text);
  free(classPath.text);
  free(c.jvmOptions);
  c.jvmOptions = expanded;
  return true;
}
