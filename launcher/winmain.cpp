// Process entry of the launcher template. The launch sequence is still to
// come; until then the configured executable starts and ends at once.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return 0;
}
