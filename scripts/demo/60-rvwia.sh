#!/usr/bin/env bash
# The image-acquisition library RVWIA.dll: a small C host (tests/acquire/host/rvwia_demo.c) loads it,
# lists the devices of the acquisition service (here the tests' stand-in camera and scanner: this
# machine has no devices of its own), walks the camera's items and folders, copies a picture into a
# file with the progress the library reports, lists the camera's handlers, and shows it all in a
# window with the picture's thumbnail drawn from the library's bitmap. Writes out/rvwia.png and prints
# the host's listing.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/wine-env.sh"
build=${DEMO_BUILD:?DEMO_BUILD names the demo build folder}
log=$build/rvwia-build.log
source "$root/scripts/demo/lib/common.sh"
demo_build "$log" rvwia RVWIA rvwia_demo
mkdir -p "$root/out"
listing=$build/rvwia-demo.txt
(cd "$build/tests/acquire/host" && exec "$WINE64" ./rvwia_demo.exe 5 >"$listing" 2>&1) &
demo_pid=$!
if ! wid=$(wait_window '^RVWIA.dll host' 90); then
  kill "$demo_pid" 2>/dev/null || true
  echo "rvwia: the host's window did not appear (output: $listing)" >&2
  exit 1
fi
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$wid")"
import -window root "$build/rvwia-screen.png"
convert "$build/rvwia-screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$root/out/rvwia.png"
if ! wait "$demo_pid"; then
  echo "rvwia: the host failed (output: $listing)" >&2
  exit 1
fi
sed 's/^/rvwia: /' "$listing"
echo "rvwia: the host's window -> out/rvwia.png"
