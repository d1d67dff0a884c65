// Room startup/ (the top): WinMain, the launch sequence, the composition of the
// configuration's loading and the template's link. Uses every room; none uses it.
//
// The launch sequence: decides the mode from the command line and the
// configuration, prepares the process and hands over to the Java runtime.
#pragma once

// Runs the whole launch for |instance| with |commandLine| (the text after the
// program name) and returns the process exit code.
int runLaunchSequence(void* instance, const char* commandLine);

// Saves the current directory in startDirectory; false after a report.
bool rememberStartDirectory();
// Makes the executable's directory current; false after a report.
bool enterExecutableDirectory();
