// The starter configuration `corvane-config init` writes: every section and
// key, each with its meaning and its default.
#pragma once

#include <string>

namespace corvane {

// The starter's text. Active: mainClass, classPath, a runtime shipped beside
// the executable (jvmPath) and the search order that looks there first;
// everything else is commented out with the template's default.
std::string starterConfiguration();

// The meaning and the template's default of the setting or message |key|;
// null when there is no such field.
struct FieldHelp {
  const char* key;
  const char* meaning;
  const char* defaultValue;
};
const FieldHelp* fieldHelp(const std::string& key);

}  // namespace corvane
