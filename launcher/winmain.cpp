// Process entry of the launcher.
#include <windows.h>

#include "launch_sequence.h"
#include "text_utils.h"

// The start-up code's command line is not used: it skips the bytes of a
// non-ASCII character as blanks, and a first argument loses its beginning.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return runLaunchSequence(instance, skipProgramName(GetCommandLineA()));
}
