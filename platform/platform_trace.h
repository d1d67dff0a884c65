// Where the decision trace goes. The Windows build links the real
// implementation; the native tests link doubles.
#pragma once

// Opens |path| for appending without following a link (a path that is a
// link is refused); as a service the file is created with an access list
// for the service's own account and the Administrators only. An existing
// file is taken only when it belongs to this user, the local system or the
// Administrators. Null when it cannot be opened or is refused.
void* platformOpenTraceFile(const char* path);
// The process's standard error; null when it has none.
void* platformTraceStandardError();
// Appends |length| bytes in one write; a failure is ignored.
void platformWriteTrace(void* target, const char* text, unsigned long length);
