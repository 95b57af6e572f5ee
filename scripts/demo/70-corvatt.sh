#!/usr/bin/env bash
# Part of ./demo.sh: the slideshow packager corvatt.exe. (Wine quotes only arguments with blanks; the
# album's folder and the slideshow's name have blanks, so the packager gets the quoted line a photo
# program writes.) Three photos made by ImageMagick, each with a
# side file (its size and a caption), and an album naming them become a self-playing program: the
# packager's dialog is confirmed (out/corvatt-dialog.png), the program it writes beside the photos is
# started and shows the first photo with the control bar (out/corvatt-program.png), Down the next one
# with its caption (out/corvatt-next.png), Escape ends it.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${DEMO_BUILD:?DEMO_BUILD names the demo build folder}
source scripts/wine-env.sh

log=$build/corvatt-build.log
echo "demo: building corvatt.exe and the players (log: $log)"
source scripts/demo/lib/common.sh
demo_build "$log" corvatt corvatt sandrel tolvane sandrel_ocx
winpath() { echo "Z:$1" | tr '/' '\\'; }
work=$build/corvatt-demo
app=$work/app
rm -rf "$work"
mkdir -p "$app" out "$build/logs"
cp "$build/packager/corvatt.exe" "$build/packager/ferrow.dll" "$build/player/sandrel.exe" "$build/player/tolvane.scr" "$build/control/sandrel.ocx" "$app/"
# The captions' face "Arial" is Liberation Sans in the demo's Wine prefix (scripts/wine-env.sh).

make_album() {  # folder
  local album=$1
  rm -rf "$album"
  rm -f "$WINEPREFIX/drive_c/windows/system32/Sommer 2003".*
  mkdir -p "$album"
  convert -size 1024x768 -seed 11 plasma:skyblue-steelblue -blur 0x2 \
    \( -size 1024x300 gradient:'#3c6e2a'-'#1d3a12' \) -gravity south -composite -quality 92 "$album/meadow.jpg"
  convert logo: -resize 600x800! -quality 92 "$album/wizard.jpg"
  convert rose: -filter Lanczos -resize 1024x768! -quality 92 "$album/rose.jpg"
  printf '[Size]\r\nWidth=1024\r\nHeight=768\r\n[Description]\r\nComment=Sommerwiese\r\n' >"$album/meadow.jpx"
  printf '[Size]\r\nWidth=600\r\nHeight=800\r\n[Description]\r\nComment=The wizard, 600 x 800\r\n' >"$album/wizard.jpx"
  printf '[Size]\r\nWidth=1024\r\nHeight=768\r\n' >"$album/rose.jpx"
  printf 'meadow.jpg,8000\r\n"wizard.jpg" 8000\r\nrose.jpg,8000\r\n' >"$album/show.r4v"
}

package() {  # album switch name
  "$WINE64" "$app/corvatt.exe" "$(winpath "$1/show.r4v")" "$2" "$3" >"$build/logs/corvatt.log" 2>&1 &
  local pid=$! wid
  if ! wid=$(wait_window '^Create Vanto slideshow$'); then
    echo "demo: the packager's dialog did not appear (log: $build/logs/corvatt.log)" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage out/corvatt-dialog.png
  xdotool windowfocus --sync "$wid" key Return
  # A failed road shows its message box: confirm it.
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    box=$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null | head -1 || true)
    [ -n "$box" ] && xdotool windowfocus --sync "$box" key Return
    sleep 0.3
  done
  wait "$pid" || true
}

show() {  # shot-name, then the program and its arguments
  local name=$1
  shift
  "$WINE64" "$@" >"$build/logs/corvatt-show.log" 2>&1 &
  local pid=$! wid
  if ! wid=$(wait_window '^Slideshow$'); then
    echo "demo: the slideshow did not appear (log: $build/logs/corvatt-show.log)" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
  fi
  sleep 3
  import -window root "out/$name.png"
  echo "demo: the slideshow's first photo -> out/$name.png"
  xdotool windowfocus --sync "$wid" key Down
  sleep 2
  import -window root out/corvatt-next.png
  echo "demo: Down shows the next photo with its caption -> out/corvatt-next.png"
  xdotool windowfocus --sync "$wid" key Escape
  wait "$pid" || true
  echo "demo: Escape ended the slideshow"
}

album="$work/Urlaub 2003"
make_album "$album"
echo "demo: three photos and an album in '$album'; corvatt.exe /e \"Sommer 2003\""
package "$album" /e "Sommer 2003"
if [ ! -f "$album/Sommer 2003.exe" ]; then
  echo "demo: corvatt wrote no program (log: $build/logs/corvatt.log)" >&2
  exit 1
fi
echo "demo: corvatt wrote $(basename "$album")/Sommer 2003.exe and deleted the photos it holds: $(ls "$album" | tr '\n' ' ')"
show corvatt-program "$album/Sommer 2003.exe"
