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

namespace {
const int kRuntimeTextSize = 4096;
}

int formatRuntimeOutput(char* buffer, const char* format, va_list arguments) {
  memset(buffer, 0, kRuntimeTextSize);
#ifdef _WIN32
  // msvcrt's own: -1 when the text was cut.
  return _vsnprintf(buffer, kRuntimeTextSize - 1, format, arguments);
#else
  int result = vsnprintf(buffer, kRuntimeTextSize, format, arguments);
  return result >= kRuntimeTextSize ? -1 : result;
#endif
}

jint JNICALL vmOutputHook(FILE*, const char* format, va_list arguments) {
  // No pause per message: a runtime that prints a few hundred lines (class
  // loading, flags, GC logs) would otherwise stall for minutes.
  char text[kRuntimeTextSize];
  int result = formatRuntimeOutput(text, format, arguments);
  if (launcherState.isWin9x || launcherState.consoleLauncher) {
    fputs(text, stderr);
    fflush(stderr);
    return result;
  }
  char* converted = static_cast<char*>(calloc(kCaptureBufferSize, 1));
  int length = convertLineEnds(text, converted, kCaptureBufferSize);
  appendCapturedOutput(converted, length);
  free(converted);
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
