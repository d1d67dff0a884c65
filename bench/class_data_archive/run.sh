#!/usr/bin/env bash
# The class-data archive's row: builds the bench program on its own below
# BUILD/bench-class-data-archive and runs ROUNDS alternating pairs natively
# against OpenJDK 17 (the JDK's compiler compiling a small file).
#   bash bench/class_data_archive/run.sh [BUILD] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(mkdir -p "${1:-build}" && cd "${1:-build}" && pwd)
rounds=${2:-10}
out=$build/bench-class-data-archive
cmake -S "$here" -B "$out/build" -DCMAKE_BUILD_TYPE=Release >"$out.cmake.log" 2>&1 || { cat "$out.cmake.log" >&2; exit 1; }
cmake --build "$out/build" -j "$(nproc)" >>"$out.cmake.log" 2>&1 || { cat "$out.cmake.log" >&2; exit 1; }
rm -rf "$out/work"
mkdir -p "$out/work"
"$out/build/class_data_archive_bench" "$out/work" "$rounds"
