// Process entry of the launcher.
#include <windows.h>
#include <stdlib.h>

#include "startup/launch_sequence.h"
#include "state/launcher_state.h"
#include "text/text_utils.h"

// The command line is the system's, whole: the C runtime's version of it
// skipped the bytes of a non-ASCII character as blanks, and a first argument
// lost its beginning.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // The one difference of the console template, set by its build.
#ifdef CORVANE_CONSOLE_LAUNCHER
  launcherState.consoleLauncher = true;
#endif
  return runLaunchSequence(instance, skipProgramName(GetCommandLineA()));
}

// The templates link without the compiler's start-up code (-nostartfiles):
// the launcher has no constructors, thread-local data or auto-imported
// variables for it to serve. msvcrt.dll sets up its heap, streams and
// environment when it loads; what is left is the abort message's target and
// ending through exit, so that the runtime library's exit handlers run.
extern "C" void __cdecl __set_app_type(int);
extern "C" IMAGE_DOS_HEADER __ImageBase;

#ifdef CORVANE_CONSOLE_LAUNCHER
const int kAppType = 1;  // _CONSOLE_APP
#else
const int kAppType = 2;  // _GUI_APP
#endif

// Named to the linker as the entry (externally_visible: the templates are
// optimised as a whole program). The system enters with the stack aligned to
// 4 bytes on i686.
extern "C" __attribute__((noreturn, used, externally_visible, force_align_arg_pointer)) void corvaneEntry() {
  __set_app_type(kAppType);
  exit(WinMain(reinterpret_cast<HINSTANCE>(&__ImageBase), nullptr, nullptr, SW_SHOWDEFAULT));
}
