// Fuzzes the command-line tokenizer, which anyone who can start the program
// feeds: whatever the bytes, it must stay inside them, count what it copies,
// and give the same tokens with and without the reserved first slot and
// when it cuts the text in place.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "text/text_utils.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The process command line is a text: it ends at the first NUL.
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));

  int count = 0, slotted = 0;
  char** entries = nullptr;
  char** slottedEntries = nullptr;
  tokenizeCommandLine(text.c_str(), &count, &entries, false);
  tokenizeCommandLine(text.c_str(), &slotted, &slottedEntries, true);
  check(count >= 0 && slotted == count + 1);
  check((count == 0) == (entries == nullptr));
  check(slottedEntries != nullptr && slottedEntries[0] == nullptr);
  size_t total = 0;
  for (int i = 0; i < count; ++i) {
    check(entries[i] != nullptr && strcmp(entries[i], slottedEntries[i + 1]) == 0);
    // Each token is a piece of the text, so it is found in it.
    check(text.find(entries[i]) != std::string::npos);
    total += strlen(entries[i]);
  }
  // The blanks between tokens are not copied.
  check(count == 0 || total + static_cast<size_t>(count) - 1 <= text.size());
  // Cut in place, the text gives the same tokens, each inside it.
  std::string cut = text;
  int cutCount = -1;
  char** cutEntries = nullptr;
  tokenizeInPlace(&cut[0], &cutCount, &cutEntries);
  check(cutCount == count);
  for (int i = 0; i < count; ++i) {
    check(cutEntries[i] >= cut.data() && cutEntries[i] <= cut.data() + cut.size());
    check(strcmp(cutEntries[i], entries[i]) == 0);
  }
  free(cutEntries);
  free(entries);
  free(slottedEntries);
  return 0;
}
