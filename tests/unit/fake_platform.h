// The native stand-in for the system behind the launcher's portable code: a
// string table, a small file system, a registry and an environment, all in
// memory, and a record of what was asked and reported.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace fake {

struct Entry {
  std::string path;  // backslash-separated, as the launcher builds them
  bool isDirectory = false;
  bool isReparsePoint = false;
  bool denyListing = false;      // FindFirstFile fails with error 5
  int breakListingAfter = -1;    // FindNextFile fails with error 59 after this many entries
  std::string content;           // what reading the file gives
};

struct RegistryKey {
  std::string path;  // below HKEY_LOCAL_MACHINE; "HKCU\\..." below HKEY_CURRENT_USER
  std::map<std::string, std::string> values;
  std::map<std::string, bool> nonString;  // values stored as another type
};

struct Platform {
  // The string table, in the system code page, which here is UTF-8; the
  // resource form (UTF-16) is kept in |storedStrings| once asked for.
  std::map<unsigned, std::string> strings;
  std::map<unsigned, std::u16string> storedStrings;
  std::vector<int> ansiConversionSizes;  // the buffer size of each conversion
  bool refuseAnsiConversion = false;     // every conversion fails
  std::vector<unsigned long> priorityClasses;
  // path -> section -> key -> value, as GetPrivateProfileString would read it
  std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> iniFiles;
  int archiveExtractions = 0;

  std::vector<Entry> files;           // in listing order
  std::vector<RegistryKey> registry;  // subkeys enumerate in this order
  std::vector<std::pair<std::string, std::string>> environment;
  std::vector<std::string> registryReads;  // "<key>|<value>"
  int fileTests = 0;
  std::vector<std::string> reports;   // "info: ...", "error: ...", "reason: ..."
  std::vector<std::string> appended;  // each piece the output hook captured
  std::string trace;                  // what the decision trace wrote

  void addFile(const std::string& path, const std::string& content = "") {
    files.push_back({path, false, false, false, -1, content});
  }
  Entry& addDirectory(const std::string& path) {
    files.push_back({path, true, false, false, -1, ""});
    return files.back();
  }
  RegistryKey& key(const std::string& path);
};

// Reset before each test.
Platform& platform();
void reset();

}  // namespace fake
