// Finding a jvm.dll: configured paths, then the runtimes three vendors
// register, in the order jreSearchOrder gives. Portable: the registry and
// the files are reached through the platform seams.
#pragma once

// True with the path of an existing jvm.dll in |result| (|capacity| bytes),
// exactly as found: a jvmPath entry as written, a registry RuntimeLib, or a
// JavaHome-based path. Leaves the JavaHome of the registry version examined
// last in launcherState.javaHome.
bool findJvmLibrary(char* result, int capacity);

// Forgets the sub-path earlier steps chose; for tests, which search more
// than once per process.
void resetRuntimeSearch();
