#include "message_format.h"

size_t formatMessageText(char* out, size_t capacity, const char* format, const char* argument) {
  if (capacity == 0) return 0;
  size_t length = 0;
  auto put = [&](char c) {
    if (length + 1 < capacity) out[length++] = c;
  };
  for (const char* p = format; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      for (const char* a = argument != nullptr ? argument : ""; *a != '\0'; ++a) put(*a);
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      put('%');
      ++p;
    } else {
      put(*p);
    }
  }
  out[length] = '\0';
  return length;
}
