// UTF-16 texts for the Windows code that must not pass a name through the
// process's code page: the embedded files' names, stored in UTF-8, and the
// paths made from them. The "A" calls would take such a name in the code
// page's bytes, where two names can meet in one file. Windows only.
#pragma once

#include <wchar.h>

// |text| in the code page |codePage| (CP_ACP, CP_UTF8) as a heap UTF-16
// text; null when it is no valid text of that code page.
wchar_t* platformWideText(const char* text, unsigned codePage);

// |text| in the process's code page (what the runtime reads the class path
// in) as a heap text, the characters that code page lacks written as '?'
// (never as similar ones). |*whole| is false when it lacked any: the text
// then names something else, and serves only to be shown.
char* platformCodePageText(const wchar_t* text, bool* whole);

// The executable's full path, grown until it fits; null on failure, with the
// call's code as the last error.
wchar_t* platformWideExecutablePath();
