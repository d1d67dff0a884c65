// The application manifest (RT_MANIFEST 1): what [manifest] changes in the
// template's, and what show reads back from it.
#pragma once

#include <string>

#include "config_file.h"
#include "resource_tree.h"

namespace corvane {

// |manifest| naming |codePage| as its active code page, in windowsSettings:
// an active code page it names already is replaced, windowsSettings is made
// where there is none. Throws GeneratorError with what is wrong when the text
// is not a manifest this tool can edit.
std::string withActiveCodePage(const std::string& manifest, const std::string& codePage);

// The active code page |manifest| names, or "" when it names none.
std::string activeCodePageOf(const std::string& manifest);

// |manifest| asking for |level| in its requestedExecutionLevel. Throws
// GeneratorError with what is wrong when it names none in the form written here.
std::string withExecutionLevel(const std::string& manifest, const std::string& level);
// The requestedExecutionLevel |manifest| names, or "".
std::string executionLevelOf(const std::string& manifest);

// Applies |request| (from the configuration |configPath|) to the manifest of
// |tree| in every language it is stored in; an empty request changes nothing.
// Throws GeneratorError "<configPath>:<line>: ..." when the template |label|
// has no manifest or one this tool cannot edit.
void configureManifest(ResourceTree& tree, const ManifestRequest& request, const std::string& configPath,
                       const std::string& label);

// The [manifest] section that gives the manifest of |tree| again from the
// template's, or "" when it needs none.
std::string describeManifest(const ResourceTree& tree);

}  // namespace corvane
