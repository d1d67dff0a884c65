// The process-wide run-time record beside LauncherConfig. Each field belongs
// to the part of the launcher that writes it; handles are kept as void* so
// that portable code can include this header without windows.h.
#pragma once

const int kStartDirectorySize = 261;
const int kJavaHomeSize = 260;

struct LauncherState {
  // Launch sequence.
  void* instanceHandle;
  char startDirectory[kStartDirectorySize];
  void* instanceMutex;  // null while the single-instance guard has not run

  // Embedded archive.
  int archiveEntryCount;

  // Runtime search: the JavaHome of the registry version examined last.
  char javaHome[kJavaHomeSize];

  // Service runtime. Read by the reporting channel from any thread.
  volatile bool runningAsService;
  void* eventSource;

  // Reporting: the error dialog while it is shown.
  void* volatile errorDialogWindow;

  // Splash screen: published once by the splash thread.
  void* volatile splashWindow;
};

extern LauncherState launcherState;
