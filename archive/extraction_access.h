// Who may use the folders the launcher keeps its own files in (the embedded
// files' extraction folder, the class-data archives' folder). Portable:
// security identifiers are handled in their text form ("S-1-5-18"), which
// the Windows side reads from and turns into the system's own records.
#pragma once

#include <stdint.h>
#include <wchar.h>

// The local system's and the Administrators group's identifiers.
extern const char kSystemSid[];
extern const char kAdministratorsSid[];

// True when a folder or file owned by |ownerSid| may serve a launcher that
// runs as |userSid|: it belongs to that user, to the local system or to the
// Administrators group, whom every process of that user trusts anyway.
bool isTrustedOwner(const char* ownerSid, const char* userSid);

// The access list the launcher gives such a folder, as security descriptor
// text: protected (nothing inherited from the folder above it), full control for |userSid|, the local system and the
// Administrators group, each passed on to the files and folders inside, and
// nothing for anyone else. A new heap text, which the caller frees.
char* protectedFolderAccess(const char* userSid);

// A fresh extraction folder, where the usual one must be refused (someone
// planted a file or a link of its name, or made it first), is named after
// it with a unique part nobody can foresee: "-" and this many upper-case
// hexadecimal digits.
const int kFreshSuffixLength = 8;

// |value| as such a unique part.
void freshFolderSuffix(uint32_t value, char (&suffix)[kFreshSuffixLength + 1]);

// The fresh folder beside |directory| with the unique part |suffix|:
// |directory|, "-" and |suffix|, its last name cut first where it would
// pass the 255 characters a name may hold. A new heap text, which the
// caller frees; null when |suffix| is no such part (the cleanup copy takes
// it from its environment). The launcher's file calls take the wide form.
char* freshFolderPath(const char* directory, const char* suffix);
wchar_t* freshFolderPath(const wchar_t* directory, const char* suffix);
