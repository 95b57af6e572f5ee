#!/usr/bin/env bash
# ferrow.dll, the authoring program's resource and control library: builds the library and its demo
# program in the demo's win64 build and shows, in one window, the main menu, the paragraph ruler with
# its markers, the icon list with element icons and word-broken labels, the colour, font-size and
# range controls, and the password dialog 4000 beside it. Screenshot: out/ferrow.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
: "${DEMO_BUILD:?DEMO_BUILD names the demo build folder}"
: "${DISPLAY:?the demo needs a display}"
source "$root/scripts/wine-env.sh"
log=$DEMO_BUILD/ferrow-build.log
echo "ferrow: building ferrow.dll and its demo program (log: $log)"
source "$root/scripts/demo/lib/common.sh"
demo_build "$log" ferrow ferrow_demo
demo=$DEMO_BUILD/tests/authorlib/win/ferrow_demo.exe
mkdir -p "$root/out"
"$WINE64" "$demo" 8 >"$DEMO_BUILD/ferrow-demo.log" 2>&1 &
pid=$!
sleep 5
if ! kill -0 "$pid" 2>/dev/null; then
  cat "$DEMO_BUILD/ferrow-demo.log"
  echo "ferrow: the demo program ended before its screenshot" >&2
  exit 1
fi
import -window root "$root/out/ferrow.png"
wait "$pid" || { echo "ferrow: the demo program failed (log: $DEMO_BUILD/ferrow-demo.log)" >&2; exit 1; }
echo "ferrow: screenshot out/ferrow.png (ruler, icon list, colour, size and range controls, dialog 4000)"
