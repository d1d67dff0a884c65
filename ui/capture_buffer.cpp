#include "capture_buffer.h"

#include <string.h>

#include "launcher_state.h"

void appendToCapture(char* buffer, int* held, const char* text, int length) {
  if (length > kCaptureBufferSize - 1) length = kCaptureBufferSize - 1;
  if (*held + length > kCaptureBufferSize - 1) {
    int cut = -1;
    for (int j = length - 1; j < *held; ++j) {
      if (j >= 0 && buffer[j] == '\n') {
        cut = j;
        break;
      }
    }
    if (cut >= 0) {
      memmove(buffer, buffer + cut + 1, static_cast<size_t>(*held - (cut + 1)));
      *held -= cut + 1;
    } else {
      *held = 0;
    }
  }
  memcpy(buffer + *held, text, static_cast<size_t>(length));
  *held += length;
  buffer[*held] = '\0';
}

void forwardCapturedLines(char* line, int* held, void (*forward)(const char* text, int length, void* context),
                          void* context) {
  int start = 0;
  for (int i = 0; i < *held; ++i) {
    if (line[i] == '\n') {
      forward(line + start, i + 1 - start, context);
      start = i + 1;
    }
  }
  if (start > 0) {
    memmove(line, line + start, static_cast<size_t>(*held - start));
    *held -= start;
  }
  if (*held == kPipeLineSize) {
    // A line longer than the buffer goes on in pieces.
    forward(line, *held, context);
    *held = 0;
  }
}

int convertLineEnds(const char* text, char* out, int capacity) {
  int length = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\n') {
      if (length + 2 > capacity - 1) break;
      out[length++] = '\r';
    } else if (length + 1 > capacity - 1) {
      break;
    }
    out[length++] = *p;
  }
  out[length] = '\0';
  return length;
}
