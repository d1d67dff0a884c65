// What the virtual machine's ending hooks ask of the system. The Windows
// build links the real implementation; the native tests link a double.
#pragma once

void platformCloseHandle(void* handle);
void platformSignalEvent(void* event);
void platformSleep(unsigned milliseconds);
