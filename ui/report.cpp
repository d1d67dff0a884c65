#include "report.h"

#include <windows.h>
#include <stdlib.h>
#include <string.h>

#include "decision_trace.h"
#include "launcher_state.h"
#include "message_format.h"
#include "resource_ids.h"
#include "text_utils.h"


namespace {

const DWORD kEventInformation = 0x40000001;
const DWORD kEventError = 0xC0000002;
const DWORD kSystemMessageFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
const DWORD kUserDefaultLanguage = 0x400;
const int kMessageArea = 1001;
const int kIconArea = 1000;
const int kDetailsBox = 1002;

// What one error dialog shows; each dialog keeps its own.
struct ErrorDialogTexts {
  const char* message;
  const char* details;
};

void reportEvent(WORD type, DWORD identifier, const char* text) {
  const char* strings[1] = {text};
  ReportEventA(static_cast<HANDLE>(launcherState.eventSource), type, 0, identifier, nullptr, 1, 0, strings, nullptr);
}

// The system's text for |code| as a heap text, empty when it has none.
char* systemText(DWORD code) {
  char* buffer = nullptr;
  DWORD length = FormatMessageA(kSystemMessageFlags | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code, kUserDefaultLanguage,
                                reinterpret_cast<char*>(&buffer), 0, nullptr);
  char* text = duplicateText(length > 0 && buffer != nullptr ? buffer : "");
  if (buffer != nullptr) LocalFree(buffer);
  return text;
}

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

// "NAME: text" on standard error, NAME the executable's name without its
// folder and extension, as command-line tools sign their complaints.
void writeConsoleReport(const char* text) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  const char* name = "corvane";
  if (length > 0 && length < sizeof path) {
    char* slash = strrchr(path, '\\');
    name = slash != nullptr ? slash + 1 : path;
    char* dot = strrchr(path, '.');
    if (dot != nullptr && dot > name) *dot = '\0';
  }
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written;
  // One write for the whole line, so it never mixes with the runtime's.
  size_t nameLength = strlen(name), textLength = strlen(text);
  char* line = static_cast<char*>(malloc(nameLength + textLength + 4));
  if (line == nullptr) return;
  memcpy(line, name, nameLength);
  memcpy(line + nameLength, ": ", 2);
  memcpy(line + nameLength + 2, text, textLength);
  memcpy(line + nameLength + 2 + textLength, "\r\n", 2);
  WriteFile(error, line, static_cast<DWORD>(nameLength + textLength + 4), &written, nullptr);
  free(line);
}

}  // namespace

void emitMessage(MessageKind kind, const char* text) {
  if (launcherState.consoleLauncher && !launcherState.runningAsService) {
    writeConsoleReport(text);
    return;
  }
  if (launcherState.runningAsService) {
    if (kind == MessageInformation) reportEvent(EVENTLOG_INFORMATION_TYPE, kEventInformation, text);
    else reportEvent(EVENTLOG_ERROR_TYPE, kEventError, text);
    return;
  }
  if (kind == MessageInformation) showInformationBox(text);
  else showErrorBox(text);
}

void showInformationBox(const char* text) {
  MessageBoxA(nullptr, text, "Information", MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

void showErrorBox(const char* text) { MessageBoxA(nullptr, text, "Error", MB_OK | MB_ICONERROR | MB_SETFOREGROUND); }

namespace {

void reportAs(MessageKind kind, const char* format, const char* argument) {
  traceReport(format);
  char* text = formatMessage(format, argument);
  emitMessage(kind, text);
  free(text);
}

}  // namespace

void reportInfo(const char* format, const char* argument) { reportAs(MessageInformation, format, argument); }

void reportError(const char* format, const char* argument) { reportAs(MessageError, format, argument); }

void reportLastError() { reportSystemError(GetLastError()); }

void reportSystemError(unsigned long code) {
  char* text = systemText(code);
  emitMessage(MessageError, text);
  free(text);
}

namespace {

void emitWithReason(const char* reason, const char* format, const char* argument) {
  char* message = formatMessage(format, argument);
  GrowableString text = {};
  appendString(&text, message);
  appendString(&text, "\n\nReason: ");
  appendString(&text, reason);
  emitMessage(MessageError, text.text);
  free(text.text);
  free(message);
}

}  // namespace

// The code is read as the argument is evaluated, before formatting can
// change it.
void reportErrorWithReason(const char* format, const char* argument) {
  reportErrorWithCode(GetLastError(), format, argument);
}

void reportErrorWithCode(unsigned long code, const char* format, const char* argument) {
  traceReport(format);
  char* reason = systemText(code);
  emitWithReason(reason, format, argument);
  free(reason);
}

void reportErrorWithStatedReason(const char* reason, const char* format, const char* argument) {
  traceReport(format);
  emitWithReason(reason, format, argument);
}

void reportErrorWithDetails(const char* details, const char* format, const char* argument) {
  traceReport(format);
  char* message = formatMessage(format, argument);
  if (launcherState.consoleLauncher && !launcherState.runningAsService) {
    // The details came to standard error as they were written.
    emitMessage(MessageError, message);
  } else if (launcherState.runningAsService) {
    GrowableString text = {};
    appendString(&text, message);
    appendString(&text, "\n\nDetails:\n");
    appendString(&text, details);
    reportEvent(EVENTLOG_ERROR_TYPE, kEventError, text.text);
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
