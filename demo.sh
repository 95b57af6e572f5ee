#!/usr/bin/env bash
# Plays a presentation with the real player: builds sandrel.exe and imgdump (the 64-bit Windows build)
# and the mkqdk tool, writes a demo presentation with mkqdk and runs the player on it under Wine. The
# pages: coloured rectangles with borders, ellipses and a polygon over a background layer page,
# changing with a fade, a wipe and cubes; a JPEG photograph; rich text in two fonts embedded in the
# presentation; an element moving on keyframes; a page whose timer script goes back to the title page; keys
# N/P (or Right/Left) page through the show by the presentation's key script.
#   - With a usable display (DISPLAY set): the player opens in a window there; click the framed
#     shapes to go from page to page, Escape ends it.
#   - Without one: the player runs on a private Xvfb screen, the demo clicks through the pages with
#     xdotool and writes a screenshot of each page to out/ (out/page-1-Titel.png ...).
# Both ways, imgdump decodes the photo into out/photo.ppm first.
# On Windows the same presentation file (build/demo-win64/demo/demo.qdk) plays with sandrel.exe.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
bash scripts/setup-deps.sh

build=$root/build/demo-win64
log=$build/demo-build.log
mkdir -p "$build"
echo "demo: building sandrel.exe and mkqdk (log: $log)"
if ! { cmake --preset win64 -B "$build" && cmake --build "$build" --target sandrel imgdump -j "$(nproc)"; } >"$log" 2>&1; then
  tail -40 "$log"
  echo "demo: the build failed (log: $log)" >&2
  exit 1
fi
player=$build/player/sandrel.exe
mkqdk=$build/host-tools/mkqdk
imgdump=$build/tools/imgdump/imgdump.exe

work=$build/demo
mkdir -p "$work"
# A real photograph as the JPEG picture of the photo page (scikit-image's cat, cut to 4:3).
photo_src=/usr/lib/python3/dist-packages/skimage/data/chelsea.png
if [ -f "$photo_src" ]; then
  convert "$photo_src" -gravity center -crop 400x300+0+0 +repage -quality 90 "$work/photo.jpg"
else
  convert rose: -resize 400x300! -quality 90 "$work/photo.jpg"
fi
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf "$work/"
cat >"$work/demo.txt" <<'EOF'
# The demo presentation: 480 x 360 pixels. "Titel" lies over the background page "Hintergrund".
# Click the framed shape of a page to go on: the pages change with a fade, a wipe and cubes; then a
# JPEG photo, rich text in two embedded fonts, an element moving on keyframes and a page whose timer
# script goes back to the title page by itself. The keys N (or Right) and P (or Left) page forwards and
# backwards, Home shows the title page, Escape ends the show.
presentation
title "Sandrel Demo"
width 480
height 360
bgcolor 0x102030
start Titel
script onKeyDown "int taste\ntaste = GetLastKey()\nif taste == 78 then\nShowNextPage\nendif\nif taste == 39 then\nShowNextPage\nendif\nif taste == 80 then\nShowPreviousPage\nendif\nif taste == 37 then\nShowPreviousPage\nendif\nif taste == 36 then\nShowPage \"Titel\"\nendif"
embed DejaVuSans.ttf DejaVuSans.ttf
embed DejaVuSerif.ttf DejaVuSerif.ttf

page Hintergrund
flags 2
element UNIV
left 0.0
top 0.0
width 1.0
height 1.0
bgcolor 0x1E3A5A
element UNIV
left 0.0
top 0.8
width 1.0
height 0.2
bgcolor 0x2E5A8A

page Titel
background Hintergrund
element UNIV
left 0.0625
top 0.0833
width 0.875
height 0.1667
bgcolor 0xF0F0F0
border 0x100 0.0083 0x303030 0xA0A0A0
element TEXT
title Titelzeile
left 0.0625
top 0.1
width 0.875
height 0.14
texts 22 "Sandrel Demo"
textfont 22 "DejaVu Sans"
textcolor 0x203060
align centre
shadow 0xB0B0B0 0.0039 0.0039
element UNIV
left 0.25
top 0.3333
width 0.5
height 0.3333
bgcolor 0xD03020
border 0x200 0.0167 0xFFE0C0 0x601000
tooltip "Weiter zu den Kreisen"
link Kreise fade normal

page Kreise
element UNIV
circle 0.25 0.3333 0.15 0.2
bgcolor 0xE0A000
element UNIV
circle 0.5 0.5 0.1 0.1333
bgcolor 0x30B050
element UNIV
circle 0.75 0.3333 0.15 0.2
bgcolor 0x3070E0
element UNIV
left 0.3333
top 0.7222
width 0.3333
height 0.1667
bgcolor 0x40A040
border 0x500 0.0125 0xD0FFD0 0x104010
link Formen blenddown fast

page Formen
element UNIV
polygon 0.1 0.6 0.3 0.1 0.5 0.6
bgcolor 0x8040C0
element UNIV
left 0.55
top 0.1
width 0.35
height 0.25
bgcolor 0x20A0A0
border 0x300 0.0104 0xFFFFFF 0x004040
element UNIV
left 0.55
top 0.4
width 0.35
height 0.25
bgcolor 0xC0C020
border 0x100 0.0042 0x000000 0x000000
element UNIV
left 0.3333
top 0.75
width 0.3333
height 0.1667
bgcolor 0x606060
border 0x900 0.0125 0xFFFFFF 0x202020
link Foto cubes fast

page Foto
element IMAG
left 0.0833
top 0.0556
width 0.8333
height 0.8333
bgcolor 0x000000
picture photo.jpg
imageflags 0x401
link Text

