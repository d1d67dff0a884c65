// Loading the configuration, composed from its steps: the fields, the INI
// override, the trace of what the launch will use, and last the embedded
// files, which extend the class path.
#pragma once

// Loads every field, applies the priority and the INI override, then
// extracts the embedded archive. Called once, on the first thread, with the
// executable's directory current.
void loadConfiguration();
