/*
 * corvanedep.dll: the DLL that the needs-bin-dll variant's jvm.dll imports.
 * It sits in bin\ while that jvm.dll sits in bin\server\, the way a real
 * runtime's jvm.dll needs DLLs of its bin folder; loading such a jvm.dll
 * works only once the launcher has put bin\ on the DLL search path.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

static HMODULE self;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        self = instance;
    return TRUE;
}

/* Where it was loaded from, for the trace: a test can tell which bin\
   folder the launcher put on the search path. */
__declspec(dllexport) const char *corvanedep_where(void)
{
    static char path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameA(self, path, sizeof path - 1);

    path[n < sizeof path ? n : 0] = 0;
    return path;
}
