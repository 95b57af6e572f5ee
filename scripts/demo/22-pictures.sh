#!/usr/bin/env bash
# The control's pictures: a page shown by the control sandrel.ocx in the test container program, with
# a PNG with an alpha channel over the page, an animated GIF and a panorama that turns by itself (and
# follows a mouse drag). The pictures are made with ImageMagick; the presentation with mkqdk.
# Screenshots: out/pictures-1-start.png, out/pictures-2-later.png (the GIF's next frame, the panorama
# turned further), out/pictures-3-drag.png (while the left button drags the panorama to the right).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/wine-env.sh  # WINE64
build=${DEMO_BUILD:?DEMO_BUILD names the demo build folder}
log=$build/pictures-build.log
source scripts/demo/lib/common.sh
demo_build "$log" pictures sandrel_ocx control_container imgdump
ocx=$build/control/sandrel.ocx
container=$build/tests/control/win/control_container.exe
mkqdk=$build/host-tools/mkqdk
imgdump=$build/tools/imgdump/imgdump.exe
work=$build/demo-pictures
mkdir -p "$work" out

# A rose with a soft round alpha edge (RGBA PNG), a three-frame GIF (half a second each, looping) and
# an equirectangular panorama: sky, ground and coloured posts every 30 degrees of longitude.
convert rose: -resize 160x120! \( -size 160x120 radial-gradient:white-black -level 30%,100% \) \
  -alpha off -compose copy_opacity -composite PNG32:"$work/rose-alpha.png"
convert -size 96x96 -delay 50 -loop 0 \
  \( xc:'#f0d020' -fill '#c02020' -draw 'circle 48,48 48,12' \) \
  \( xc:'#20a0f0' -fill '#20c040' -draw 'rectangle 16,16 80,80' \) \
  \( xc:'#f0f0f0' -fill '#6020c0' -draw 'polygon 48,8 88,88 8,88' \) "$work/anim.gif"
posts=()
for i in $(seq 0 11); do
  x=$((i * 120 + 40))
  colour=$(printf '#%02x%02x%02x' $(((i * 67) % 256)) $(((i * 151 + 80) % 256)) $(((i * 29 + 160) % 256)))
  posts+=(-fill "$colour" -draw "rectangle $x,200 $((x + 40)),520")
done
convert -size 1440x360 gradient:'#4080e0-#d0e8ff' -size 1440x360 gradient:'#70a040-#304020' -append \
  "${posts[@]}" -fill white -draw 'rectangle 0,352 1440,368' PNG24:"$work/pano.png"

cat >"$work/pictures.txt" <<'EOF'
# The control's pictures: 480 x 360 pixels.
presentation
title "Bilder"
width 480
height 360
bgcolor 0x203040
start Bilder

page Bilder
element UNIV
left 0.0
top 0.0
width 1.0
height 1.0
bgcolor 0x2E5A8A
element IMAG
left 0.0333
top 0.0556
width 0.3333
height 0.3333
picture rose-alpha.png
imageflags 0x200
element IMAG
left 0.4167
top 0.0833
width 0.2
height 0.2667
picture anim.gif
imageflags 0x200
element PANO
left 0.0333
top 0.45
width 0.9333
height 0.5
data 17 pano.png
dword 16 0
dword 11 0x2F
dword 14 100
dword 18 20
EOF
"$mkqdk" "$work/pictures.txt" "$work/pictures.qdk"
echo "pictures: wrote $work/pictures.qdk with mkqdk"
"$WINE64" "$imgdump" "$work/anim.gif" "$work/anim.ppm" | sed 's/^/pictures: imgdump: /'

winpath() { echo "Z:${1//\//\\}"; }
"$WINE64" "$container" --ocx "$(winpath "$ocx")" --file pictures.qdk --page "$(winpath "$work")\\page.html" \
  --container 480x360 --run 9000 >"$build/logs/pictures-container.log" 2>&1 &
pid=$!
if ! wid=$(wait_window '^Sandrel test container$' 100); then
  kill "$pid" 2>/dev/null || true
  echo "pictures: the container's window did not appear (log: $build/logs/pictures-container.log)" >&2
  exit 1
fi
xdotool mousemove 0 0
shot() {  # name
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  import -window root "$work/screen.png"
  convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "out/pictures-$1.png"
  echo "pictures: $1 -> out/pictures-$1.png"
}
sleep 2.5
shot 1-start
# The GIF's frames as they come: its region sampled every 0.3 s for 1.8 s (three frames of half a
# second each, looping), the different pictures counted.
eval "$(xdotool getwindowgeometry --shell "$wid")"
gif_frames=$(for _ in $(seq 1 6); do
  import -window root -crop "96x96+$((X + 200))+$((Y + 30))" rgb:- 2>/dev/null | md5sum
  sleep 0.3
done | sort -u | wc -l)
shot 2-later
eval "$(xdotool getwindowgeometry --shell "$wid")"
xdotool mousemove $((X + 240)) $((Y + 260)) mousedown 1 mousemove $((X + 400)) $((Y + 240))
sleep 1
shot 3-drag
xdotool mouseup 1 mousemove 0 0
wait "$pid" || true
grep -q '^DoVerb 0x00000000' "$build/logs/pictures-container.log" || {
  echo "pictures: the control did not start (log: $build/logs/pictures-container.log)" >&2
  exit 1
}
# What changed between the screenshots: the GIF's frame and the panorama's view.
changed() {  # first second geometry: the number of pixels that differ inside the geometry
  convert "out/pictures-$1.png" -crop "$3" +repage "$work/a.png"
  convert "out/pictures-$2.png" -crop "$3" +repage "$work/b.png"
  compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true
}
echo "pictures: the animated GIF showed $gif_frames different frames in 1.8 s (it has 3)"
echo "pictures: pixels changed from start to later: panorama $(changed 1-start 2-later 448x180+16+162)"
echo "pictures: pixels changed by the drag: panorama $(changed 2-later 3-drag 448x180+16+162)"
