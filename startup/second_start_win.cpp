// The running copy's end of the second start: a reader thread that takes
// each client in turn, and with a handler a delivering thread that hands
// the starts to it in the order they came, once main has been called.
#include "startup/second_start.h"

#include <windows.h>
#include <stdlib.h>

#include "config/launcher_config.h"
#include "diagnostics/decision_trace.h"
#include "jvm/second_start.h"
#include "platform/platform_instance.h"
#include "platform/test_hooks.h"
#include "state/launcher_state.h"
#include "text/text_utils.h"

namespace {

// "instance channel: WHAT (code N)".
void traceChannel(const char* what, unsigned long code) {
  char number[kDecimalTextSize];
  decimalText(code, number);
  traceDecision("instance channel", what, " (code ", number, ")");
}

struct PendingStart {
  char* texts;
  int count;
};

// The starts the handler has yet to get, oldest first, guarded by |lock|;
// |arrived| is set while any wait.
struct SecondStartQueue {
  CRITICAL_SECTION lock;
  HANDLE arrived;
  PendingStart starts[kPendingSecondStartLimit];
  int first, count;
  bool handlerMissing;  // the handler turned out missing: nothing more is taken for it
};

SecondStartQueue queue;
void* channel = nullptr;
unsigned long channelSession = 0;

bool takeSecondStart(char* texts, unsigned long, int count) {
  testHookPause(HookInstanceChannel);
  const LauncherConfig& c = launcherConfig;
  bool taken = false;
  if (c.instanceHandler[0] != '\0') {
    EnterCriticalSection(&queue.lock);
    if (!queue.handlerMissing && queue.count < kPendingSecondStartLimit) {
      queue.starts[(queue.first + queue.count++) % kPendingSecondStartLimit] = {texts, count};
      taken = true;
      SetEvent(queue.arrived);
    }
    LeaveCriticalSection(&queue.lock);
  }
  if (c.instanceActivation == 1) {
    bool shown = platformActivateApplicationWindow(launcherState.splashWindow, launcherState.errorDialogWindow);
    traceDecision("second start", shown ? "window brought to the front" : "no window to bring to the front");
    // The start was answered by the window coming forward; its texts are
    // kept only for a handler.
    if (!taken) free(texts);
    taken = true;
  }
  return taken;
}

DWORD WINAPI readSecondStarts(void*) {
  // A failed wait (the pipe broken for good) ends the reader, not the copy.
  while (platformAcceptInstanceClient(channel)) {
    serveSecondStart(channel, channelSession, takeSecondStart);
    platformDisconnectInstanceClient(channel);
  }
  traceChannel("closed: waiting for a client failed", GetLastError());
  return 0;
}

DWORD WINAPI deliverSecondStarts(void*) {
  WaitForSingleObject(static_cast<HANDLE>(launcherState.mainCalledEvent), INFINITE);
  for (;;) {
    WaitForSingleObject(queue.arrived, INFINITE);
    EnterCriticalSection(&queue.lock);
    PendingStart start = queue.starts[queue.first];
    queue.first = (queue.first + 1) % kPendingSecondStartLimit;
    if (--queue.count == 0) ResetEvent(queue.arrived);
    LeaveCriticalSection(&queue.lock);
    bool delivered = deliverSecondStart(start.texts, start.count);
    free(start.texts);
    if (!delivered) {
      // Reported once; the starts that came meanwhile are dropped, and the
      // later ones are turned away.
      EnterCriticalSection(&queue.lock);
      queue.handlerMissing = true;
      for (; queue.count > 0; --queue.count, queue.first = (queue.first + 1) % kPendingSecondStartLimit)
        free(queue.starts[queue.first].texts);
      ResetEvent(queue.arrived);
      LeaveCriticalSection(&queue.lock);
    }
  }
}

}  // namespace

void openInstanceChannel() {
  const LauncherConfig& c = launcherConfig;
  char* userSid = nullptr;
  if (!platformInstanceIdentity(&channelSession, &userSid)) {
    traceDecision("instance channel", "not opened (the user or session cannot be read)");
    return;
  }
  char* name = instanceChannelName(c.mainClass, channelSession, userSid);
  char* access = instanceChannelAccess(userSid);
  free(userSid);
  if (name == nullptr || access == nullptr) {
    free(name);
    free(access);
    traceDecision("instance channel", "not opened (no memory for its name or access list)");
    return;
  }
  unsigned long error = 0;
  channel = platformCreateInstanceChannel(name, access, &error);
  free(access);
  if (channel == nullptr) {
    // The second starts then find no channel and are turned away as before.
    traceDecision("instance channel", "not opened: ", name);
    traceChannel("not opened", error);
    free(name);
    return;
  }
  traceDecision("instance channel", name);
  free(name);
  if (c.instanceHandler[0] != '\0') {
    InitializeCriticalSection(&queue.lock);
    queue.arrived = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    launcherState.mainCalledEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE delivering = queue.arrived != nullptr && launcherState.mainCalledEvent != nullptr
                            ? CreateThread(nullptr, 0, deliverSecondStarts, nullptr, 0, nullptr)
                            : nullptr;
    if (delivering == nullptr) {
      // Without a thread to hand them on, nothing is taken for the handler.
      traceChannel("no delivering thread", GetLastError());
      queue.handlerMissing = true;
    } else {
      CloseHandle(delivering);
    }
  }
  HANDLE reading = CreateThread(nullptr, 0, readSecondStarts, nullptr, 0, nullptr);
  if (reading == nullptr) {
    traceChannel("no reading thread", GetLastError());
    platformCloseInstanceChannel(channel);
    channel = nullptr;
    return;
  }
  CloseHandle(reading);
}
