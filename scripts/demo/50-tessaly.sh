#!/usr/bin/env bash
# Part of ./demo.sh: the setup progress library tessaly.dll. Builds the DLL and the test host program
# (a setup program's stand-in that loads tessaly.dll and calls its Update export) in $DEMO_BUILD, and
# lets the host drive the progress window with the bitmap bar through a setup's first steps to 50 %,
# with a two-line text whose path is shortened in its middle. The window at 50 % is written to
# out/tessaly-50.png; the host then finishes and closes the dialog.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
build=${DEMO_BUILD:?DEMO_BUILD names the demo build folder}
source scripts/wine-env.sh

log=$build/tessaly-build.log
echo "demo: building tessaly.dll and the host program (log: $log)"
source scripts/demo/lib/common.sh
demo_build "$log" tessaly tessaly tessaly_host
winpath() { echo "Z:$1" | tr '/' '\\'; }
dll=$(winpath "$build/progress/win/tessaly.dll")
host=$build/tests/progress/win/tessaly_host.exe

mkdir -p out
mkdir -p "$build/logs"
"$WINE64" "$host" "$dll" create:4 type:1 \
  update:0:"Setup wird vorbereitet" pump:500 \
  update:250:'Kopiere Dateien:\nC:\Programme\Sandrel\sandrel.exe' pump:500 \
  update:500:'Kopiere Dateien:\nC:\Programme\Sandrel\Praesentationen\Beispiele\Reisen\Sommer\Bilder\album.qdk' \
  pump:6000 finish >"$build/logs/tessaly-host.log" 2>&1 &
host_pid=$!
cleanup() { kill "$host_pid" 2>/dev/null || true; }
trap cleanup EXIT

if ! wid=$(wait_window '^Installation$' 100); then
  echo "demo: the progress window did not appear (log: $build/logs/tessaly-host.log)" >&2
  exit 1
fi
sleep 2  # the host reaches 50 % after about a second
eval "$(xdotool getwindowgeometry --shell "$wid")"
import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage out/tessaly-50.png
echo "demo: tessaly.dll's progress window at 50 % -> out/tessaly-50.png ($(identify -format '%wx%h' out/tessaly-50.png))"
wait "$host_pid"
trap - EXIT
echo "demo: the host finished and closed the progress dialog"
