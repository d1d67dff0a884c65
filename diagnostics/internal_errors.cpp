// The reports the portable code composes from the reporting operations.
#include "diagnostics/report.h"

#include <string.h>

#include "text/text_utils.h"

namespace {

// The codes in the order of InternalError; their digit counts differ on
// purpose (RC0000014 beside RC000015) and are kept as users have seen them.
// One text rather than a whole message each: the common part once.
const char kCodes[] =
    "000001\0" "000002\0" "000003\0" "000004\0" "000005\0" "000006\0" "0000014\0" "000015\0" "0000022\0"
    "0000023\0" "0000025\0" "0000026\0" "0000030\0" "0000031\0" "0000040\0" "0000042\0" "0000050\0"
    // [environment]: a variable cannot be set.
    "0000060";
const char kPrefix[] = "Internal error RC";
static_assert(sizeof kPrefix - 1 + 7 < kInternalErrorTextSize, "the longest text fits");

}  // namespace

const char* internalErrorText(InternalError error, char (&text)[kInternalErrorTextSize]) {
  memcpy(text, kPrefix, sizeof kPrefix - 1);
  copyBounded(text + sizeof kPrefix - 1, kInternalErrorTextSize - (sizeof kPrefix - 1), textAt(kCodes, error));
  return text;
}

bool reportUnlessWhole(unsigned long length, unsigned long size, const char* format, const char* argument) {
  if (length == 0) reportErrorWithReason(format, argument);
  else if (length >= size) reportErrorWithCode(kErrorNameTooLong, format, argument);
  else return true;
  return false;
}

void reportInternalError(InternalError error) {
  char text[kInternalErrorTextSize];
  reportErrorWithReason(internalErrorText(error, text));
}

void reportInternalErrorWithCode(unsigned long code, InternalError error) {
  char text[kInternalErrorTextSize];
  reportErrorWithCode(code, internalErrorText(error, text));
}
