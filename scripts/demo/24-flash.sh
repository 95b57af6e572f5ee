#!/usr/bin/env bash
# The control's Flash element: a page shown by the control sandrel.ocx in the test container program,
# with a linked Flash movie (120 frames) played by the Flash control stand-in (tests/standins, which
# paints a field with the frame number and records every call), registered for the run with regsvr32.
# A click on the button beside it runs the element's methods: "seek 60", then "stop".
# Screenshots: out/flash-1-playing.png, out/flash-2-seek.png; the stand-in's record in
# $DEMO_BUILD/demo-flash/standin.log.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/wine-env.sh  # WINE64
build=${DEMO_BUILD:?DEMO_BUILD names the demo build folder}
log=$build/flash-build.log
source scripts/demo/lib/common.sh
demo_build "$log" flash sandrel_ocx control_container flash_standin
ocx=$build/control/sandrel.ocx
container=$build/tests/control/win/control_container.exe
standin=$build/tests/standins/flash/swflash.ocx
mkqdk=$build/host-tools/mkqdk
work=$build/demo-flash
mkdir -p "$work" out
winpath() { echo "Z:${1//\//\\}"; }

# An uncompressed SWF header of 120 frames at 12 per second, padded to 1000 bytes.
python3 -c "
import struct, sys
head = b'FWS' + bytes([6]) + struct.pack('<I', 1000) + bytes([0, 0, 12]) + struct.pack('<H', 120)
sys.stdout.buffer.write(head + bytes(1000 - len(head)))" >"$work/movie.swf"
cat >"$work/flash.txt" <<'EOF'
# The control's Flash element: 480 x 360 pixels.
presentation
title "Flash"
width 480
height 360
start Seite

page Seite
element UNIV
left 0.0
top 0.0
width 1.0
height 1.0
bgcolor 0xE8E0D0
element FLSH
title Film
left 0.0833
top 0.1111
width 0.5
height 0.5
linkflash movie.swf
element UNIV
left 0.6667
top 0.1111
width 0.25
height 0.1667
bgcolor 0x2060C0
script onLeftDown "Film.seek 60\nFilm.stop"
EOF
"$mkqdk" "$work/flash.txt" "$work/flash.qdk"
echo "flash: wrote $work/flash.qdk with mkqdk"

"$WINE64" regsvr32 /s "$(winpath "$standin")"
trap '"$WINE64" regsvr32 /s /u "$(winpath "$standin")" || true' EXIT
echo "flash: registered the Flash control stand-in $standin"
rm -f "$work/standin.log"
FLASH_STANDIN_LOG=$(winpath "$work/standin.log") "$WINE64" "$container" --ocx "$(winpath "$ocx")" --file flash.qdk \
  --page "$(winpath "$work")\\page.html" --container 480x360 --run 6000 >"$build/logs/flash-container.log" 2>&1 &
pid=$!
if ! wid=$(wait_window '^Sandrel test container$' 100); then
  kill "$pid" 2>/dev/null || true
  echo "flash: the container's window did not appear (log: $build/logs/flash-container.log)" >&2
  exit 1
fi
xdotool mousemove 0 0
shot() {  # name
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "out/flash-$1.png"
  echo "flash: $1 -> out/flash-$1.png"
}
sleep 2.0
shot 1-playing
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove $((X + 380)) $((Y + 70)) click 1 mousemove 0 0
sleep 1.0
shot 2-seek
wait "$pid" || true
calls=$(tr -d '\r' <"$work/standin.log" 2>/dev/null || true)  # written with CRLF line ends
if ! grep -q '^Load 1008$' <<<"$calls"; then
  echo "flash: the stand-in was not given the movie (record: $work/standin.log)" >&2
  exit 1
fi
echo "flash: the stand-in recorded: $(grep -E '^(Load|put_|DoVerb|GotoFrame|Stop|Close|Unadvise|SetClientSite null|destroyed)' \
  <<<"$calls" | paste -sd, | sed 's/,/, /g')"
