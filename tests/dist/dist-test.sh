#!/usr/bin/env bash
# What make dist made, used as its users use it: unpacked (or installed) in a
# fresh folder outside the build tree whose path holds a blank and characters
# outside ASCII, with nothing of the build on PATH. corvane-config init and
# build make an executable of each width there, which then starts under
# Wine with the test runtime standing in for Java.
#
#   tests/dist/dist-test.sh CASE SOURCE BUILD DIST
#
# CASE: tar (the Linux tar.gz), zip (the Windows zip, its generator under
# Wine), package (the .deb, installed with apt and removed again),
# install (make install and make uninstall into a DESTDIR), reproducible
# (tools/dist.sh again, twice, gives the same bytes). The Wine cases need the
# suite's Wine session (tests/run-tests.sh).
set -euo pipefail

case_name=${1:?usage: dist-test.sh CASE SOURCE BUILD DIST}
source_dir=$(cd "${2:?}" && pwd)
build=$(cd "${3:?}" && pwd)
dist=${4:?}
version=$(sed -n 's/^#define CORVANE_VERSION "\(.*\)"$/\1/p' "$source_dir/resources/corvane_version.h")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The one file of DIST matching the pattern; its version must be the product's.
artefact() {
  local pattern=$1 found
  found=$(find "$dist" -maxdepth 1 -name "$pattern" | sort)
  [[ -n "$found" ]] || fail "no $pattern in $dist: run make dist (make test does)"
  [[ $(wc -l <<<"$found") -eq 1 ]] || fail "more than one $pattern in $dist: $found"
  echo "$found"
}

