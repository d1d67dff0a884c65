#include "text_utils.h"

#include <stdlib.h>
#include <string.h>

#include "platform_files.h"

namespace {

// One pass of the tokenizer over |text|; with |entries| null it only
// counts. Counting and copying share this walk so the two always agree.
int walkTokens(const char* text, char** entries, int firstEntry) {
  const char* p = text;
  while (*p == ' ') ++p;
  const char* start = p;
  bool quoted = false;
  bool endedOnBlank = false;
  int count = 0;
  auto emit = [&](const char* end) {
    if (entries != nullptr) {
      size_t length = static_cast<size_t>(end - start);
      const char* from = start;
      if (length > 0 && *start == '"') {
        // A token that starts with a quote loses its first and last
        // character, whatever the last one is; a lone quote leaves nothing.
        from = start + 1;
        length = length >= 2 ? length - 2 : 0;
      }
      char* token = static_cast<char*>(malloc(length + 1));
      memcpy(token, from, length);
      token[length] = '\0';
      entries[firstEntry + count] = token;
    }
    ++count;
  };
  if (*p == '\0') {
    // Blanks only (the text itself is not empty): one empty token.
    if (p != text) emit(p);
    return count;
  }
  for (; *p != '\0'; ++p) {
    endedOnBlank = false;
    if (*p == '"') {
      quoted = !quoted;
    } else if (*p == ' ') {
      endedOnBlank = true;
      if (!quoted) {
        emit(p);
        start = p + 1;
      }
    }
  }
  if (!endedOnBlank) emit(p);
  return count;
}

}  // namespace

void tokenizeCommandLine(const char* text, int* count, char*** entries, bool reserveFirstSlot) {
  *count = 0;
  *entries = nullptr;
  int tokens = (text == nullptr || *text == '\0') ? 0 : walkTokens(text, nullptr, 0);
  int total = tokens + (reserveFirstSlot ? 1 : 0);
  if (total == 0) return;
  char** list = static_cast<char**>(calloc(static_cast<size_t>(total), sizeof(char*)));
  if (tokens > 0) walkTokens(text, list, reserveFirstSlot ? 1 : 0);
  *count = total;
  *entries = list;
}

const char* skipProgramName(const char* commandLine) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(commandLine);
  bool quoted = false;
  for (; *p > ' ' || (*p != '\0' && quoted); ++p)
    if (*p == '"') quoted = !quoted;
  while (*p != '\0' && *p <= ' ') ++p;
  return reinterpret_cast<const char*>(p);
}

char* nextToken(char* text, const char* delimiters, char** cursor) {
  if (text == nullptr) {
    *cursor = nullptr;
    return nullptr;
  }
  if (*cursor != nullptr && **cursor == '\0') {
    *cursor = nullptr;
    return nullptr;
  }
  char* p = *cursor != nullptr ? *cursor : text;
  // strchr finds the terminator too: each test stops at the end first.
  while (*p != '\0' && strchr(delimiters, *p) != nullptr) ++p;
  if (*p == '\0') {
    *cursor = nullptr;
    return nullptr;
  }
  char* end = p;
  while (*end != '\0' && strchr(delimiters, *end) == nullptr) ++end;
  if (*end != '\0') {
    *end = '\0';
    *cursor = end + 1;
  } else {
    *cursor = end;
  }
  return p;
}

void appendString(GrowableString* string, const char* text) {
  if (text == nullptr || *text == '\0') return;
  int length = static_cast<int>(strlen(text));
  int step = 4 * length > 1024 ? 4 * length : 1024;
  if (string->text == nullptr) {
    string->capacity = step;
    string->text = static_cast<char*>(calloc(static_cast<size_t>(string->capacity), 1));
    string->length = 0;
  } else if (string->length + length > string->capacity - 1) {
    string->capacity += step;
    string->text = static_cast<char*>(realloc(string->text, static_cast<size_t>(string->capacity)));
  }
  memcpy(string->text + string->length, text, static_cast<size_t>(length) + 1);
  string->length += length;
}

int classifyPath(const char* path) {
  if (strchr(path, '%') != nullptr) return 0;
  return platformPathKind(path);
}

bool fileMissing(const char* path) { return !platformOpensForReading(path); }

bool copyBounded(char* destination, size_t capacity, const char* source) {
  if (capacity == 0) return false;
  size_t length = strlen(source);
  bool fits = length < capacity;
  if (!fits) length = capacity - 1;
  memcpy(destination, source, length);
  destination[length] = '\0';
  return fits;
}

char* duplicateText(const char* text) {
  size_t length = strlen(text);
  char* copy = static_cast<char*>(malloc(length + 1));
  memcpy(copy, text, length + 1);
  return copy;
}

const char* textAt(const char* texts, int index) {
  while (index-- > 0) texts += strlen(texts) + 1;
  return texts;
}

char* decimalText(unsigned long value, char* text) {
  char digits[kDecimalTextSize];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *text++ = digits[--count];
  *text = '\0';
  return text;
}

char* buildServiceDependencyList(const char* names) {
  size_t length = strlen(names);
  char* list = static_cast<char*>(calloc(length + 2, 1));
  for (size_t i = 0; i < length; ++i) list[i] = names[i] == ';' ? '\0' : names[i];
  return list;
}
