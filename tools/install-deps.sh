#!/usr/bin/env bash
# Installs what building, testing and benchmarking Corvane need on Debian 12,
# only when something is missing, so a prepared machine pays nothing.
set -euo pipefail

packages=(
  cmake make g++ pkg-config libgtest-dev openjdk-17-jdk-headless
  clang libclang-rt-14-dev
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine wine32:i386 wine64 xvfb xauth
  # Wine's loaders reserve the addresses Wine needs before anything else can
  # take them; without them about one start in three thousand found its
  # shared user data page taken and the program never ran.
  wine32-preloader:i386 wine64-preloader
  openssl osslsigncode procps
  # make bench: timing, instruction counts, the chart, its driver
  hyperfine time valgrind gnuplot-nox python3
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "Installing: ${missing[*]}"
# wine32 is an i386 package: the architecture must be known before the update.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
