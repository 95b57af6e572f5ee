#!/usr/bin/env bash
# Makes the movie player's Windows test clips with ffmpeg (at configure time; the tests run under Wine,
# where the reference tools are not at hand) and writes each clip's picture count from ffprobe.
set -u
out=$1
mkdir -p "$out"
command -v ffmpeg >/dev/null && command -v ffprobe >/dev/null || exit 0
src="-f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1.2"
make() {  # name, arguments
  [ -s "$out/$1" ] || ffmpeg -nostdin -v error -y $2 "$out/$1" || return
  ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 "$out/$1" \
    > "$out/$1.count"
}
make sys.mpg "$src -c:v mpeg1video -c:a mp2 -f mpeg"
make ps.vob "$src -c:v mpeg2video -c:a mp2 -f vob"
make dvd.vob "$src -c:v mpeg2video -c:a ac3 -f dvd"
make ts.ts "$src -c:v mpeg2video -c:a mp2 -f mpegts"
make vcd.mpg "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=sample_rate=44100 -t 1.2 -target pal-vcd"
make solid.m2v "-f lavfi -i color=c=0x3366CC:size=176x144:rate=25 -frames:v 10 -c:v mpeg2video -q:v 2 -f mpeg2video"
make long.mpg "-f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i sine=sample_rate=44100 -t 20 -c:v mpeg1video -c:a mp2 -f mpeg"
exit 0
