// Process entry of the launcher.
#include <windows.h>

#include "launch_sequence.h"
#include "launcher_state.h"
#include "text_utils.h"

// The start-up code's command line is not used: it skips the bytes of a
// non-ASCII character as blanks, and a first argument loses its beginning.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // The one difference of the console template, set by its build.
#ifdef CORVANE_CONSOLE_LAUNCHER
  launcherState.consoleLauncher = true;
#endif
  return runLaunchSequence(instance, skipProgramName(GetCommandLineA()));
}
