// Who may use the folder the embedded files are extracted into. Portable:
// security identifiers are handled in their text form ("S-1-5-18"), which
// the Windows side reads from and turns into the system's own records.
#pragma once

// The local system's and the Administrators group's identifiers.
extern const char kSystemSid[];
extern const char kAdministratorsSid[];

// True when a folder or file owned by |ownerSid| may serve a launcher that
// runs as |userSid|: it belongs to that user, to the local system or to the
// Administrators group, whom every process of that user trusts anyway.
bool isTrustedOwner(const char* ownerSid, const char* userSid);

// The access list the launcher gives the extraction folder, as security
// descriptor text: protected (nothing inherited from the temporary folder
// above it), full control for |userSid|, the local system and the
// Administrators group, each passed on to the files and folders inside, and
// nothing for anyone else. A new heap text, which the caller frees.
char* extractionFolderAccess(const char* userSid);
