// The three hooks handed to the virtual machine with its options, through
// which the launcher gets the runtime's own output and the last word when
// the runtime ends the process. Portable.
#pragma once

#include "jvm/jni_interface.h"

// The runtime's output: formatted whole, line ends made "\r\n", appended
// to the capture; on Windows 9x written to standard error.
jint JNICALL vmOutputHook(FILE* stream, const char* format, va_list arguments);
// The runtime aborts: the report with the captured output, then the
// shutdown sequence, then abort().
void JNICALL vmAbortHook();
// The program exits: the shutdown sequence, then exit(code).
void JNICALL vmExitHook(jint code);

// Lets go of the instance mutex, lets a running service report its final
// status, and starts the removal of extracted files.
void runShutdownSequence();

// The runtime's text for one output call, in a heap buffer of its size that
// the caller frees; |result| is the formatting result (the length, negative
// when the format cannot be written, and the text is then empty).
char* formatRuntimeOutput(const char* format, va_list arguments, int* result);