# The version a file name carries between PREFIX and SUFFIX.
version_in_name() {
  local name=${1##*/}
  name=${name#"$2"}
  echo "${name%"$3"}"
}

root=$(mktemp -d "${TMPDIR:-/tmp}/corvane dist ä-XXXXXX")
cleanup_steps=()
cleanup() {
  local step
  for step in "${cleanup_steps[@]}"; do eval "$step" || true; done
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

windows_path() {
  local path="Z:$1"
  echo "${path//\//\\}"
}

# Runs the generator command in the array "generator" in folder $1: init,
# then a build of each width, each started under Wine.
try_application() {
  local app=$1 arch out trace exe
  mkdir -p "$app"
  cd "$app"
  out=$("${generator[@]}" init app.ini </dev/null) || fail "init: $out"
  [[ -f app.ini ]] || fail "init wrote no app.ini: $out"
  # The starter's main class, renamed: the build must carry what we set.
  grep -qx 'mainClass = com.example.Main' app.ini || fail "the starter has no active mainClass line"
  sed -i 's/^mainClass = com\.example\.Main$/mainClass = com.example.dist.Hello/' app.ini
  for arch in i686 x86_64; do
    mkdir -p "$arch/runtime/bin/server"
    exe="$arch/Hello ü.exe"
    out=$("${generator[@]}" build app.ini -o "$exe" --arch "$arch" </dev/null 2>&1) || fail "build --arch $arch: $out"
    [[ -f "$exe" ]] || fail "build --arch $arch wrote no $exe: $out"
    # Where the starter's jvmPath looks first: a runtime shipped beside the executable.
    cp "$build/$arch/tests/testjvm/standard/jvm.dll" "$arch/runtime/bin/server/jvm.dll"
    printf 'main-class com/example/dist/Hello\nmain out hello\n' >"$arch/runtime/bin/server/testjvm-scenario.txt"
    # Wine's own complaints on standard error stay apart from runexe's lines,
    # which they would otherwise cut ("wine client error:..." in mid-line).
    out=$(timeout 150 wine "$build/$arch/tests/runexe.exe" --timeout 60000 "$(windows_path "$app/$exe")" first "second one" \
      </dev/null 2>"$arch/runexe.err") || fail "$arch: runexe: $out $(cat "$arch/runexe.err")"
    trace="$arch/runtime/bin/server/testjvm-trace.txt"
    [[ -f "$trace" ]] || fail "$arch: the executable did not reach the runtime: $out"
    grep -q '^exit: 0$' <<<"$out" || fail "$arch: $out $(cat "$arch/runexe.err"); trace: $(cat "$trace")"
    for line in "runtime variant=standard arch=$arch" "main args=2" "arg 0: first hex=6669727374" \
      "arg 1: second one hex=7365636f6e64206f6e65" "main return"; do
      grep -q "^$line" "$trace" || fail "$arch: no '$line' in the trace: $(cat "$trace")"
    done
    echo "ok $arch: $exe built and started"
  done
  cd /
}

check_version() {
  local printed=$1 expected=$2
  [[ "$printed" == "corvane-config $expected" ]] || fail "--version printed '$printed', the archive is named for $expected"
  [[ "$expected" == "$version" ]] || fail "the archive is named for $expected, the product version is $version"
}

case "$case_name" in
tar)
  archive=$(artefact "corvane-*-linux-x86_64.tar.gz")
  named=$(version_in_name "$archive" corvane- -linux-x86_64.tar.gz)
  mkdir -p "$root/Programs Ω é"
  tar -xzf "$archive" -C "$root/Programs Ω é"
  unpacked="$root/Programs Ω é/corvane-$named"
  [[ -x "$unpacked/bin/corvane-config" ]] || fail "no bin/corvane-config in $archive"
  export PATH="$unpacked/bin:/usr/bin:/bin"
  [[ $(command -v corvane-config) == "$unpacked/bin/corvane-config" ]] || fail "corvane-config is not the unpacked one"
  check_version "$(corvane-config --version)" "$named"
  generator=(corvane-config)
  try_application "$root/app ä é"
  ;;
zip)
  archive=$(artefact "corvane-*-windows-x86_64.zip")
  named=$(version_in_name "$archive" corvane- -windows-x86_64.zip)
  mkdir -p "$root/Programs Ω é"
  unzip -q "$archive" -d "$root/Programs Ω é"
  unpacked="$root/Programs Ω é/corvane-$named"
  [[ -f "$unpacked/corvane-config.exe" ]] || fail "no corvane-config.exe in $archive"
  export PATH=/usr/bin:/bin
  generator=(timeout 120 wine "$unpacked/corvane-config.exe")
  printed=$("${generator[@]}" --version </dev/null)
  check_version "${printed%$'\r'}" "$named"
  try_application "$root/app ä é"
  # show finds the template beside the Windows generator, as build did.
  cd "$root/app ä é"
  shown=$("${generator[@]}" show "x86_64/Hello ü.exe" </dev/null) || fail "show: $shown"
  grep -q '^mainClass = com.example.dist.Hello' <<<"$shown" || fail "show: $shown"
  ;;
package)
  package=$(artefact "corvane_*_amd64.deb")
  named=$(version_in_name "$package" corvane_ _amd64.deb)
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo -n)
  # One package name for the whole machine: a suite of another clone waits
  # here for this one's install and removal, and the reverse.
  lock_dir=/run/lock
  [[ -d "$lock_dir" && -w "$lock_dir" ]] || lock_dir=/tmp
  exec 9>>"$lock_dir/corvane-package-test.lock"
  # The waits stay well within the test's time-out, so that the removal runs.
  flock -w 300 9 || fail "another test run held $lock_dir/corvane-package-test.lock for 5 minutes"
  if dpkg-query -W -f='${Status}' corvane 2>/dev/null | grep -q 'ok installed'; then
    fail "a corvane package is installed on this machine already ($(dpkg-query -W -f='${Version}' corvane)); this test" \
      "installs and removes its own and leaves one it did not install alone: remove it (apt-get remove corvane) to run it"
  fi
  apt_get=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=240)
  cleanup_steps+=('dpkg-query -W -f="\${Status}" corvane 2>/dev/null | grep -q "ok installed" && "${apt_get[@]}" purge corvane >/dev/null 2>&1')
  # apt reads the file as its own user: a copy it may read, not the build tree.
  cp "$package" "$root/"
  chmod 0755 "$root"
  out=$("${apt_get[@]}" install --no-install-recommends "$root/${package##*/}" 2>&1) || fail "apt-get install: $out"
  [[ $(dpkg-query -W -f='${Status} ${Version}' corvane) == "install ok installed $named" ]] ||
    fail "not installed after apt-get install: $out"
  export PATH=/usr/bin:/bin
  [[ $(command -v corvane-config) == /usr/bin/corvane-config ]] || fail "corvane-config is not /usr/bin/corvane-config"
  check_version "$(corvane-config --version)" "$named"
  generator=(corvane-config)
  try_application "$root/app ä é"
  files=$(dpkg-query -L corvane | sort)
  out=$("${apt_get[@]}" purge corvane 2>&1) || fail "apt-get purge: $out"
  if dpkg-query -W -f='${Status}' corvane 2>/dev/null | grep -q 'ok installed'; then
    fail "still installed after apt-get purge: $out"
  fi
  # Every file and folder of the package's own is gone; the system's folders stay.
  for path in /usr/bin/corvane-config /usr/share/corvane /usr/share/doc/corvane; do
    if [[ -e "$path" ]]; then fail "$path is left after apt-get purge"; fi
  done
  while read -r path; do
    if [[ -f "$path" ]]; then fail "$path is left after apt-get purge"; fi
  done <<<"$files"
  echo "ok: installed with apt-get, used and purged"
  ;;