page Text
element UNIV
left 0.025
top 0.025
width 0.95
height 0.95
bgcolor 0xF4F0E6
border 0x100 0.0083 0x303030 0xA0A0A0
element TEXT
title Ueberschrift
left 0.05
top 0.04
width 0.9
height 0.14
texts 22 "Rich text in the player"
textfont 20 "DejaVu Sans"
textcolor 0x203060
align centre
shadow 0xB0B0B0 0.0039 0.0039
element TEXT
title Absatz
left 0.05
top 0.2
width 0.9
height 0.7
texts 22 "{\\rtf1{\\fonttbl{\\f0 DejaVu Serif;}{\\f1 DejaVu Sans;}}{\\colortbl;\\red170\\green0\\blue0;}\\f0\\fs24 A paragraph set in {\\b DejaVu Serif} with {\\i italic} words and {\\f1\\cf1 a phrase in DejaVu Sans}, laid out and wrapped by the engine inside the element's margins. Click anywhere on this page to go on.\\par}"
margins 0.015625 0.0 0.015625 0.0
link Bewegung

page Bewegung
element UNIV
left 0.0
top 0.0
width 1.0
height 1.0
bgcolor 0x183048
link Uhr
element UNIV
left 0.0
top 0.375
width 0.125
height 0.25
bgcolor 0xE03020
key 0 flags 1
key 3000 left 0.75

page Uhr
element UNIV
title Uhr
left 0.0
top 0.0
width 1.0
height 1.0
bgcolor 0x5A2E8A
script onConstruct "this.settimer 2000, 0"
script onTimer "ShowPage \"Titel\""
element UNIV
polygon 0.3 0.7 0.5 0.2 0.7 0.7
bgcolor 0xD03020
EOF
"$mkqdk" "$work/demo.txt" "$work/demo.qdk"
echo "demo: wrote $work/demo.qdk ($(stat -c %s "$work/demo.qdk") bytes) with mkqdk"

source scripts/wine-env.sh
# The further parts of the demo (the other programs and libraries), one script each in scripts/demo/, run
# in name order with the Wine prefix and display of this run: each builds what it needs in $DEMO_BUILD
# and writes its screenshots to out/.
run_demo_parts() {
  local part
  for part in scripts/demo/*.sh; do
    [ -e "$part" ] || continue
    echo "demo: $(basename "$part" .sh)"
    DEMO_BUILD=$build bash "$part"
  done
}
dump_photo() {
  mkdir -p out
  "$WINE64" "$imgdump" "$work/photo.jpg" out/photo.ppm
  echo "demo: imgdump wrote out/photo.ppm: $(identify -format '%m %wx%h' out/photo.ppm)"
}
if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
  export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then "$WINE64" wineboot -i >"$build/wineboot.log" 2>&1 || true; fi
  wine_gdi_renderer "$build/wineboot.log"
  wine_fonts "$build/wineboot.log"
  dump_photo
  echo "demo: playing on your display $DISPLAY; click the framed shapes, Escape ends the show"
  "$WINE64" "$player" "$work/demo.qdk" || true
  run_demo_parts
  WINEPREFIX="$build/wineprefix" "$WINESERVER" -k >/dev/null 2>&1 || true
  exit 0
fi

echo "demo: no display; playing on a private Xvfb screen and writing screenshots to out/"
wine_start "$build"
dump_photo
player_pid=""
cleanup() {
  if [ -n "$player_pid" ]; then kill "$player_pid" 2>/dev/null || true; fi
  wine_stop
}
trap cleanup EXIT
mkdir -p out
rm -f out/page-*.png
"$WINE64" "$player" "$work/demo.qdk" >"$build/logs/player.log" 2>&1 &
player_pid=$!
wid=""
for _ in $(seq 1 100); do
  wid=$(xdotool search --onlyvisible --name '^Sandrel Demo$' 2>/dev/null | head -1 || true)
  [ -n "$wid" ] && break
  sleep 0.3
done
if [ -z "$wid" ]; then
  echo "demo: the player's window did not appear (log: $build/logs/player.log)" >&2
  exit 1
fi
eval "$(xdotool getwindowgeometry --shell "$wid")"
shots=0
shot() {  # name: a screenshot of the player's window
  shots=$((shots + 1))
  import -window root "$build/screen.png"
  local file="out/page-$shots-$1.png"
  convert "$build/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$file"
  echo "demo: $1 -> $file"
}
click() {  # x y in page pixels, then the mouse leaves the page so that no tooltip covers it
  xdotool mousemove $((X + $1)) $((Y + $2)) click 1
  xdotool mousemove 0 0
}
xdotool mousemove 0 0
sleep 1.5
shot Titel
click 240 180; sleep 0.5; shot Ueberblendung; sleep 2; shot Kreise    # fade
click 240 290; sleep 2; shot Formen                                    # wipe
click 240 300; sleep 2.5; shot Foto                                     # cubes
click 240 180; sleep 1.5; shot Text
click 240 200; sleep 1; shot Bewegung-Anfang; sleep 3; shot Bewegung-Ende
click 20 20; sleep 1; shot Uhr
sleep 2.5; shot Titel-nach-dem-Zeitgeber                                # the page's timer script
xdotool windowfocus --sync "$wid" key n; sleep 1.5; shot Kreise-nach-Taste-N
xdotool windowfocus --sync "$wid" key Escape
echo "demo: Escape pressed; the player shows its closing dialog for 10 seconds and ends"
for _ in $(seq 1 60); do
  kill -0 "$player_pid" 2>/dev/null || break
  sleep 0.5
done
if kill -0 "$player_pid" 2>/dev/null; then
  echo "demo: the player did not end" >&2
  exit 1
fi
wait "$player_pid" && echo "demo: the player ended with exit code 0"
player_pid=""
echo "demo: screenshots of the pages:"
ls -1 out/page-*.png
run_demo_parts
