// Filling a configured message. Portable.
#pragma once

#include <stddef.h>

// Writes |format| into |out| (|capacity| bytes, always terminated) with each
// "%s" replaced by |argument| (null: empty) and "%%" by "%"; every other '%'
// sequence is copied as it stands, so a stray conversion in a configured
// text can never read an argument that is not there. A result that does not
// fit is cut. Returns the length written.
size_t formatMessageText(char* out, size_t capacity, const char* format, const char* argument);

// The same text in a heap buffer sized for it, never cut; the caller frees it.
char* formatMessage(const char* format, const char* argument);
