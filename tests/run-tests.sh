#!/usr/bin/env bash
# Runs every test layer: native unit tests, tests against the real OpenJDK,
# and the end-to-end tests under Wine. The Wine side gets one fresh prefix,
# one X screen and one persistent wineserver for the whole run
# (tools/wine-session.sh), so a failing run leaves nothing behind.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)

# The layout first: no include may run up a floor of the tree.
bash "$(dirname "$0")/../tools/room-graph.sh" --quiet
wine_dir=$build/wine-run
suite_timeout=${CORVANE_SUITE_TIMEOUT:-3600}

# shellcheck source=../tools/wine-session.sh
source "$(dirname "$0")/../tools/wine-session.sh"
wine_session_start "$wine_dir" fresh
export CORVANE_SUITE_LOG=$wine_dir/suite.log
# The first process of the new wineserver starts the service manager, whose
# services inherit its environment and standard error: switch the event-log
# channel on here, so the services' events land in the suite log.
WINEDEBUG=err+eventlog,trace+eventlog,fixme+advapi timeout 120 wine cmd /c exit 0 </dev/null >/dev/null 2>>"$CORVANE_SUITE_LOG"

# Wine closes a desktop a second after the last program on it has ended;
# the next program that needs a window then starts the desktop's process as
# its own child, and the end of that program's process group took the
# desktop, and every window still on it, down too. Held from here to the end
# of the run, the desktop is started once, by this script.
WINEDEBUG=-all wine "$build/i686/tests/holddesktop.exe" "$((suite_timeout * 1000))" </dev/null >/dev/null 2>&1 &
desktop_holder=$!
wine_session_pids+=("$desktop_holder")

# The first window of a new prefix can take seconds to appear; take that
# wait here, on a box the probe dismisses, rather than in a test.
WINEDEBUG=-all timeout 60 wine "$build/i686/tests/boxdemo.exe" Warm-up Warm-up </dev/null >/dev/null 2>&1 &
warm_up_pid=$!
WINEDEBUG=-all timeout 60 wine "$build/i686/tests/probe.exe" --title Warm-up --timeout 30000 --dismiss ok </dev/null >/dev/null 2>&1 || true
wait "$warm_up_pid" || true
kill -0 "$desktop_holder" 2>/dev/null || { echo "holddesktop.exe did not stay on the desktop" >&2; exit 1; }

echo "Running the tests..."
# CORVANE_CTEST_ARGS narrows a run by hand, e.g. "-R Reporting".
# shellcheck disable=SC2086
timeout "$suite_timeout" ctest --test-dir "$build/native" --output-on-failure --timeout 600 -j "$(nproc)" \
  ${CORVANE_CTEST_ARGS:-} </dev/null
