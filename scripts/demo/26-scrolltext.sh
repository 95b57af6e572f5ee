#!/usr/bin/env bash
# The control's scrolling text, metafiles and DSEA bitmaps: a page shown by the control sandrel.ocx in
# the test container program, with a ticker running right to left across the page (DejaVu Sans
# embedded in the presentation; it starts by itself and loops), a drawing as a Windows metafile and as
# an enhanced metafile (made by LibreOffice from an SVG when soffice is installed, else the control's
# own built-in picture), and a bitmap made by ImageMagick in a DSEA element. The presentation is
# written with mkqdk. Screenshot: out/scrolltext.png (and out/scrolltext-later.png half a second on).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/wine-env.sh  # WINE64
build=${DEMO_BUILD:?DEMO_BUILD names the demo build folder}
log=$build/scrolltext-build.log
source scripts/demo/lib/common.sh
demo_build "$log" scrolltext sandrel_ocx control_container sandrel_host_tools
ocx=$build/control/sandrel.ocx
container=$build/tests/control/win/control_container.exe
mkqdk=$build/host-tools/mkqdk
work=$build/demo-scrolltext
mkdir -p "$work" out "$build/logs"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
if [ ! -f "$font" ]; then
  echo "scrolltext: $font is missing (fonts-dejavu-core)" >&2
  exit 1
fi
cp "$font" "$work/"

# The drawing: LibreOffice's metafiles of an SVG, or the control's built-in picture.
cat >"$work/drawing.svg" <<'SVG'
<svg xmlns='http://www.w3.org/2000/svg' width='60mm' height='30mm' viewBox='0 0 200 100'>
<rect x='0' y='0' width='200' height='100' fill='#f0e8d0'/>
<rect x='10' y='10' width='80' height='60' fill='#c02020'/>
<ellipse cx='150' cy='50' rx='40' ry='30' fill='#2040c0'/>
<rect x='20' y='80' width='160' height='12' fill='#208040'/>
</svg>
SVG
rm -f "$work/drawing.wmf" "$work/drawing.emf"
if command -v soffice >/dev/null; then
  for ext in wmf emf; do
    (cd "$work" && HOME="$work/lo-home" timeout 180 soffice --headless --convert-to "$ext" drawing.svg >/dev/null 2>&1) || true
  done
fi
if [ -f "$work/drawing.wmf" ] && [ -f "$work/drawing.emf" ]; then
  echo "scrolltext: the metafiles were written by LibreOffice"
else
  python3 control/res/gen_metafiles.py control/res/clip_pictures.txt "$work"
  cp "$work/clip_placeholder.emf" "$work/drawing.emf"
  echo "scrolltext: soffice cannot write metafiles here; showing the control's built-in picture"
fi
convert rose: -resize 96x64! -type TrueColor BMP3:"$work/rose.bmp"
wmf=drawing.wmf
[ -f "$work/drawing.wmf" ] || wmf=drawing.emf

cat >"$work/scrolltext.txt" <<EOF
# Scrolling text, metafiles and a DSEA bitmap: 480 x 360 pixels.
presentation
title "Laufschrift"
width 480
height 360
start Laufschrift
embed DejaVuSans.ttf DejaVuSans.ttf

page Laufschrift
element UNIV
left 0.0
top 0.0
width 1.0
height 1.0
bgcolor 0x2E5A8A
element CLIP
left 0.0417
top 0.0556
width 0.4375
height 0.3056
metafile $wmf
element CLIP
left 0.5208
top 0.0556
width 0.4375
height 0.3056
metafile drawing.emf
element DSEA
left 0.4
top 0.4444
width 0.2
height 0.1778
bitmap rose.bmp
element SCRO
left 0.0
top 0.7778
width 1.0
height 0.1389
bgcolor 0xF0F0E0
border 0x100 0.004 0x203040 0x203040
scrolltext "Sandrel: Laufschrift, Metadateien und DSEA-Bilder im Steuerelement  +++"
scrollfont 22 "DejaVu Sans"
speed 16
scrollflags 3
dword 11 0x00203060
EOF
"$mkqdk" "$work/scrolltext.txt" "$work/scrolltext.qdk"
echo "scrolltext: wrote $work/scrolltext.qdk with mkqdk"

# The container under Wine (the end-to-end helpers of tests/control): two screenshots half a second apart.
/usr/bin/python3 - "$ocx" "$container" "$work" "$build/logs/scrolltext-container.log" <<'PY'
import os, shutil, subprocess, sys, time
sys.dont_write_bytecode = True
sys.path[:0] = ["tests/e2e", "tests/control"]
from e2e_common import Program, wait_for, window_geometry
from pictures_e2e import container_window
ocx, container, work, log = sys.argv[1:]
win = lambda path: "Z:" + os.path.abspath(path).replace("/", "\\")
program = Program(work, "container", [container, "--ocx", win(ocx), "--file", "scrolltext.qdk", "--page",
                                      win(os.path.join(work, "page.html")), "--container", "480x360", "--run", "8000"])
try:
    wid = container_window()
    if wid is None:
        sys.exit("scrolltext: the container's window did not appear (log: %s)" % program.path)
    # The screenshots' times count from the control's placement (its activation is slow on a loaded machine).
    if not wait_for(lambda: "SetObjectRects" in open(program.path, errors="replace").read()):
        sys.exit("scrolltext: the control was not placed (log: %s)" % program.path)
    subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
    for name, pause in (("scrolltext", 3.0), ("scrolltext-later", 0.5)):
        time.sleep(pause)
        x, y, w, h = window_geometry(wid)
        subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                        "out/%s.png" % name], check=True)
        print("scrolltext: %s -> out/%s.png" % (name, name))
    program.wait(15)
finally:
    program.stop()
    shutil.copy(program.path, log)
PY
grep -q '^DoVerb 0x00000000' "$build/logs/scrolltext-container.log" || {
  echo "scrolltext: the control did not start (log: $build/logs/scrolltext-container.log)" >&2
  exit 1
}
changed() {  # geometry: pixels that differ between the two screenshots inside it
  convert out/scrolltext.png -crop "$1" +repage "$work/a.png"
  convert out/scrolltext-later.png -crop "$1" +repage "$work/b.png"
  compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true
}
echo "scrolltext: pixels changed in half a second: ticker $(changed 470x40+5+285), metafiles $(changed 440x100+20+20)"
