/*
 * holddesktop.exe - keeps the suite's desktop open for the whole run.
 *
 * Wine closes a desktop a second after the last program on it has ended, and
 * the desktop's own process (explorer.exe /desktop) ends with it. The next
 * program that needs a window starts a new desktop process, as its own child
 * and in its own Unix process group. The harness ends a program's whole
 * group once the program is done (tests/support/process.cpp), and so ended
 * that desktop process too, and with it every window on the desktop: the box
 * of a launcher still running vanished between two probes, and the launcher
 * waited in its message loop for ever. Started before any test, this program
 * is on the desktop all along, so the desktop is never closed and its process
 * is the session's.
 *
 *   holddesktop.exe MS
 *
 * Once the desktop window exists, waits MS milliseconds (the run's own bound)
 * and exits 0. Exit 1: no desktop window; 2: usage error.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

int wmain(int argc, wchar_t **argv)
{
    wchar_t *end = NULL;
    unsigned long ms;

    if (argc != 2 || !*argv[1] || *argv[1] == L'-' || *argv[1] == L'+') {
        fputs("usage: holddesktop.exe MS\n", stderr);
        return 2;
    }
    errno = 0;
    ms = wcstoul(argv[1], &end, 10);
    /* INFINITE is refused: every wait of the suite is bounded. */
    if (errno || *end || ms >= 0xFFFFFFFFul) {
        fputs("holddesktop: bad MS\n", stderr);
        return 2;
    }
    /* Connects this thread to the desktop, starting its process if needed. */
    if (!GetDesktopWindow()) {
        fprintf(stderr, "holddesktop: no desktop window (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    Sleep((DWORD)ms);
    return 0;
}
