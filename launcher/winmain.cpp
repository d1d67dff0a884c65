// Process entry of the launcher.
#include <windows.h>

#include "launch_sequence.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  return runLaunchSequence(instance, commandLine);
}
