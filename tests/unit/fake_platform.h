// The native stand-in for the system calls behind the launcher's portable
// code: string resources from a table, priority and INI reads recorded.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace fake {

struct Platform {
  std::map<unsigned, std::string> strings;  // the string table
  std::vector<int> loadStringSizes;         // buffer size of each LoadString call
  std::vector<unsigned long> priorityClasses;
  // path -> section -> key -> value, as GetPrivateProfileString would read it
  std::map<std::string, std::map<std::string, std::map<std::string, std::string>>> iniFiles;
  int archiveExtractions = 0;
};

// Reset before each test.
Platform& platform();
void reset();

}  // namespace fake
