// Finding a jvm.dll in the order jreSearchOrder gives: configured paths, the
// runtimes three vendors registered in the past ('1' to '4'), today's
// registry layouts ('5') and JAVA_HOME ('6'). Portable: the registry and the
// files are reached through the platform seams.
#pragma once

// The path of an existing jvm.dll as a heap text, exactly as found: a
// jvmPath entry as written, a registry RuntimeLib, or a JavaHome-based path.
// Steps '1' to '4' leave the JavaHome of the registry version examined last
// in launcherState.javaHome; '5' and '6' the Java home of the runtime they
// chose: the highest version within minJavaVersion and maxJavaVersion whose
// jvm.dll exists and has this process's width. Null when none is found;
// |*tooLong| then names the first candidate passed over because Windows
// takes no path of its length (a heap text), or is null.
char* findJvmLibrary(char** tooLong);

// Forgets the sub-path earlier steps chose; for tests, which search more
// than once per process.
void resetRuntimeSearch();
