// Where the tests find the build's artefacts.
#pragma once

#include <string>

namespace corvane::test {

// build/<arch>/<relative>, for the cross builds ("i686", "x86_64").
inline std::string windowsArtefact(const std::string& arch, const std::string& relative) {
  return std::string(CORVANE_WINDOWS_BUILDS) + "/" + arch + "/" + relative;
}

inline std::string generatorPath() { return CORVANE_GENERATOR_PATH; }
inline std::string sourcePath(const std::string& relative) { return std::string(CORVANE_SOURCE_DIR) + "/" + relative; }

}  // namespace corvane::test
