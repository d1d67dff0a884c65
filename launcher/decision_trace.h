// The decision trace: when the environment variable CORVANE_TRACE names a
// file (or "stderr"), the launcher appends one "key: value" line for each
// decision it takes, so a failed launch on a user's machine can be read
// back. Without the variable nothing is written and each call is one test
// of a flag. Tracing never stops a launch: a trace that cannot be opened
// or written is dropped.
#pragma once

// Reads CORVANE_TRACE once and, when it names a target that opens, writes
// the header line (Corvane's version and the executable).
void startDecisionTrace();

bool decisionTraceOn();

// Forgets the target; for tests, which start the trace more than once.
void stopDecisionTrace();

// "key: " and the texts that follow, joined as they are, as one line.
void traceDecision(const char* key, const char* value, const char* more = nullptr, const char* more2 = nullptr,
                   const char* more3 = nullptr);
void traceDecisionNumber(const char* key, long value, const char* more = nullptr);

// "report: NAME" for a report whose format is |format|: the configured
// message's key (msgNoJre) or the internal error's own text.
void traceReport(const char* format);

// "config: NAME = value" for the settings as the launch will use them.
void traceConfiguration();
