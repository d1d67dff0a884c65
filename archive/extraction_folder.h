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
// meanwhile. A folder it must refuse (a file, a link, another user's
// folder, or one it cannot open) does not end the extraction: a fresh
// folder is made beside it (extraction_access.h), given the same list and
// held the same way; the decision trace tells which. The folder taken, as
// a new heap text the caller frees (a copy of |directory| or the fresh
// folder). Null after reporting |writeErrorMessage| with the fresh folder
// (or |shownDirectory|, the folder's form in the process's code page) and
// the failed call's code when that cannot be made either.
wchar_t* openOrMakeFreshExtractionFolder(const wchar_t* directory, const char* shownDirectory,
                                         const char* writeErrorMessage);

// Before the cleanup copy is started: tells it, through the environment it
// inherits, the fresh folder the extraction went into, if any.
void passFreshFolderToCleanup();

// In the cleanup copy: replaces |*directory| (the usual folder, a heap text)
// with the fresh folder the launcher it cleans up for used, when it was
// told one. False when what it was told names no fresh folder of
// |*directory|: then nothing is to be deleted.
bool takeFreshFolderOfCleanup(wchar_t** directory);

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
