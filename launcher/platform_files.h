// What the launcher's portable code asks of the file system. The Windows
// build links the real implementation; the native tests link a double.
#pragma once

// 1: |path| names an existing directory; 0: an existing non-directory;
// -1: nothing can be found there (the attribute query fails).
int platformPathKind(const char* path);
