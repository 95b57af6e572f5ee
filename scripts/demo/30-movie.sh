#!/usr/bin/env bash
# The control's movies: a page shown by the control sandrel.ocx in the test container program with two
# movie elements that start by themselves: on the left an MPEG-1 system stream (moving test pattern with
# a counter, MPEG audio) played by the control's own media engine and embedded in the presentation, on
# the right a Cinepak AVI (a moving colour gradient) linked as a file and played by the system's video
# window (Wine's own). Both are made with ffmpeg, the presentation with mkqdk. When the MPEG movie
# ends, its onPlayEnd script shows the page "Ende".
# Screenshots: out/movie.png (both movies playing), out/movie-2-end.png (the page after the end).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/wine-env.sh  # WINE64
build=${DEMO_BUILD:?DEMO_BUILD names the demo build folder}
log=$build/movie-build.log
source scripts/demo/lib/common.sh
demo_build "$log" movie sandrel_ocx control_container
ocx=$build/control/sandrel.ocx
container=$build/tests/control/win/control_container.exe
mkqdk=$build/host-tools/mkqdk
work=$build/demo-movie
mkdir -p "$work" out "$build/logs"

seconds=6
ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=320x240:rate=25" -f lavfi \
  -i "sine=frequency=330:sample_rate=44100" -t "$seconds" -c:v mpeg1video -b:v 1500k -c:a mp2 -b:a 128k \
  -f mpeg "$work/film.mpg"
ffmpeg -nostdin -v error -y -f lavfi -i "gradients=size=160x120:rate=15:speed=0.05" -t 8 -c:v cinepak \
  "$work/wolken.avi"
echo "movie: made film.mpg ($(ffprobe -v error -count_frames -select_streams v:0 \
  -show_entries stream=nb_read_frames -of csv=p=0 "$work/film.mpg") pictures) and wolken.avi with ffmpeg"

cat >"$work/movie.txt" <<'EOF'
# The control's movies: 480 x 360 pixels.
presentation
title "Film"
width 480
height 360
start Film

page Film
element UNIV
left 0.0
top 0.0
width 1.0
height 1.0
bgcolor 0x1E3A5A
# The media engine's movie, embedded (storage kind 0), autostart: 280 x 210 pixels.
element MOVI
left 0.0333
top 0.1667
width 0.5833
height 0.5833
data 11 film.mpg
dword 22 0x5
dword 23 0
script 14 "ShowPage \"Ende\""
# The system's video window, the AVI linked by name, autostart and loop: 160 x 120 pixels.
element MOVI
left 0.6333
top 0.2917
width 0.3333
height 0.3333
text 11 wolken.avi
dword 22 0x3

page Ende
element UNIV
left 0.0
top 0.0
width 1.0
height 1.0
bgcolor 0x2E8A5A
EOF
"$mkqdk" "$work/movie.txt" "$work/movie.qdk"
echo "movie: wrote $work/movie.qdk with mkqdk"

# The container under Wine, found and photographed with the end-to-end runs' helpers.
if ! python3 - "$ocx" "$container" "$work" "$seconds" "$build/logs" <<'PY'; then
import os, subprocess, sys, time
sys.dont_write_bytecode = True
sys.path[:0] = ["tests/e2e", "tests/control"]
from e2e_common import Program, window_geometry
from pictures_e2e import container_window, screen_grabber, windows_path
ocx, container, work, seconds, logs = sys.argv[1:]
program = Program(logs, "movie-container", [container, "--ocx", windows_path(ocx), "--file", "movie.qdk", "--page",
                                            windows_path(os.path.join(work, "page.html")), "--container", "480x360",
                                            "--run", str((int(seconds) + 5) * 1000)])
try:
    wid = container_window()
    if wid is None:
        sys.exit("movie: the container's window did not appear (log: %s)" % program.path)
    subprocess.run(["xdotool", "mousemove", "0", "0"])
    grab = screen_grabber("out", window_geometry(wid)[:2])
    time.sleep(3)
    print("movie: screenshot -> %s" % grab("movie", 0, 0, 480, 360))
    time.sleep(int(seconds) + 1)
    print("movie: screenshot -> %s" % grab("movie-2-end", 0, 0, 480, 360))
    program.wait(int(seconds) + 10)
finally:
    program.stop()
PY
  exit 1
fi
grep -q '^DoVerb 0x00000000' "$build/logs/movie-container.log" || {
  echo "movie: the control did not start (log: $build/logs/movie-container.log)" >&2
  exit 1
}
# What the screenshots show: the colours in the middle of each movie, and the end page's colour.
colour() {  # file geometry: the mean colour there
  convert "$1" -crop "$2" +repage -resize 1x1! -depth 8 -format '%[pixel:p{0,0}]' info:
}
echo "movie: middle of the MPEG movie $(colour out/movie.png 40x40+140+150), of the AVI $(colour out/movie.png 40x40+364+150)"
echo "movie: after the MPEG movie's end the page shows $(colour out/movie-2-end.png 40x40+20+20) (the page \"Ende\" is rgb(46,138,90))"
