#include "splash.h"

// The splash window comes with its bitmap; until then there is none to wait
// for.
bool startSplashThread() { return false; }

void waitForSplashWindow() {}
