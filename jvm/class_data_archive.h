// The class-data archive: HotSpot 13 and later write the classes an
// application loaded into an archive when the virtual machine ends
// (-XX:ArchiveClassesAtExit) and map that archive at the next start
// (-XX:SharedArchiveFile), which spares loading and verifying them again.
// With classDataArchive set, the launcher keeps one archive per application
// in a protected folder below the user's local application data, named by
// a key over everything that changes what the runtime loads or checks, and
// offers it only once it is complete: the runtime dumps to a temporary name
// that becomes the key's name after the machine ended normally. Every
// failure on the way only means a start without the archive; nothing is
// reported, and the decision trace says which way it went.
// Portable: the system is reached through platform_files.h and platform_jvm.h.
#pragma once

const int kClassDataOptionLimit = 2;

// The options to add for the runtime at |libraryPath| started with
// |optionText| (the final option text, class path included): none, or the
// silencing of the runtime's class-data messages and the archive to map or
// to write, in |options| (room for kClassDataOptionLimit). The texts live
// until the process ends.
int classDataArchiveOptions(const char* libraryPath, const char* optionText, const char** options);

// Once the machine has ended normally (DestroyJavaVM returned, or the exit
// hook runs, which the runtime calls after it wrote the archive): the
// dumped archive gets the key's name. Nothing when no dump was asked for;
// runs once.
void publishClassDataArchive();

// Forgets a dump asked for; for tests, which decide more than once.
void resetClassDataArchive();
