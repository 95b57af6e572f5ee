#!/usr/bin/env bash
# Makes the small JPEG fixtures checked in beside this script (their decoded hashes are listed in
# jpeg_manifest.txt). Needs libjpeg-turbo-progs and imagemagick. The photo is ImageMagick's built-in
# "rose:" picture (70 x 46); the synthetic picture is a 45 x 37 plasma (sizes not multiples of 16).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert rose: "$tmp/photo.ppm"
convert -size 45x37 -seed 11 plasma:fractal "$tmp/plasma.ppm"
# A noisy 240 x 160 photo at low quality: some of its blocks and rows lie near a rounding boundary, so
# the decoder's fast paths hand them to the extended-precision sums.
convert rose: -resize '240x160!' -seed 7 -attenuate 0.4 +noise Gaussian "$tmp/noisy.ppm"
printf '0: 0 63 0 0;\n1: 0 63 0 0;\n2: 0 63 0 0;\n' > "$tmp/split.txt"

cjpeg -sample 1x1 -quality 85 "$tmp/photo.ppm" > photo_444.jpg
cjpeg -sample 2x1 -quality 85 "$tmp/photo.ppm" > photo_422.jpg
cjpeg -sample 2x2 -quality 85 "$tmp/photo.ppm" > photo_420.jpg
cjpeg -sample 1x2 -quality 85 "$tmp/photo.ppm" > photo_440.jpg
cjpeg -grayscale -quality 85 "$tmp/photo.ppm" > photo_gray.jpg
cjpeg -progressive -quality 85 "$tmp/photo.ppm" > photo_prog.jpg
cjpeg -sample 2x2 -restart 1 -quality 85 "$tmp/photo.ppm" > photo_restart.jpg
cjpeg -quality 2 "$tmp/photo.ppm" > photo_q16.jpg
cjpeg -quality 85 -scans "$tmp/split.txt" "$tmp/photo.ppm" > photo_split.jpg
jpegtran -arithmetic photo_420.jpg > photo_arith.jpg
convert "$tmp/photo.ppm" -colorspace CMYK -quality 85 photo_cmyk.jpg
convert "$tmp/photo.ppm" -sampling-factor 2x2 -interlace Plane -quality 70 photo_im_prog.jpg
cjpeg -sample 2x2 -quality 75 "$tmp/plasma.ppm" > plasma_420.jpg
cjpeg -progressive -grayscale -quality 60 "$tmp/plasma.ppm" > plasma_gray_prog.jpg
cjpeg -quality 30 "$tmp/noisy.ppm" > photo_noisy_q30.jpg
cjpeg -grayscale -quality 30 "$tmp/noisy.ppm" > photo_noisy_gray_q30.jpg
