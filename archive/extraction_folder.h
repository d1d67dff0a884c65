// The folder the embedded files go into, checked before the launcher uses
// it: below the machine's shared temporary folder (a service's), any local
// user may have made it first, planted files in it or made it a link.
// Windows only; the access list it sets comes from extraction_access.h, and
// the same checks serve platformOpenProtectedFolder (platform_files.h).
// Paths are UTF-16, as the embedded files' names are (platform_wide.h).
#pragma once

#include <wchar.h>

// Makes |directory| safe to extract into: creates it with the launcher's
// protected access list, or takes the existing folder when it is no link
// and belongs to this user, the local system or the Administrators, and
// resets its access list. The folder is then held open without delete
// sharing until closeExtractionFolder, so nobody can rename or replace it
// meanwhile. False after reporting |writeErrorMessage| with the folder as
// |shownDirectory| (its form in the process's code page).
bool openExtractionFolder(const wchar_t* directory, const char* shownDirectory, const char* writeErrorMessage);

// The cleanup's check of the same folder: true when it exists, is no link
// and has a trusted owner, and it is then held open as above. Nothing is
// created, changed or reported.
bool openExtractionFolderForCleanup(const wchar_t* directory);

// Removes what stands at |path| in the open folder when it is a link or
// belongs to someone the launcher does not trust, so the entry is written
// afresh and never through a link; |*removed| tells whether it did. False
// after reporting |writeErrorMessage| with |shownPath| (the path in the
// process's code page) when the removal failed.
bool removeUntrustedFile(const wchar_t* path, const char* shownPath, const char* writeErrorMessage, bool* removed);

// Lets go of the folder (nothing when none is held).
void closeExtractionFolder();
