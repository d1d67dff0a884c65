#include "fake_platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "embedded_archive.h"
#include "platform_config.h"
#include "platform_files.h"

namespace fake {

Platform& platform() {
  static Platform instance;
  return instance;
}

void reset() { platform() = Platform(); }

}  // namespace fake

int platformPathKind(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0) return -1;
  return S_ISDIR(info.st_mode) ? 1 : 0;
}

int platformLoadString(void*, unsigned id, char* buffer, int size) {
  fake::platform().loadStringSizes.push_back(size);
  auto found = fake::platform().strings.find(id);
  if (found == fake::platform().strings.end() || size <= 0) return 0;
  // As LoadStringA: at most size - 1 characters, always terminated.
  size_t copied = std::min(found->second.size(), static_cast<size_t>(size - 1));
  memcpy(buffer, found->second.data(), copied);
  buffer[copied] = '\0';
  return static_cast<int>(copied);
}

void platformSetPriorityClass(unsigned long priorityClass) { fake::platform().priorityClasses.push_back(priorityClass); }

unsigned long platformCurrentDirectory(unsigned long size, char* buffer) {
  if (getcwd(buffer, size) == nullptr) return 0;
  return static_cast<unsigned long>(strlen(buffer));
}

unsigned long platformReadIniString(const char* section, const char* key, char* buffer, unsigned long size,
                                    const char* path) {
  buffer[0] = '\0';
  auto& files = fake::platform().iniFiles;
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

void extractEmbeddedArchive() { ++fake::platform().archiveExtractions; }
void runCleanupMode(unsigned long) {}
