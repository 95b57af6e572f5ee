#!/bin/sh
# Regenerates the small seed corpora of the media fuzz targets (fuzz/corpus/fuzz_media_*) with ffmpeg
# and lame. Each seed is cut to a few kilobytes; the first byte of the container and audio seeds
# selects what the target opens.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ff="ffmpeg -y -nostdin -loglevel error"
src="-f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1"
$ff $src -c:v mpeg1video -c:a mp2 -f mpeg "$tmp/ps.mpg"
$ff $src -c:v mpeg2video -c:a ac3 -f dvd "$tmp/dvd.vob"
$ff $src -c:v mpeg2video -c:a mp2 -f mpegts "$tmp/t.ts"
$ff -f lavfi -i sine=frequency=440:sample_rate=8000 -t 0.1 -c:a pcm_s16le "$tmp/w.wav"
$ff -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.2 -c:a mp2 -f mp2 "$tmp/a.mp2"
$ff -f lavfi -i sine=frequency=440:sample_rate=48000 -t 0.2 -ac 2 -c:a ac3 -f ac3 "$tmp/a.ac3"
$ff -f lavfi -i sine=frequency=440:sample_rate=44100 -t 0.3 "$tmp/s.wav"
lame --quiet -b 64 "$tmp/s.wav" "$tmp/a.mp3"
$ff -i "$tmp/s.wav" -metadata artist=Gabriel -c:a libmp3lame "$tmp/tag.mp3"
$ff $src -c:v mpeg2video -c:a mp2 -f mpegts -mpegts_m2ts_mode 1 "$tmp/t.m2ts"
seed() {  # seed <target> <name> <type byte or -> <file> <bytes>
  mkdir -p "$root/fuzz/corpus/$1"
  if [ "$3" = "-" ]; then head -c "$5" "$4" > "$root/fuzz/corpus/$1/$2"
  else { printf "\\$(printf '%03o' "$3")"; head -c "$5" "$4"; } > "$root/fuzz/corpus/$1/$2"; fi
}
seed fuzz_media_containers ps 0 "$tmp/ps.mpg" 6000
seed fuzz_media_containers dvd 3 "$tmp/dvd.vob" 8192
seed fuzz_media_containers ts 5 "$tmp/t.ts" 3760
seed fuzz_media_containers wav 4 "$tmp/w.wav" 1000
seed fuzz_media_containers id3 0 "$tmp/tag.mp3" 1500
seed fuzz_media_containers m2ts 0 "$tmp/t.m2ts" 3840
printf '\006AV\001\000\000\000\000\003\000\000\001AV\002\000\000\000\000\002\377\373' > "$root/fuzz/corpus/fuzz_media_containers/av"
seed fuzz_media_audio mp2 0 "$tmp/a.mp2" 2000
seed fuzz_media_audio ac3 1 "$tmp/a.ac3" 2000
tail -c +21 "$tmp/w.wav" | head -c 600 > "$tmp/fmt"
seed fuzz_media_audio pcm 2 "$tmp/fmt" 600
seed fuzz_media_mp3 mp3 - "$tmp/a.mp3" 2500
seed fuzz_media_bitreader ps - "$tmp/ps.mpg" 600
