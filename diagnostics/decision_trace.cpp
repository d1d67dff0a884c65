#include "diagnostics/decision_trace.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform_files.h"
#include "platform/platform_trace.h"
#include "resources/corvane_version.h"
#include "text/text_utils.h"

namespace {

void* traceTarget = nullptr;

// |parts| end with the line's own "\n".
void writeLine(const char* const* parts, int count) {
  char* line = concatenateTexts(parts, count);
  if (line == nullptr) return;
  size_t length = strlen(line);
  // One line a decision: a line break inside a value would forge another.
  for (size_t i = 0; i + 1 < length; ++i)
    if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
  platformWriteTrace(traceTarget, line, static_cast<unsigned long>(length));
  free(line);
}

// The places whose formats "report:" lines name, and their names.
char* const* namedFormats = nullptr;
int namedFormatCount = 0;
const char* formatNames = nullptr;

}  // namespace

void startDecisionTrace() {
  const char* target = platformEnvironmentValue("CORVANE_TRACE");
  if (target == nullptr || target[0] == '\0') return;
  traceTarget = strcmp(target, "stderr") == 0 ? platformTraceStandardError() : platformOpenTraceFile(target);
  if (traceTarget == nullptr) return;
  char* executable = readExecutablePath();
  traceDecision("corvane", CORVANE_VERSION, " ", executable != nullptr ? executable : "");
  free(executable);
}

bool decisionTraceOn() { return traceTarget != nullptr; }

void stopDecisionTrace() { traceTarget = nullptr; }

void traceDecision(const char* key, const char* value, const char* more, const char* more2, const char* more3) {
  if (traceTarget == nullptr) return;
  const char* parts[] = {key, ": ", value, more, more2, more3, "\n"};
  writeLine(parts, 7);
}

// Not inlined: each call would pass the empty places again.
__attribute__((noinline)) void traceDecision(const char* key, const char* value, const char* more) {
  traceDecision(key, value, more, nullptr, nullptr);
}

__attribute__((noinline)) void traceDecision(const char* key, const char* value) {
  traceDecision(key, value, nullptr, nullptr, nullptr);
}

void traceDecisionNumber(const char* key, long value, const char* more) {
  if (traceTarget == nullptr) return;
  char number[kDecimalTextSize + 1];
  traceDecision(key, signedDecimalText(value, number), more);
}

void nameReportFormats(char* const* formats, int count, const char* names) {
  namedFormats = formats;
  namedFormatCount = count;
  formatNames = names;
}

void traceReport(const char* format) {
  if (traceTarget == nullptr || format == nullptr) return;
  for (int i = 0; i < namedFormatCount; ++i)
    if (format == namedFormats[i]) return traceDecision("report", textAt(formatNames, i));
  // A finished text passed on as "%s" was traced where it was made; the
  // internal errors are named by their own text.
  if (strcmp(format, "%s") == 0) return;
  traceDecision("report", format);
}
