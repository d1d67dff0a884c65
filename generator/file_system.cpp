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
