// Loading the configuration, composed from its steps: the fields, the INI
// override, the trace of what the launch will use, the service mode, and
// last the embedded files, which extend the class path.
#pragma once

#include "text/text_utils.h"

// Loads every field, applies the priority and the INI override, enters the
// service mode when |commandLine| is the service manager's start, then
// extracts the embedded archive. Called once, on the first thread, with the
// executable's directory current.
void loadConfiguration(const TokenList& commandLine);
