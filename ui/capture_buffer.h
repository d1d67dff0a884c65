// The output capture's text handling: the most recent output in a fixed
// buffer, the pipe reader's line splitting, the output hook's line ends.
// Portable; the locking and the pipe are the Windows side's.
#pragma once

#include <stddef.h>

// Appends |length| bytes (at most kCaptureBufferSize - 1) to |buffer| holding
// |*held| characters. When they do not fit, the oldest lines go first: the
// text up to the first line feed at or after index length - 1; without one,
// everything held.
void appendToCapture(char* buffer, int* held, const char* text, int length);

// The pipe reader's buffer: passes every complete line (with its line feed)
// of the |*held| bytes in |line| to |forward|, moves the rest to the front,
// and when the buffer is full without a line feed passes all of it.
const int kPipeLineSize = 1024;
void forwardCapturedLines(char* line, int* held, void (*forward)(const char* text, int length, void* context),
                          void* context);

// Copies |text| into |out| (|capacity| bytes, always terminated) with a
// carriage return before every line feed; returns the length written.
int convertLineEnds(const char* text, char* out, int capacity);
