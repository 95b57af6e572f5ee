#!/usr/bin/env bash
# The control sandrel.ocx on a web page: a presentation with a linked JPEG photo is served over http
# by Python's http.server on 127.0.0.1; the tests' OLE container (tests/control/win) creates the
# control, gives it a site whose address is the page and activates it in place. The control downloads
# the presentation and the photo from the page's folder and shows the page in its window. Writes
# out/control.png and prints what the container and the server saw.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/wine-env.sh"
build=${DEMO_BUILD:?DEMO_BUILD names the demo build folder}
log=$build/control-build.log
source "$root/scripts/demo/lib/common.sh"
demo_build "$log" control sandrel_ocx control_container sandrel_host_tools
site=$build/control-demo
mkdir -p "$site/show" "$root/out"
photo_src=/usr/lib/python3/dist-packages/skimage/data/chelsea.png
if [ -f "$photo_src" ]; then
  convert "$photo_src" -gravity center -crop 400x300+0+0 +repage -resize 320x240 -quality 90 "$site/show/photo.jpg"
else
  convert rose: -resize 320x240! -quality 90 "$site/show/photo.jpg"
fi
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$site/show/"
cat >"$site/show/show.txt" <<'TEXT'
# A page of the control: a title, a framed photo linked beside the presentation, and a shape.
presentation
title "Sandrel control demo"
width 480
height 360
bgcolor 0x102030
start Seite
embed DejaVuSans.ttf DejaVuSans.ttf

page Seite
element TEXT
left 0.05
top 0.03
width 0.9
height 0.12
texts 22 "Sandrel in a web page"
textfont 22 "DejaVu Sans"
textcolor 0x203060
align centre
shadow 0xF0E0C0 0.0039 0.0039
element UNIV
left 0.15
top 0.18
width 0.7
height 0.72
bgcolor 0x2F5F8F
border 0x100 0.0125 0xC0D8F0 0x102030
element IMAG
left 0.1833
top 0.2222
width 0.6333
height 0.6333
imageflags 0x200
linkpicture photo.jpg
element UNIV
left 0.8
top 0.8
width 0.15
height 0.15
circle 0.875 0.875 0.07 0.0933
bgcolor 0xE0A030
TEXT
"$build/host-tools/mkqdk" "$site/show/show.txt" "$site/show/show.qdk"
cat >"$site/show/index.html" <<'HTML'
<html><body><object classid="clsid:6B2D47E1-93A5-4F08-B71C-5E0D92A6F3B4" width="480" height="360">
<param name="FileName" value="show.qdk"></object></body></html>
HTML
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site" >"$build/control-http.log" 2>&1 &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  grep -q "Serving HTTP" "$build/control-http.log" 2>/dev/null && break
  sleep 0.1
done
listing=$build/control-demo.txt
HOME=$(demo_alsa_home) "$WINE64" "$build/tests/control/win/control_container.exe" --ocx "$build/control/sandrel.ocx" \
  --file show.qdk \
  --page "http://127.0.0.1:$port/show/index.html" --container 640x480 --run 8000 >"$listing" 2>&1 &
demo_pid=$!
shown=""
for _ in $(seq 1 150); do
  if grep -q '^child class=' "$listing" 2>/dev/null; then
    shown=yes
    break
  fi
  kill -0 "$demo_pid" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$shown" ]; then
  wait "$demo_pid" || true
  cat "$listing" >&2
  echo "control: the control did not show the page" >&2
  exit 1
fi
sleep 4
import -window root "$build/control-screen.png"
convert "$build/control-screen.png" -crop 640x480+0+0 +repage "$root/out/control.png"
if ! wait "$demo_pid"; then
  echo "control: the container failed (output: $listing)" >&2
  exit 1
fi
sed 's/^/control: /' "$listing"
grep '"GET ' "$build/control-http.log" | sed 's/^.*"GET \([^ ]*\).*$/control: the server sent \1/'
echo "control: the container with the control -> out/control.png"
