#!/usr/bin/env bash
# lmk end to end: a database of skimage's sample photos, then a smaller, recompressed and brightened
# copy of one of them (made by ImageMagick) must find that photo first. Skipped (exit 77) when
# ImageMagick or the photos are missing.
set -euo pipefail
lmk="$1"
photos=/usr/lib/python3/dist-packages/skimage/data
command -v convert >/dev/null || { echo "ImageMagick missing"; exit 77; }
[ -f "$photos/astronaut.png" ] || { echo "python3-skimage missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names=(astronaut chelsea coffee rocket motorcycle_left hubble_deep_field)
files=()
for n in "${names[@]}"; do
  src=$(ls "$photos/$n".* | head -n 1)
  convert "$src" -strip -depth 8 "$work/$n.ppm"
  files+=("$work/$n.ppm")
done
"$lmk" build "$work/db.lmk" "${files[@]}"
convert "$photos/coffee.png" -resize 40% -modulate 108 -quality 60 "$work/variant.jpg"
convert "$work/variant.jpg" -depth 8 "$work/variant.ppm"
result=$("$lmk" search "$work/db.lmk" "$work/variant.ppm" 3)
echo "$result"
first=$(echo "$result" | grep -v "^#" | head -n 1 | awk '{print $3}')
[ "$first" = "$work/coffee.ppm" ] || { echo "nearest is $first, not coffee"; exit 1; }
echo "lmk found the variant's original first"
