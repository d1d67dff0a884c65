// The splash screen: a bitmap in the middle of the screen on a thread of
// its own, until the application shows a window or the time is over.
#include "ui/splash.h"

#include <windows.h>

#include "config/launcher_config.h"
#include "resources/resource_ids.h"
#include "state/launcher_state.h"

namespace {

const UINT_PTR kDisplayTimeTimer = 1;
const UINT_PTR kWindowWatchTimer = 2;
const UINT kWindowWatchInterval = 500;
const DWORD kSplashPollInterval = 100;
// How long the launch waits at most for a splash window that does not come.
const DWORD kSplashWaitLimit = 10000;

HANDLE splashThread = nullptr;

struct WindowCount {
  DWORD process;
  int count;
};

BOOL CALLBACK countWindow(HWND window, LPARAM parameter) {
  WindowCount* count = reinterpret_cast<WindowCount*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == count->process && IsWindowVisible(window)) {
    ++count->count;
    if (window != launcherState.splashWindow && window != launcherState.errorDialogWindow)
      launcherState.applicationWindow = window;
  }
  return TRUE;
}

int countVisibleProcessWindows(DWORD process) {
  WindowCount count = {process, 0};
  EnumWindows(countWindow, reinterpret_cast<LPARAM>(&count));
  return count.count;
}

void dismissSplash() {
  HWND splash = static_cast<HWND>(launcherState.splashWindow);
  ShowWindow(splash, SW_HIDE);
  PostMessageA(splash, WM_QUIT, 0, 0);
  LockWindowUpdate(GetDesktopWindow());
  if (launcherState.applicationWindow != nullptr) SetForegroundWindow(static_cast<HWND>(launcherState.applicationWindow));
  // The error dialog ends up in front of the application's window.
  if (launcherState.errorDialogWindow != nullptr) SetForegroundWindow(static_cast<HWND>(launcherState.errorDialogWindow));
  LockWindowUpdate(nullptr);
}

LRESULT CALLBACK splashWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC previous = reinterpret_cast<WNDPROC>(launcherState.splashPreviousProc);
  switch (message) {
    case WM_NCHITTEST:
      return HTCLIENT;
    case WM_CLOSE:
      PostQuitMessage(0);
      break;
    case WM_TIMER:
      if (wParam == kDisplayTimeTimer) {
        KillTimer(window, kDisplayTimeTimer);
        dismissSplash();
      } else if (wParam == kWindowWatchTimer && countVisibleProcessWindows(GetCurrentProcessId()) >= 2) {
        // The splash itself counts while it is visible: one more is the
        // application's first window, a message box or the error dialog.
        KillTimer(window, kWindowWatchTimer);
        dismissSplash();
      }
      break;
  }
  return CallWindowProcA(previous, window, message, wParam, lParam);
}

void createSplashWindow() {
  HINSTANCE module = GetModuleHandleA(nullptr);
  HWND window = CreateWindowExA(0, "STATIC", launcherConfig.splashTitle, WS_POPUP | SS_BITMAP, 0, 0, 0, 0, nullptr,
                                nullptr, module, nullptr);
  if (window == nullptr) {
    launcherState.splashFailed = true;
    return;
  }
  launcherState.splashPreviousProc = reinterpret_cast<void*>(GetWindowLongPtrA(window, GWLP_WNDPROC));
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(splashWindowProc));
  // Published before the bitmap is loaded: the launch goes on from here.
  launcherState.splashWindow = window;

  HBITMAP bitmap = LoadBitmapA(module, MAKEINTRESOURCEA(IDB_SPLASH));
  if (bitmap == nullptr) return;  // no picture: the window stays hidden
  SendMessageA(window, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
  RECT rect;
  GetWindowRect(window, &rect);
  int x = (GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - (rect.bottom - rect.top)) / 2;
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
}

DWORD WINAPI splashThreadMain(void*) {
  createSplashWindow();
  HWND window = static_cast<HWND>(launcherState.splashWindow);
  if (window == nullptr) return 0;
  if (launcherConfig.splashUntilWindow) SetTimer(window, kWindowWatchTimer, kWindowWatchInterval, nullptr);
  else if (launcherConfig.splashSeconds != 0)
    SetTimer(window, kDisplayTimeTimer, static_cast<UINT>(launcherConfig.splashSeconds) * 1000, nullptr);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

}  // namespace

bool startSplashThread() {
  splashThread = CreateThread(nullptr, 0, splashThreadMain, nullptr, 0, nullptr);
  return splashThread != nullptr;
}

void waitForSplashWindow() {
  // A working splash delays the virtual machine until its window exists; a
  // splash that failed, or a thread that ended without a window, does not
  // hold the launch up.
  for (DWORD waited = 0; waited < kSplashWaitLimit; waited += kSplashPollInterval) {
    Sleep(kSplashPollInterval);
    if (launcherState.splashWindow != nullptr || launcherState.splashFailed) return;
    if (WaitForSingleObject(splashThread, 0) == WAIT_OBJECT_0) return;
  }
}