install)
  prefix="/opt/Corvane ä"
  stage="$root/stage é"
  # Something of another program's in the shared bin/, which must stay.
  mkdir -p "$stage$prefix/bin"
  echo other >"$stage$prefix/bin/other-tool"
  make -s -C "$source_dir" install BUILD="$build" PREFIX="$prefix" DESTDIR="$stage" >/dev/null
  expected="bin/corvane-config
bin/other-tool
share/corvane/templates/i686/corvane-console.exe
share/corvane/templates/i686/corvane.exe
share/corvane/templates/x86_64/corvane-console.exe
share/corvane/templates/x86_64/corvane.exe
share/doc/corvane/LICENSE
share/doc/corvane/NOTICE
share/doc/corvane/README.md"
  listed=$(cd "$stage$prefix" && find . -type f | sed 's|^\./||' | sort)
  [[ "$listed" == "$expected" ]] || fail "installed: $listed"
  [[ -x "$stage$prefix/bin/corvane-config" ]] || fail "bin/corvane-config is not executable"
  cmp -s "$build/native/corvane-config" "$stage$prefix/bin/corvane-config" || fail "bin/corvane-config is not the build's"
  # The installed generator finds its templates from where it lies, without --template.
  printf '[settings]\nmainClass = com.example.Installed\n' >"$root/app.ini"
  for arch in i686 x86_64; do
    out=$("$stage$prefix/bin/corvane-config" build "$root/app.ini" -o "$root/App-$arch.exe" --arch "$arch" --console)
    grep -qF "from $stage$prefix/bin/../share/corvane/templates/$arch/corvane-console.exe" <<<"$out" || fail "$arch: $out"
  done
  make -s -C "$source_dir" uninstall BUILD="$build" PREFIX="$prefix" DESTDIR="$stage" >/dev/null
  left=$(cd "$stage$prefix" && find . -mindepth 1 | sed 's|^\./||' | sort | tr '\n' ' ')
  [[ "$left" == "bin bin/other-tool share share/doc " ]] || fail "left after uninstall: $left"
  # A second uninstall finds nothing to do, and says nothing is wrong.
  make -s -C "$source_dir" uninstall BUILD="$build" PREFIX="$prefix" DESTDIR="$stage" >/dev/null ||
    fail "a second uninstall failed"
  echo "ok: installed, used and uninstalled"
  ;;
reproducible)
  # The packaging alone, twice, from the same build: under another umask and
  # time zone, into folders of other names. Equal bytes each time.
  (umask 077 && TZ=Asia/Tokyo bash "$source_dir/tools/dist.sh" "$build" "$root/first ä" >/dev/null)
  (umask 002 && TZ=America/Denver bash "$source_dir/tools/dist.sh" "$build" "$root/second Ω" >/dev/null)
  (cd "$root/first ä" && sha256sum -c --quiet SHA256SUMS) || fail "SHA256SUMS does not match the files"
  first=$(cd "$root/first ä" && ls && sha256sum -- *)
  second=$(cd "$root/second Ω" && ls && sha256sum -- *)
  [[ "$first" == "$second" ]] || fail "two runs differ: $first ... $second"
  echo "ok: two runs gave equal bytes"
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac
