#!/usr/bin/env bash
# Configures the example application into build/example/HelloCorvane.exe,
# shows what it carries, and starts it under Wine with the test runtime
# standing in for Java (at jre\bin\client\jvm.dll beside the executable,
# where the example's configuration looks for a runtime).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out=$build/example
rm -rf "$out"
mkdir -p "$out/jre/bin/client" "$out/classes"
# The application itself: compiled from its sources into the jar the
# configuration puts on the class path.
javac -d "$out/classes" $(find "$here/app/src" -name '*.java')
jar --create --file "$out/hello.jar" --main-class com.example.hello.Hello -C "$out/classes" .
rm -rf "$out/classes"
echo "Built $out/hello.jar"
"$build/native/corvane-config" build "$here/example.ini" -o "$out/HelloCorvane.exe" --template "$build/i686/corvane.exe"
echo "Configured $out/HelloCorvane.exe:"
"$build/native/corvane-config" show "$out/HelloCorvane.exe"

cp "$build/i686/tests/testjvm/standard/jvm.dll" "$out/jre/bin/client/jvm.dll"
cp "$here/app/scenario.txt" "$out/jre/bin/client/testjvm-scenario.txt"
export WINEPREFIX=$build/example-wine WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
echo
echo "Starting it under Wine (a fresh prefix takes a few seconds)..."
trap 'timeout 30 wineserver -k >/dev/null 2>&1 || true' EXIT
timeout 300 xvfb-run -a bash -c '
  wineboot -i >/dev/null 2>&1 </dev/null
  wine "$0/i686/tests/runexe.exe" --detached --timeout 60000 "Z:${1//\//\\}\\HelloCorvane.exe" first second </dev/null
' "$build" "$out"
echo
echo "What the application printed ($out/hello.log):"
cat "$out/hello.log"
echo
echo "What the runtime received ($out/jre/bin/client/testjvm-trace.txt):"
grep -E '^(option|arg|main|setproperty user.dir)' "$out/jre/bin/client/testjvm-trace.txt" | sed 's/ hex=.*//'
