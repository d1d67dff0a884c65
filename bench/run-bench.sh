#!/usr/bin/env bash
# make bench: measures the launcher against its baselines (bench.py) and
# writes bench/results.md and bench/results.svg. The Wine side gets a fresh
# prefix of its own under the build directory, an X screen and a persistent
# wineserver, as the test suite does; the trap ends them however the run ends.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$build/bench-run

if [[ -d "$work/prefix" ]]; then WINEPREFIX="$work/prefix" timeout 30 wineserver -k >/dev/null 2>&1 || true; fi
# The trees and the generated inputs are kept between runs; the prefix is not.
rm -rf "$work/prefix" "$work/wine"
mkdir -p "$work"
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

xvfb_pid=
bench_pid=
cleanup() {
  [[ -n "$bench_pid" ]] && kill "$bench_pid" >/dev/null 2>&1 || true
  timeout 30 wineserver -k >/dev/null 2>&1 || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" >/dev/null 2>&1 || true
  [[ -n "${server_pid:-}" ]] && kill "$server_pid" >/dev/null 2>&1 || true
  wait >/dev/null 2>&1 || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

display=
for n in $(seq 161 230); do
  if [[ ! -e /tmp/.X$n-lock && ! -e /tmp/.X11-unix/X$n ]]; then display=$n; break; fi
done
[[ -n "$display" ]] || { echo "no free X display number" >&2; exit 1; }
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done
[[ -e /tmp/.X11-unix/X$display ]] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$display

echo "Creating the Wine prefix..."
timeout 300 wineboot -i >"$work/wineboot.log" 2>&1 </dev/null
timeout 120 wineserver -w
wineserver -p >"$work/wineserver.log" 2>&1 </dev/null &
server_pid=$!
timeout 120 wine cmd /c exit 0 </dev/null >/dev/null 2>&1

# In the background, so that an interrupt reaches the trap at once.
# CORVANE_BENCH_ARGS narrows a run by hand, e.g. "--only wine --rounds 2 --out DIR".
# shellcheck disable=SC2086
python3 "$source_dir/bench/bench.py" --build "$build" --work "$work" ${CORVANE_BENCH_ARGS:-} </dev/null &
bench_pid=$!
wait "$bench_pid"
