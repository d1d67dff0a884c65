// What corvane-config does, apart from files and its command line.
#pragma once

#include <string>

#include "bytes.h"
#include "config_file.h"

namespace corvane {

// A copy of the template |image| carrying the strings of |config|; fields
// the configuration does not name keep the template's value.
Bytes configureExecutable(const Bytes& image, const LauncherConfigFile& config, const std::string& label);

// Throws GeneratorError when |output| is, under whatever name, one of the
// files a build reads: the configuration, the template, an embedded file,
// the splash bitmap or the icon. Writing it would destroy an input.
void refuseOutputAmongInputs(const std::string& output, const std::string& templatePath,
                             const LauncherConfigFile& config);

// The settings and messages of a configured executable as a configuration
// file, the main class deciphered, with the [manifest] its manifest needs and
// the names of its embedded files.
std::string describeExecutable(const Bytes& image, const std::string& label);

}  // namespace corvane
