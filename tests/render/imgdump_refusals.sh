#!/bin/sh
# imgdump names why it refuses a picture: an RLE bitmap as ImageMagick writes a 256-colour BMP3, and
# a JPEG over the size limit (a cjpeg file whose frame header is made to say 9000 x 9000).
# Usage: imgdump_refusals.sh <imgdump>. Exits 77 (skipped) without convert or cjpeg.
set -u
imgdump=$1
command -v convert >/dev/null 2>&1 && command -v cjpeg >/dev/null 2>&1 || exit 77
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0

# expect <file> <text>: imgdump exits 2 and says <text>.
expect() {
  "$imgdump" "$1" "$dir/out.ppm" 2>"$dir/err"
  status=$?
  if [ "$status" -ne 2 ] || ! grep -qF "$2" "$dir/err"; then
    echo "$1: exit $status, said: $(cat "$dir/err"); wanted exit 2 and \"$2\""
    failed=1
  fi
}

convert rose: -colors 200 -type palette "BMP3:$dir/rle.bmp" || exit 1
expect "$dir/rle.bmp" "RLE8 compression is not supported"

convert rose: "$dir/rose.ppm" && cjpeg "$dir/rose.ppm" >"$dir/rose.jpg" || exit 1
# The frame header: FF C0, length (2), precision (1), then height and width, big-endian.
python3 - "$dir/rose.jpg" "$dir/huge.jpg" <<'PY' || exit 1
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
at = b.index(b'\xff\xc0')
b[at + 5:at + 9] = (9000).to_bytes(2, 'big') * 2
open(sys.argv[2], 'wb').write(b)
PY
expect "$dir/huge.jpg" "message 20205"
exit $failed
