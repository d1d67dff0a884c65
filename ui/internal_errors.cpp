#include "report.h"

// One table of the internal-error texts; their digit counts differ on purpose
// (RC0000014 beside RC000015) and are kept as users have seen them.
const char kInternalErrorListDirectory[] = "Internal error RC000001";
const char kInternalErrorContinueListing[] = "Internal error RC000002";
const char kInternalErrorDispatcher[] = "Internal error RC000003";
const char kInternalErrorStopEvent[] = "Internal error RC000004";
const char kInternalErrorWorkerThread[] = "Internal error RC000005";
const char kInternalErrorFileSize[] = "Internal error RC000006";
const char kInternalErrorCreatePipe[] = "Internal error RC0000014";
const char kInternalErrorPipeReader[] = "Internal error RC000015";
const char kInternalErrorLockDesktop[] = "Internal error RC0000022";
const char kInternalErrorReadConsole[] = "Internal error RC0000023";
const char kInternalErrorConsoleTitle[] = "Internal error RC0000025";
const char kInternalErrorConsoleWindow[] = "Internal error RC0000026";
const char kInternalErrorClearConsole[] = "Internal error RC0000030";
const char kInternalErrorConsoleColours[] = "Internal error RC0000031";
const char kInternalErrorVersion[] = "Internal error RC0000040";
const char kInternalErrorConsoleInfo[] = "Internal error RC0000042";
const char kInternalErrorReadPipe[] = "Internal error RC0000050";
