// Loading the configuration, composed from its steps: the fields, the
// service mode, the INI override, the trace of what the launch will use,
// and last the embedded files, which extend the class path.
#pragma once

#include "text/text_utils.h"

// Loads every field and applies the priority, enters the service mode when
// |commandLine| is the service manager's start, applies the INI override,
// then extracts the embedded archive. Called once, on the first thread,
// with the executable's directory current.
void loadConfiguration(const TokenList& commandLine);
