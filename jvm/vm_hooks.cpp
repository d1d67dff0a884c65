#include "vm_hooks.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "class_data_archive.h"
#include "console_capture.h"
#include "decision_trace.h"
#include "capture_buffer.h"
#include "embedded_archive.h"
#include "launcher_config.h"
#include "launcher_state.h"
#include "platform_process.h"
#include "text_utils.h"

char* formatRuntimeOutput(const char* format, va_list arguments, int* result) {
  // Measured first, so the whole text gets a buffer of its size.
  va_list measuring;
  va_copy(measuring, arguments);
#ifdef _WIN32
  int length = _vscprintf(format, measuring);  // msvcrt's own, as the runtime's C library formats
#else
  int length = vsnprintf(nullptr, 0, format, measuring);
#endif
  va_end(measuring);
  *result = length;
  if (length < 0) return duplicateText("");
  char* text = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
#ifdef _WIN32
  _vsnprintf(text, static_cast<size_t>(length) + 1, format, arguments);
#else
  vsnprintf(text, static_cast<size_t>(length) + 1, format, arguments);
#endif
  text[length] = '\0';
  return text;
}

jint JNICALL vmOutputHook(FILE*, const char* format, va_list arguments) {
  // No pause per message: a runtime that prints a few hundred lines (class
  // loading, flags, GC logs) would otherwise stall for minutes.
  int result = 0;
  char* text = formatRuntimeOutput(format, arguments, &result);
  if (launcherState.isWin9x || launcherState.consoleLauncher) {
    fputs(text, stderr);
    fflush(stderr);
    free(text);
    return result;
  }
  // Room for a carriage return before every character, at worst.
  int capacity = 2 * static_cast<int>(strlen(text)) + 1;
  char* converted = static_cast<char*>(malloc(static_cast<size_t>(capacity)));
  int length = convertLineEnds(text, converted, capacity);
  appendCapturedOutput(converted, length);
  free(converted);
  free(text);
  return result;
}

void runShutdownSequence() {
  if (launcherState.instanceMutex != nullptr) platformCloseHandle(launcherState.instanceMutex);
  if (launcherState.runningAsService && launcherState.serviceRunOk) {
    platformSignalEvent(launcherState.serviceStopEvent);
    while (!launcherState.serviceMainDone) platformSleep(100);
  }
  if (launcherState.archiveEntryCount > 0 && launcherConfig.removeExtractedFiles) spawnCleanupProcess();
}

void JNICALL vmAbortHook() {
  traceDecision("end", "abort (abort hook)");
  reportFailureWithOutput(launcherConfig.msgCreateJvmFailed, launcherConfig.jvmPath);
  runShutdownSequence();
  abort();
}

void JNICALL vmExitHook(jint code) {
  // The runtime calls this hook after it has written its class-data archive.
  publishClassDataArchive();
  traceDecisionNumber("end", code, " (exit hook)");
  runShutdownSequence();
  // Through exit, so the runtime library's exit handlers run.
  exit(code);
}
