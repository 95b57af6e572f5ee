#!/usr/bin/env bash
# Runs mkqdk, the tool that writes a presentation from its text description (docs/authoring.md).
#
# usage: scripts/mkqdk.sh DESCRIPTION.txt OUT.qdk   (and every other use of mkqdk: --help ...)
#
# The mkqdk of a build already made is used: the newest of the native build's (./test.sh,
# build/native/tools/mkqdk/mkqdk) and the build machine's copies that the Windows builds make
# (build/win64/host-tools/mkqdk, build/demo-win64/host-tools/mkqdk of ./demo.sh), or $SANDREL_MKQDK.
# Only when there is none is it built, alone (build/host-tools, a minute or two).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mkqdk=${SANDREL_MKQDK:-}
if [ -z "$mkqdk" ]; then
  for candidate in "$root/build/native/tools/mkqdk/mkqdk" "$root/build/win64/host-tools/mkqdk" \
    "$root/build/demo-win64/host-tools/mkqdk" "$root/build/host-tools/mkqdk"; do
    if [ -x "$candidate" ] && { [ -z "$mkqdk" ] || [ "$candidate" -nt "$mkqdk" ]; }; then mkqdk=$candidate; fi
  done
fi
if [ -z "$mkqdk" ]; then
  host=$root/build/host-tools
  mkdir -p "$host"
  echo "mkqdk.sh: building mkqdk in $host (log: $host/build.log)" >&2
  if ! { cmake -S "$root/res/host" -B "$host" -DCMAKE_BUILD_TYPE=Release && cmake --build "$host" --target mkqdk -j 3; } \
    >"$host/build.log" 2>&1; then
    tail -20 "$host/build.log" >&2
    echo "mkqdk.sh: the build failed (log: $host/build.log)" >&2
    exit 1
  fi
  mkqdk=$host/mkqdk
fi
exec "$mkqdk" "$@"
