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

// "key: " and the texts that follow, joined as they are, as one line. The
// forms with fewer texts are functions of their own: most lines have one
// or two, and a call that passes no empty places is the smaller one.
void traceDecision(const char* key, const char* value);
void traceDecision(const char* key, const char* value, const char* more);
void traceDecision(const char* key, const char* value, const char* more, const char* more2,
                   const char* more3 = nullptr);
void traceDecisionNumber(const char* key, long value, const char* more = nullptr);

// Names reports in the trace: a report whose format is what one of the
// |count| places at |formats| holds when it comes is named by the text of
// |names| (texts one after another, each ending in '\0') at that place.
// The configuration names its messages so, by their keys; the places are
// kept, not copied, and must live as long as the trace.
void nameReportFormats(char* const* formats, int count, const char* names);

// "report: NAME" for a report whose format is |format|: the name given for
// it with nameReportFormats (msgNoJre) or else the format's own text (the
// internal errors).
void traceReport(const char* format);
