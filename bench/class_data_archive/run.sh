#!/usr/bin/env bash
# The class-data archive's rows: builds the bench programs on their own below
# BUILD/bench-class-data-archive and runs ROUNDS alternating rounds natively
# (the JDK's compiler compiling a small file): against OpenJDK 17 by
# default, against OpenJDK 25 and its ahead-of-time cache with JDK 25
# (through build/jdk25's loader, which tools/install-deps.sh makes).
#   bash bench/class_data_archive/run.sh [BUILD] [ROUNDS] [17|25]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)
rounds=${2:-10}
jdk=${3:-17}
out=$build/bench-class-data-archive
cmake -S "$here" -B "$out/build" -DCMAKE_BUILD_TYPE=Release >"$out.cmake.log" 2>&1 || { cat "$out.cmake.log" >&2; exit 1; }
cmake --build "$out/build" -j "$(nproc)" >>"$out.cmake.log" 2>&1 || { cat "$out.cmake.log" >&2; exit 1; }
rm -rf "$out/work-$jdk"
mkdir -p "$out/work-$jdk"
if [[ $jdk == 25 ]]; then
  "$here/../../build/jdk25/run" "$out/build/aot_cache_bench" "$out/work-$jdk" "$rounds"
else
  "$out/build/class_data_archive_bench" "$out/work-$jdk" "$rounds"
fi
