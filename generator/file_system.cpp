#include "file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <process.h>
#define getpid _getpid
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvane {

namespace fs = std::filesystem;

Bytes readWholeFile(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw GeneratorError(path + ": cannot open: " + std::strerror(errno));
  Bytes data;
  unsigned char buffer[65536];
  size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) data.insert(data.end(), buffer, buffer + count);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) throw GeneratorError(path + ": cannot read");
  return data;
}

void replaceFileAtomically(const std::string& path, const Bytes& data) {
  std::string temporary = path + ".tmp-" + std::to_string(getpid());
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) throw GeneratorError(path + ": cannot write: " + std::strerror(errno));
  bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
  written = (std::fclose(file) == 0) && written;
  std::error_code error;
  if (written) {
#ifdef _WIN32
    written = MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!written) error = std::error_code(static_cast<int>(GetLastError()), std::system_category());
#else
    fs::rename(temporary, path, error);
    written = !error;
#endif
  }
  if (!written) {
    fs::remove(temporary, error);
    throw GeneratorError(path + ": cannot write" + (error ? ": " + error.message() : std::string()));
  }
}

uint64_t fileLastWriteTime(const std::string& path) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
    throw GeneratorError(path + ": cannot read its last-write time");
  return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
#else
  struct stat info;
  if (stat(path.c_str(), &info) != 0) throw GeneratorError(path + ": cannot read its last-write time: " + std::strerror(errno));
  // Seconds between 1601-01-01 and 1970-01-01; Windows counts 100 ns steps.
  const uint64_t kEpochDifference = 11644473600ull;
  return (static_cast<uint64_t>(info.st_mtim.tv_sec) + kEpochDifference) * 10000000ull +
         static_cast<uint64_t>(info.st_mtim.tv_nsec) / 100;
#endif
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

std::string ownDirectory() {
#ifdef _WIN32
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return "";
  std::string text(path, length);
  size_t slash = text.find_last_of("\\/");
  return slash == std::string::npos ? "" : text.substr(0, slash);
#else
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? "" : self.parent_path().string();
#endif
}

}  // namespace corvane
