// The archive of embedded files (resource 16000) as the launcher reads it.
#pragma once

#include <string>

#include "bytes.h"
#include "config_file.h"

namespace corvane {

// The archive for the files |config| names: each with its file name and
// last-write time; a single zero byte when it names none. Throws
// GeneratorError naming the configuration line of a file that cannot be
// read or whose name the launcher could not use.
Bytes buildEmbeddedArchive(const LauncherConfigFile& config);

// "; file = NAME (N bytes)" lines for what an archive holds; "" for none.
// Throws GeneratorError when the archive is damaged.
std::string describeEmbeddedArchive(const Bytes& archive, const std::string& label);

}  // namespace corvane
