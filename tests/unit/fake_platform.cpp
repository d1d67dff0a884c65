#include "fake_platform.h"

#include <strings.h>
#include <unistd.h>

#include <cstring>

#include "embedded_archive.h"
#include "message_format.h"
#include "platform_config.h"
#include "platform_files.h"
#include "platform_registry.h"
#include "report.h"

namespace fake {

Platform& platform() {
  static Platform instance;
  return instance;
}

void reset() { platform() = Platform(); }

RegistryKey& Platform::key(const std::string& path) {
  for (RegistryKey& k : registry)
    if (strcasecmp(k.path.c_str(), path.c_str()) == 0) return k;
  registry.push_back({path, {}, {}});
  return registry.back();
}

namespace {

// ".\\x" is "x", and "x\\" is "x", as Windows resolves them.
std::string normalise(std::string path) {
  while (path.size() > 2 && path.compare(0, 2, ".\\") == 0) path.erase(0, 2);
  if (path.size() > 1 && path.back() == '\\') path.pop_back();
  return path;
}

const Entry* findEntry(const std::string& path) {
  std::string wanted = normalise(path);
  for (const Entry& e : platform().files)
    if (e.path == wanted) return &e;
  return nullptr;
}

const RegistryKey* findKey(const std::string& path) {
  for (const RegistryKey& k : platform().registry)
    if (strcasecmp(k.path.c_str(), path.c_str()) == 0) return &k;
  return nullptr;
}

bool copyName(char* buffer, unsigned long size, const std::string& text) {
  if (text.size() + 1 > size) return false;
  memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// A listing in progress: the entries of one directory, "." and ".." first.
struct Search {
  std::vector<DirectoryEntry> entries;
  size_t next = 0;
  int breakAfter = -1;
};

}  // namespace
}  // namespace fake

using fake::platform;

int platformPathKind(const char* path) {
  const fake::Entry* e = fake::findEntry(path);
  if (e == nullptr) return -1;
  return e->isDirectory ? 1 : 0;
}

bool platformOpensForReading(const char* path) {
  ++platform().fileTests;
  const fake::Entry* e = fake::findEntry(path);
  return e != nullptr && !e->isDirectory;
}

void* platformFindFirstFile(const char* pattern, DirectoryEntry* entry, unsigned long* error) {
  std::string text = pattern;
  std::string directory;
  if (text == "*.*") directory = ".";
  else if (text.size() > 4 && text.compare(text.size() - 4, 4, "\\*.*") == 0) directory = text.substr(0, text.size() - 4);
  else {
    *error = 123;  // ERROR_INVALID_NAME
    return nullptr;
  }
  directory = fake::normalise(directory);
  const fake::Entry* dir = fake::findEntry(directory);
  if (dir == nullptr || !dir->isDirectory) {
    *error = 3;  // ERROR_PATH_NOT_FOUND
    return nullptr;
  }
  if (dir->denyListing) {
    *error = 5;  // ERROR_ACCESS_DENIED
    return nullptr;
  }
  auto* search = new fake::Search;
  search->breakAfter = dir->breakListingAfter;
  for (const char* dots : {".", ".."}) {
    DirectoryEntry d = {};
    strcpy(d.name, dots);
    d.isDirectory = true;
    search->entries.push_back(d);
  }
  for (const fake::Entry& e : platform().files) {
    std::string parent, name;
    size_t slash = e.path.rfind('\\');
    if (slash == std::string::npos) {
      parent = ".";
      name = e.path;
    } else {
      parent = e.path.substr(0, slash);
      name = e.path.substr(slash + 1);
    }
    if (parent != directory || e.path == ".") continue;
    DirectoryEntry d = {};
    strcpy(d.name, name.c_str());
    d.isDirectory = e.isDirectory;
    d.isReparsePoint = e.isReparsePoint;
    search->entries.push_back(d);
  }
  *entry = search->entries[0];
  search->next = 1;
  return search;
}

bool platformFindNextFile(void* handle, DirectoryEntry* entry, unsigned long* error) {
  auto* search = static_cast<fake::Search*>(handle);
  if (search->breakAfter >= 0 && static_cast<int>(search->next) >= search->breakAfter) {
    *error = 59;  // ERROR_UNEXP_NET_ERR
    return false;
  }
  if (search->next >= search->entries.size()) {
    *error = 18;  // ERROR_NO_MORE_FILES
    return false;
  }
  *entry = search->entries[search->next++];
  return true;
}

void platformFindClose(void* handle) { delete static_cast<fake::Search*>(handle); }

const char* platformEnvironmentValue(const char* name) {
  for (const auto& variable : platform().environment)
    if (strcasecmp(variable.first.c_str(), name) == 0) return variable.second.c_str();
  return nullptr;
}

int readRegistryString(const char* keyPath, const char* valueName, char* buffer, unsigned long size) {
  platform().registryReads.push_back(std::string(keyPath) + "|" + valueName);
  if (size > 0) buffer[0] = '\0';
  const fake::RegistryKey* key = fake::findKey(keyPath);
  if (key == nullptr) return -1;
  auto value = key->values.find(valueName);
  if (value == key->values.end() || key->nonString.count(valueName)) return 1;
  return fake::copyName(buffer, size, value->second) ? 0 : 1;
}

void* platformOpenRegistryKey(const char* keyPath) {
  return const_cast<fake::RegistryKey*>(fake::findKey(keyPath));
}

bool platformEnumerateRegistryKey(void* handle, unsigned long index, char* name, unsigned long size) {
  const std::string prefix = static_cast<fake::RegistryKey*>(handle)->path + "\\";
  unsigned long seen = 0;
  for (const fake::RegistryKey& k : platform().registry) {
    if (strncasecmp(k.path.c_str(), prefix.c_str(), prefix.size()) != 0) continue;
    std::string rest = k.path.substr(prefix.size());
    if (rest.empty() || rest.find('\\') != std::string::npos) continue;
    if (seen++ == index) return fake::copyName(name, size, rest);
  }
  return false;
}

void platformCloseRegistryKey(void*) {}

int platformLoadString(void*, unsigned id, char* buffer, int size) {
  platform().loadStringSizes.push_back(size);
  auto found = platform().strings.find(id);
  if (found == platform().strings.end() || size <= 0) return 0;
  // As LoadStringA: at most size - 1 characters, always terminated.
  size_t copied = std::min(found->second.size(), static_cast<size_t>(size - 1));
  memcpy(buffer, found->second.data(), copied);
  buffer[copied] = '\0';
  return static_cast<int>(copied);
}

void platformSetPriorityClass(unsigned long priorityClass) { platform().priorityClasses.push_back(priorityClass); }

unsigned long platformCurrentDirectory(unsigned long size, char* buffer) {
  if (getcwd(buffer, size) == nullptr) return 0;
  return static_cast<unsigned long>(strlen(buffer));
}

unsigned long platformReadIniString(const char* section, const char* key, char* buffer, unsigned long size,
                                    const char* path) {
  buffer[0] = '\0';
  auto& files = platform().iniFiles;
  auto file = files.find(path);
  if (file == files.end()) return 0;
  auto sectionEntry = file->second.find(section);
  if (sectionEntry == file->second.end()) return 0;
  auto value = sectionEntry->second.find(key);
  if (value == sectionEntry->second.end()) return 0;
  size_t copied = std::min(value->second.size(), static_cast<size_t>(size - 1));
  memcpy(buffer, value->second.data(), copied);
  buffer[copied] = '\0';
  return static_cast<unsigned long>(copied);
}

void extractEmbeddedArchive() { ++platform().archiveExtractions; }
void runCleanupMode(unsigned long) {}

namespace {
void record(const char* kind, const char* format, const char* argument) {
  char text[8192];
  formatMessageText(text, sizeof text, format, argument);
  platform().reports.push_back(std::string(kind) + ": " + text);
}
}  // namespace

void reportInfo(const char* format, const char* argument) { record("info", format, argument); }
void reportError(const char* format, const char* argument) { record("error", format, argument); }
void reportErrorWithReason(const char* format, const char* argument) { record("reason", format, argument); }
void reportLastError() { platform().reports.push_back("lasterror"); }
void reportSystemError(unsigned long code) { platform().reports.push_back("systemerror " + std::to_string(code)); }
void reportErrorWithCode(unsigned long code, const char* format, const char* argument) {
  record("reason", format, argument);
  platform().reports.back() += " | code " + std::to_string(code);
}
void reportErrorWithDetails(const char* details, const char* format, const char* argument) {
  record("details", format, argument);
  platform().reports.back() += std::string(" | ") + details;
}

// --- what the virtual machine's hooks reach ----------------------------------

#include "capture_buffer.h"
#include "console_capture.h"
#include "launcher_state.h"
#include "platform_process.h"

bool appendCapturedOutput(const char* text, int length) {
  platform().appended.emplace_back(text, static_cast<size_t>(length));
  return true;
}
void reportFailureWithOutput(const char* format, const char* argument) { record("failure", format, argument); }
void platformCloseHandle(void*) {}
void platformSignalEvent(void*) {}
void platformSleep(unsigned) {}
void spawnCleanupProcess() {}
