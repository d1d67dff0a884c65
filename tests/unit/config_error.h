// The message parseConfigFile refuses |text| with, or "" when it takes it.
#pragma once

#include <string>

#include "bytes.h"
#include "config_file.h"

namespace corvane::test {

inline std::string configError(const std::string& text, const std::string& path = "app.ini") {
  try {
    parseConfigFile(text, path);
  } catch (const GeneratorError& error) {
    return error.what();
  }
  return "";
}

}  // namespace corvane::test
