// The little the generator needs from the file system.
#pragma once

#include <string>

#include "bytes.h"

namespace corvane {

// The whole file; throws GeneratorError naming |path| when it cannot be read.
Bytes readWholeFile(const std::string& path);

// Writes |data| to a temporary file beside |path| and renames it over |path|,
// so |path| is either left as it was or holds all of |data|. Throws
// GeneratorError naming |path|; no temporary file is left behind.
void replaceFileAtomically(const std::string& path, const Bytes& data);

// The file's last-write time as a Windows FILETIME (100 ns since 1601).
// Throws GeneratorError naming |path| when it cannot be read.
uint64_t fileLastWriteTime(const std::string& path);

// True when both paths name one existing file.
bool sameFile(const std::string& a, const std::string& b);

// The directory that holds the running generator, or "" when unknown.
std::string ownDirectory();

}  // namespace corvane
