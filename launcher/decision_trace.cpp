#include "decision_trace.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "config_fields.h"
#include "corvane_version.h"
#include "launcher_config.h"
#include "platform_files.h"
#include "platform_jvm.h"
#include "platform_trace.h"
#include "text_utils.h"

namespace {

void* traceTarget = nullptr;

void writeLine(const char* const* parts, int count) {
  size_t length = 1;
  for (int i = 0; i < count; ++i)
    if (parts[i] != nullptr) length += strlen(parts[i]);
  char* line = static_cast<char*>(malloc(length + 1));
  if (line == nullptr) return;
  size_t at = 0;
  for (int i = 0; i < count; ++i) {
    if (parts[i] == nullptr) continue;
    size_t n = strlen(parts[i]);
    memcpy(line + at, parts[i], n);
    at += n;
  }
  // One line a decision: a line break inside a value would forge another.
  for (size_t i = 0; i < at; ++i)
    if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
  line[at++] = '\n';
  platformWriteTrace(traceTarget, line, static_cast<unsigned long>(at));
  free(line);
}

// |value| in decimal digits, '-' first when negative; returns |text|.
const char* signedText(long value, char (&text)[kDecimalTextSize + 1]) {
  text[0] = '-';
  decimalText(value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value), text + 1);
  return value < 0 ? text : text + 1;
}

}  // namespace

void startDecisionTrace() {
  const char* target = platformEnvironmentValue("CORVANE_TRACE");
  if (target == nullptr || target[0] == '\0') return;
  traceTarget = strcmp(target, "stderr") == 0 ? platformTraceStandardError() : platformOpenTraceFile(target);
  if (traceTarget == nullptr) return;
  char executable[261];
  unsigned long length = platformExecutablePath(executable, sizeof executable);
  if (length == 0 || length >= sizeof executable) executable[0] = '\0';
  traceDecision("corvane", CORVANE_VERSION, " ", executable);
}

bool decisionTraceOn() { return traceTarget != nullptr; }

void stopDecisionTrace() { traceTarget = nullptr; }

void traceDecision(const char* key, const char* value, const char* more, const char* more2, const char* more3) {
  if (traceTarget == nullptr) return;
  const char* parts[] = {key, ": ", value, more, more2, more3};
  writeLine(parts, 6);
}

void traceDecisionNumber(const char* key, long value, const char* more) {
  if (traceTarget == nullptr) return;
  char number[kDecimalTextSize + 1];
  traceDecision(key, signedText(value, number), more);
}

void traceReport(const char* format) {
  if (traceTarget == nullptr || format == nullptr) return;
  static const char kNames[] =
#define CORVANE_MESSAGE_NAME(id, key, kind) #key "\0"
      CORVANE_MESSAGE_FIELDS(CORVANE_MESSAGE_NAME)
#undef CORVANE_MESSAGE_NAME
      ;
  for (int i = 0; i < kMessageCount; ++i)
    if (format == *messageField(i)) return traceDecision("report", textAt(kNames, i));
  // A finished text passed on as "%s" was traced where it was made; the
  // internal errors are named by their own text.
  if (strcmp(format, "%s") == 0) return;
  traceDecision("report", format);
}

void traceConfiguration() {
  if (traceTarget == nullptr) return;
  const char* base = reinterpret_cast<const char*>(&launcherConfig);
  static const unsigned short kTexts[] = {
      offsetof(LauncherConfig, mainClass),      offsetof(LauncherConfig, jreSearchOrder),
      offsetof(LauncherConfig, jvmPath),        offsetof(LauncherConfig, minJavaVersion),
      offsetof(LauncherConfig, maxJavaVersion), offsetof(LauncherConfig, jniVersionText),
      offsetof(LauncherConfig, classPath),      offsetof(LauncherConfig, jvmOptions),
      offsetof(LauncherConfig, appArguments),   offsetof(LauncherConfig, workingDir),
      offsetof(LauncherConfig, iniFileName),    offsetof(LauncherConfig, stdoutLogFile),
      offsetof(LauncherConfig, stderrLogFile),  offsetof(LauncherConfig, serviceName),
  };
  static const char kTextNames[] =
      "mainClass\0jreSearchOrder\0jvmPath\0minJavaVersion\0maxJavaVersion\0jniVersion\0classPath\0jvmOptions\0"
      "appArguments\0workingDir\0iniFileName\0stdoutLogFile\0stderrLogFile\0serviceName";
  for (int i = 0; i < static_cast<int>(sizeof kTexts / sizeof kTexts[0]); ++i)
    traceDecision("config", textAt(kTextNames, i), " = ", *reinterpret_cast<char* const*>(base + kTexts[i]));
  static const unsigned short kNumbers[] = {
      offsetof(LauncherConfig, workDirBeforeJvm),       offsetof(LauncherConfig, keepStartDir),
      offsetof(LauncherConfig, allowMultipleInstances), offsetof(LauncherConfig, stdoutMode),
      offsetof(LauncherConfig, stderrMode),             offsetof(LauncherConfig, removeExtractedFiles),
      offsetof(LauncherConfig, classDataArchive),
  };
  const unsigned kIntegers = 1u << 3 | 1u << 4;  // the rest are booleans
  static const char kNumberNames[] =
      "workDirBeforeJvm\0keepStartDir\0allowMultipleInstances\0stdoutMode\0stderrMode\0removeExtractedFiles\0"
      "classDataArchive";
  for (int i = 0; i < static_cast<int>(sizeof kNumbers / sizeof kNumbers[0]); ++i) {
    const char* at = base + kNumbers[i];
    long value = kIntegers >> i & 1 ? *reinterpret_cast<const int*>(at) : *reinterpret_cast<const bool*>(at);
    char text[kDecimalTextSize + 1];
    traceDecision("config", textAt(kNumberNames, i), " = ", signedText(value, text));
  }
}
