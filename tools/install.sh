#!/usr/bin/env bash
# The Linux layout of Corvane, installed from a build or removed again:
# make install and make uninstall, and the staging of make dist's tar.gz and
# .deb (tools/dist.sh), so that all of them hold the same files.
#
#   tools/install.sh install BUILD PREFIX [DESTDIR]
#   tools/install.sh uninstall BUILD PREFIX [DESTDIR]
#
# PREFIX/bin/corvane-config finds its templates in
# PREFIX/share/corvane/templates/<arch>/ from where it lies, so any PREFIX
# works without a setting. uninstall removes the files install wrote and the
# folders that are Corvane's own (share/corvane, share/doc/corvane) when
# nothing else is left in them; bin/ and share/doc/ are shared with other
# programs and stay.
set -euo pipefail

action=${1:-}
build=${2:-}
prefix=${3:-}
destdir=${4:-}
if [[ "$action" != install && "$action" != uninstall ]] || [[ -z "$build" || -z "$prefix" ]]; then
  echo "usage: tools/install.sh install|uninstall BUILD PREFIX [DESTDIR]" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
root=$destdir${prefix%/}

# SOURCE, MODE and DESTINATION (below PREFIX), one line each, split by tabs:
# the paths may hold blanks.
layout() {
  printf '%s\t%s\t%s\n' "$build/native/corvane-config" 0755 bin/corvane-config
  local arch name
  for arch in i686 x86_64; do
    for name in corvane.exe corvane-console.exe; do
      printf '%s\t%s\t%s\n' "$build/$arch/$name" 0644 "share/corvane/templates/$arch/$name"
    done
  done
  for name in README.md LICENSE NOTICE; do
    printf '%s\t%s\t%s\n' "$source_dir/$name" 0644 "share/doc/corvane/$name"
  done
}
# Corvane's own folders, deepest first.
own_folders=(share/corvane/templates/i686 share/corvane/templates/x86_64 share/corvane/templates share/corvane
  share/doc/corvane)

if [[ "$action" == install ]]; then
  # Every source first: a missing one installs nothing.
  while IFS=$'\t' read -r source _ _; do
    [[ -f "$source" ]] || { echo "tools/install.sh: $source is missing; run make build first" >&2; exit 1; }
  done < <(layout)
  while IFS=$'\t' read -r source mode destination; do
    install -D -m "$mode" "$source" "$root/$destination"
    echo "installed $root/$destination"
  done < <(layout)
else
  while IFS=$'\t' read -r _ _ destination; do
    if [[ -e "$root/$destination" || -L "$root/$destination" ]]; then
      rm -f "$root/$destination"
      echo "removed $root/$destination"
    fi
  done < <(layout)
  for folder in "${own_folders[@]}"; do
    if [[ -d "$root/$folder" ]]; then rmdir --ignore-fail-on-non-empty "$root/$folder"; fi
  done
fi
