#!/usr/bin/env bash
# Configures the example application into an executable and shows what it
# carries.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out=$build/example
mkdir -p "$out"
"$build/native/corvane-config" build "$here/example.ini" -o "$out/HelloCorvane.exe" --template "$build/i686/corvane.exe"
echo "Configured $out/HelloCorvane.exe:"
"$build/native/corvane-config" show "$out/HelloCorvane.exe"
