// The splash screen shown while the Java application starts.
#pragma once

// Starts the thread that creates the splash window; false when it could not
// be started, and the launch goes on without a splash.
bool startSplashThread();
// Waits until the splash window exists, or the splash thread gave up.
void waitForSplashWindow();
