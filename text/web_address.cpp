// Kept apart from the other text helpers: the generator checks addresses
// with the same rule and takes nothing of the file system seams with it.
#include <string.h>

#include <initializer_list>

#include "text/text_utils.h"

bool isWebAddress(const char* text) {
  static const char kAllowed[] = "-._~:/?#[]@!$&'()*+,;=%";
  const char* rest = nullptr;
  for (const char* scheme : {"http://", "https://"}) {
    size_t i = 0;
    while (scheme[i] != '\0' && (text[i] >= 'A' && text[i] <= 'Z' ? text[i] + 32 : text[i]) == scheme[i]) ++i;
    if (scheme[i] == '\0') rest = text + i;
  }
  if (rest == nullptr || *rest == '\0') return false;
  for (const char* p = rest; *p != '\0'; ++p) {
    char c = *p;
    bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alphanumeric && strchr(kAllowed, c) == nullptr) return false;
  }
  return true;
}
