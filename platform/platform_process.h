// What the virtual machine's ending hooks and the launcher's own copies ask
// of the system. The Windows build links the real implementation; the native
// tests link a double.
#pragma once

void platformCloseHandle(void* handle);
void platformSignalEvent(void* event);
void platformSleep(unsigned milliseconds);

// Starts another process of this executable with |arguments| after its
// name: at low priority, without a window or console, inheriting no handle.
// Its handle (close it with platformCloseHandle), with its id in
// |*processId|; null when it cannot be started.
void* platformStartLauncherCopy(const char* arguments, unsigned long* processId);

// Waits at most |milliseconds| for the process |process| to end: true with
// its exit code in |*exitCode| when it did; false when it did not, and it
// has then been ended.
bool platformAwaitProcess(void* process, unsigned long milliseconds, unsigned long* exitCode);

// Waits at most |milliseconds| for the process of id |processId| to end;
// nothing when no such process runs.
void platformAwaitProcessId(unsigned long processId, unsigned long milliseconds);

// True while a process of id |processId| runs (also one this user may not
// open).
bool platformProcessRunning(unsigned long processId);
