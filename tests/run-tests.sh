#!/usr/bin/env bash
# Runs every test layer: native unit tests, tests against the real OpenJDK,
# and the end-to-end tests under Wine. The Wine side gets one fresh prefix,
# one X screen and one persistent wineserver for the whole run; the trap
# ends them whatever happens, so a failing run leaves nothing behind.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
wine_dir=$build/wine-run
suite_timeout=${CORVANE_SUITE_TIMEOUT:-3600}

# A run that was killed may have left its wineserver behind.
if [[ -d "$wine_dir/prefix" ]]; then WINEPREFIX="$wine_dir/prefix" timeout 30 wineserver -k >/dev/null 2>&1 || true; fi
rm -rf "$wine_dir"
mkdir -p "$wine_dir"
export WINEPREFIX=$wine_dir/prefix WINEARCH=win64 WINEDEBUG=-all
# Keeps Wine from offering to install Mono and Gecko in a dialog.
export WINEDLLOVERRIDES="mscoree,mshtml="
export CORVANE_SUITE_LOG=$wine_dir/suite.log

xvfb_pid=
cleanup() {
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" >/dev/null 2>&1 || true
  [[ -n "${server_pid:-}" ]] && kill "$server_pid" >/dev/null 2>&1 || true
  wait >/dev/null 2>&1 || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

display=
for n in $(seq 91 160); do
  if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display=$n; break; fi
done
[[ -n "$display" ]] || { echo "no free X display number" >&2; exit 1; }
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$wine_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done
[[ -e /tmp/.X11-unix/X$display ]] || { echo "Xvfb did not start" >&2; cat "$wine_dir/xvfb.log" >&2; exit 1; }
export DISPLAY=:$display

echo "Creating the Wine prefix..."
timeout 300 wineboot -i >"$wine_dir/wineboot.log" 2>&1 </dev/null
timeout 120 wineserver -w
wineserver -p >"$wine_dir/wineserver.log" 2>&1 </dev/null &
server_pid=$!
# The first process of the new wineserver starts the service manager, whose
# services inherit its environment and standard error: switch the event-log
# channel on here, so the services' events land in the suite log.
WINEDEBUG=err+eventlog,trace+eventlog,fixme+advapi timeout 120 wine cmd /c exit 0 </dev/null >/dev/null 2>>"$CORVANE_SUITE_LOG"

# The first window of a new prefix can take seconds to appear; take that
# wait here, on a box the probe dismisses, rather than in a test.
WINEDEBUG=-all timeout 60 wine "$build/i686/tests/boxdemo.exe" Warm-up Warm-up </dev/null >/dev/null 2>&1 &
warm_up_pid=$!
WINEDEBUG=-all timeout 60 wine "$build/i686/tests/probe.exe" --title Warm-up --timeout 30000 --dismiss ok </dev/null >/dev/null 2>&1 || true
wait "$warm_up_pid" || true

echo "Running the tests..."
# CORVANE_CTEST_ARGS narrows a run by hand, e.g. "-R Reporting".
# A test that fails runs once more: under Wine a window the probe looks for
# has, rarely, not been found in time (about one test in
# a thousand runs here). Both outcomes stay in the log, and a fault that
# shows every time still fails the run.
# shellcheck disable=SC2086
timeout "$suite_timeout" ctest --test-dir "$build/native" --output-on-failure --timeout 600 -j "$(nproc)" \
  --repeat until-pass:2 \
  ${CORVANE_CTEST_ARGS:-} </dev/null
