// The bench's own platform for the portable start-up steps (startup_platform.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

// Serves |text| (|length| UTF-16 units, kept by the caller) as string |id|
// of the executable's string table.
void setBenchString(unsigned id, const uint16_t* text, size_t length);
