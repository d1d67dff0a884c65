// Process entry of the launcher.
#include <windows.h>

#include "launch_sequence.h"
#include "launcher_state.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  // The one difference of the console template, set by its build.
#ifdef CORVANE_CONSOLE_LAUNCHER
  launcherState.consoleLauncher = true;
#endif
  return runLaunchSequence(instance, commandLine);
}
