#!/usr/bin/env bash
# make bench: measures the launcher against its baselines (bench.py) and
# writes bench/results.md and bench/results.svg. The Wine side gets a fresh
# prefix of its own under the build directory, an X screen and a persistent
# wineserver, as the test suite does; the trap ends them however the run ends.
set -euo pipefail

# The time the report gives counts from here unless the caller passes an
# earlier --started (make bench passes its own start, the build included).
started=$(date +%s)
build=$(cd "${1:-build}" && pwd)
shift || true
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$build/bench-run

# The trees and the generated inputs are kept between runs; the prefix and
# the Wine folders are not.
rm -rf "$work/wine"
# shellcheck source=../tools/wine-session.sh
source "$source_dir/tools/wine-session.sh"
wine_session_start "$work"
timeout 120 wine cmd /c exit 0 </dev/null >/dev/null 2>&1

# In the background, so that an interrupt reaches the trap at once.
# The arguments after the build folder go to bench.py (make bench FULL=1
# passes --full); CORVANE_BENCH_ARGS narrows a run by hand, e.g.
# "--only wine --rounds 2 --out DIR".
# shellcheck disable=SC2086
python3 "$source_dir/bench/bench.py" --build "$build" --work "$work" --started "$started" "$@" \
  ${CORVANE_BENCH_ARGS:-} </dev/null &
wine_session_pids+=("$!")
wait "$!"
