#include "decision_trace.h"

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
  if (traceTarget == nullptr) return;
  const LauncherConfig& c = launcherConfig;
#define CORVANE_MESSAGE_NAME(id, key, kind) \
  if (format != nullptr && format == c.key) return traceDecision("report", #key);
  CORVANE_MESSAGE_FIELDS(CORVANE_MESSAGE_NAME)
#undef CORVANE_MESSAGE_NAME
  // A finished text passed on as "%s" was traced where it was made; the
  // internal errors are named by their own text.
  if (format == nullptr || strcmp(format, "%s") == 0) return;
  traceDecision("report", format);
}

void traceConfiguration() {
  if (traceTarget == nullptr) return;
  const LauncherConfig& c = launcherConfig;
  struct Text {
    const char* key;
    const char* value;
  } texts[] = {
      {"mainClass", c.mainClass},           {"jreSearchOrder", c.jreSearchOrder}, {"jvmPath", c.jvmPath},
      {"minJavaVersion", c.minJavaVersion}, {"maxJavaVersion", c.maxJavaVersion}, {"jniVersion", c.jniVersionText},
      {"classPath", c.classPath},           {"jvmOptions", c.jvmOptions},         {"appArguments", c.appArguments},
      {"workingDir", c.workingDir},         {"iniFileName", c.iniFileName},       {"stdoutLogFile", c.stdoutLogFile},
      {"stderrLogFile", c.stderrLogFile},   {"serviceName", c.serviceName},
  };
  for (const Text& text : texts) traceDecision("config", text.key, " = ", text.value);
  struct Number {
    const char* key;
    long value;
  } numbers[] = {
      {"workDirBeforeJvm", c.workDirBeforeJvm}, {"keepStartDir", c.keepStartDir},
      {"allowMultipleInstances", c.allowMultipleInstances}, {"stdoutMode", c.stdoutMode},
      {"stderrMode", c.stderrMode},             {"removeExtractedFiles", c.removeExtractedFiles},
      {"classDataArchive", c.classDataArchive},
  };
  for (const Number& number : numbers) {
    char value[kDecimalTextSize + 1];
    traceDecision("config", number.key, " = ", signedText(number.value, value));
  }
}
