// The error dialog: a failure's message with the program's output below it.
#include "ui/error_dialog.h"

#include <windows.h>
#include <stdlib.h>

#include "diagnostics/decision_trace.h"
#include "diagnostics/message_format.h"
#include "diagnostics/report.h"
#include "resources/resource_ids.h"
#include "state/launcher_state.h"
#include "text/text_utils.h"

namespace {

const int kMessageArea = 1001;
const int kIconArea = 1000;
const int kDetailsBox = 1002;

// What one error dialog shows; each dialog keeps its own.
struct ErrorDialogTexts {
  const char* message;
  const char* details;
};

void endErrorDialog(HWND dialog) {
  EndDialog(dialog, 0);
  launcherState.errorDialogWindow = nullptr;
}

INT_PTR CALLBACK errorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      const ErrorDialogTexts* texts = reinterpret_cast<const ErrorDialogTexts*>(lParam);
      SendDlgItemMessageA(dialog, kIconArea, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(nullptr, IDI_ERROR)), 0);
      // The message is drawn in WM_PAINT; the hidden control keeps it as its
      // text too, for tools that read the dialog's controls.
      SetWindowTextA(GetDlgItem(dialog, kMessageArea), texts->message);
      ShowWindow(GetDlgItem(dialog, kMessageArea), SW_HIDE);
      SetWindowTextA(GetDlgItem(dialog, kDetailsBox), texts->details);
      centreWindowOnScreen(dialog);
      SetForegroundWindow(dialog);
      launcherState.errorDialogWindow = dialog;
      return TRUE;
    }
    case WM_PAINT: {
      // The message is drawn on one line, shortened in the middle, into the
      // area of the hidden static control.
      const ErrorDialogTexts* texts = reinterpret_cast<const ErrorDialogTexts*>(GetWindowLongPtrA(dialog, DWLP_USER));
      RECT area;
      GetWindowRect(GetDlgItem(dialog, kMessageArea), &area);
      POINT corners[2] = {{area.left, area.top}, {area.right, area.bottom}};
      ScreenToClient(dialog, &corners[0]);
      ScreenToClient(dialog, &corners[1]);
      RECT target = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(dialog, &paint);
      HGDIOBJ previous = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      if (texts != nullptr) DrawTextA(dc, texts->message, -1, &target, DT_SINGLELINE | DT_VCENTER | DT_PATH_ELLIPSIS);
      SelectObject(dc, previous);
      EndPaint(dialog, &paint);
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        endErrorDialog(dialog);
        return TRUE;
      }
      return FALSE;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        endErrorDialog(dialog);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

}  // namespace

void reportErrorWithDetails(const char* details, const char* format, const char* argument) {
  traceReport(format);
  char* message = formatMessage(format, argument);
  if (launcherState.consoleLauncher && !launcherState.runningAsService) {
    // The details came to standard error as they were written.
    emitMessage(MessageError, message);
  } else if (launcherState.runningAsService) {
    // One event: the message and what the program wrote.
    GrowableString text = {};
    appendString(&text, message);
    appendString(&text, "\n\nDetails:\n");
    appendString(&text, details);
    emitMessage(MessageError, text.text);
    free(text.text);
  } else {
    ErrorDialogTexts texts = {message, details};
    DialogBoxParamA(static_cast<HINSTANCE>(launcherState.instanceHandle), MAKEINTRESOURCEA(IDD_ERROR_DIALOG), nullptr,
                    errorDialogProc, reinterpret_cast<LPARAM>(&texts));
  }
  free(message);
}

void centreWindowOnScreen(void* window) {
  HWND handle = static_cast<HWND>(window);
  RECT rect;
  GetWindowRect(handle, &rect);
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  MoveWindow(handle, x, y, width, height, TRUE);
}
