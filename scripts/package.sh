#!/usr/bin/env bash
# Packages a photo album into a slideshow with corvatt.exe (the 64-bit Windows build) under Wine,
# leaving the album and its photos as they are.
#
# usage: scripts/package.sh ALBUM OUT [/e|/s]
#
#   ALBUM  the album file: one line per photo, its name and display time in milliseconds
#          ("beach.jpg,5000"), names relative to the album's folder; beside each photo an optional
#          side file with its size and caption (docs/authoring.md, "Slideshows from photos")
#   OUT    the file to write: a self-playing program (/e, the default) or a screen saver (/s)
#
# corvatt deletes the album, its photos and their side files once it has made the slideshow (the
# photo program that starts it hands it copies). This script copies them into a temporary folder and
# packages that copy, with the packager's quoted command line. The packager's dialog shows on the
# display; without one it runs on a private Xvfb screen and is started at once. The exit code is 0
# with OUT written, else 1: an album line that corvatt would stop at, or a photo that is not there, is
# named with its line number and the reason before corvatt starts; corvatt's own reason is printed.
#
# Programs and Wine prefix as for scripts/play.sh: the build that ./test.sh or ./demo.sh made (or
# $SANDREL_BUILD), built only when none has the packager and the players.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: scripts/package.sh ALBUM OUT [/e|/s]" >&2
  exit 2
}
case "${1:-}" in -h | --help)
  sed -n '2,/^set -euo pipefail/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
  exit 0
  ;;
esac
[ $# -ge 2 ] && [ $# -le 3 ] || usage
album=$1
out=$2
mode=${3:-/e}
case "$mode" in /e | /E) mode=/e ext=.exe ;; /s | /S) mode=/s ext=.scr ;; *) usage ;; esac
if [ ! -f "$album" ]; then
  echo "package.sh: $album: no such file" >&2
  exit 1
fi
name=$(basename "$out")
name=${name%"$ext"}
case "$name" in '' | *[\\/:\"]* | *..*)
  echo "package.sh: the slideshow's name '$name' (from $out) must be a plain file name" >&2
  exit 2
  ;;
esac

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
copy="$tmp/Album copy"  # a blank, so that Wine passes the name quoted as corvatt's line has it
mkdir -p "$copy"
# The album and the files it names: each photo and, where there is one, its side file. The album is
# read as corvatt reads it; a line that would end its reading early is refused here with its reason.
if ! python3 - "$album" "$copy" <<'PY'; then
import os, shutil, sys
album, copy = sys.argv[1:3]
folder = os.path.dirname(os.path.abspath(album))
text = open(album, "rb").read()


def refuse(line, why):
    sys.exit("package.sh: %s line %d: %s (docs/authoring.md, \"Slideshows from photos\")" % (album, line, why))


def read_time(at, line):
    """The display time at `at`: 1 to 15 digits ended by a blank, a comma or the line's end."""
    end = at
    while end < len(text) and text[end:end + 1].isdigit():
        end += 1
    if end == at:
        refuse(line, "no display time in milliseconds behind the photo's name")
    if end - at > 15:
        refuse(line, "the display time has more than 15 digits")
    if end < len(text) and text[end:end + 1] not in (b" ", b",", b"\r", b"\n"):
        refuse(line, "the display time is followed by %r" % text[end:end + 1].decode("latin-1"))
    return end


names, at, line = [], 0, 1
while at < len(text):
    if text[at:at + 1] == b'"':
        end = text.find(b'"', at + 1)
        if end < 0:
            refuse(line, "the photo's name has no closing quote")
        name, at = text[at + 1:end], end + 1
        if b"\n" in name or b"\r" in name:
            refuse(line, "the photo's name has no closing quote on its line")
        if text[at:at + 1] == b",":
            at += 1
        else:
            while text[at:at + 1] == b" ":
                at += 1
            at = read_time(at, line)
    else:
        end = text.find(b",", at + 1)
        if end < 0 or b"\n" in text[at:end] or b"\r" in text[at:end]:
            refuse(line, "no comma behind the photo's name: name,milliseconds or \"name\" milliseconds")
        name, at = text[at:end], end + 1
        while text[at:at + 1] == b" ":
            at += 1
        at = read_time(at, line)
    if not name or len(name) >= 260:
        refuse(line, "the photo's name is empty or longer than 259 characters")
    names.append((line, name))
    newline = text.find(b"\n", at)
    at = len(text) if newline < 0 else newline + 1
    line += 1
    if not text[at:].strip():
        break  # empty lines at the end are no photos
    if text[at:at + 1] in (b"\r", b"\n"):
        refuse(line, "an empty line between photos (corvatt would stop reading the album there)")
if not names:
    sys.exit("package.sh: %s names no photo (one line per photo: name,milliseconds)" % album)
for line, raw in names:
    name = raw.decode("latin-1").replace("\\", "/")
    if name.startswith("/") or ".." in name.split("/") or ":" in name:
        refuse(line, "%s lies outside the album's folder" % raw.decode("latin-1"))
    for part in (name, name[:-1] + "x"):
        source = os.path.join(folder, part)
        if os.path.isfile(source):
            os.makedirs(os.path.dirname(os.path.join(copy, part)), exist_ok=True)
            try:
                shutil.copy(source, os.path.join(copy, part))
            except OSError as e:
                refuse(line, "%s cannot be copied: %s" % (part, e.strerror))
        elif part == name:
            refuse(line, "the photo %s is not there" % part)
shutil.copy(album, os.path.join(copy, "album.r4v"))
print("package.sh: copied the album and %d photo%s into a temporary folder" % (len(names), "s"[len(names) == 1:]))
PY
  exit 1
fi

source "$root/scripts/wine-env.sh"
build=$(sandrel_build "$root" packager/corvatt.exe corvatt sandrel tolvane) || exit 1
for program in player/sandrel.exe player/tolvane.scr; do
  [ -f "$build/$program" ] || SANDREL_BUILD=$build sandrel_build "$root" "$program" sandrel tolvane >/dev/null || exit 1
done
# The packager takes the players from its own folder and its messages from ferrow.dll beside it.
app=$tmp/app
mkdir -p "$app" "$build/logs"
cp "$build/packager/corvatt.exe" "$build/packager/ferrow.dll" "$build/player/sandrel.exe" "$build/player/tolvane.scr" "$app/"
wine_session "$build" "$build/logs/wineboot.log"
corvatt_pid=""
cleanup() {
  if [ -n "$corvatt_pid" ]; then kill "$corvatt_pid" 2>/dev/null || true; fi
  if [ "$_wine_display" = xvfb ]; then wine_stop; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
system=$WINEPREFIX/drive_c/windows/system32
[ "$mode" = /e ] || rm -f "$system/$name.scr"

log=$build/logs/package.log
"$WINE64" "$app/corvatt.exe" "$(winepath_of "$copy/album.r4v")" "$mode" "$name" >"$log" 2>&1 </dev/null &
corvatt_pid=$!
if [ "$_wine_display" = user ]; then
  echo "package.sh: corvatt's dialog is open on $DISPLAY: choose the effect and press start"
else
  # Without a display: the dialog is started as it stands; a failure's message box is confirmed.
  started=""
  while kill -0 "$corvatt_pid" 2>/dev/null; do
    if [ -z "$started" ]; then
      wid=$(xdotool search --onlyvisible --name '^Create Vanto slideshow$' 2>/dev/null | head -1 || true)
      # (A window may go between the search and the key: xdotool's failure then is no failure here.)
      if [ -n "$wid" ] && xdotool windowfocus --sync "$wid" key Return 2>/dev/null; then started=1; fi
    fi
    box=$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null | head -1 || true)
    [ -z "$box" ] || xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
    sleep 0.3
  done
fi
code=0
wait "$corvatt_pid" || code=$?
corvatt_pid=""
grep '^corvatt: ' "$log" >&2 || true
if [ $code -ne 0 ]; then
  echo "package.sh: corvatt ended with exit code $code (log: $log); nothing written" >&2
  exit 1
fi
made=$copy/$name.exe
[ "$mode" = /e ] || made=$system/$name.scr
if [ ! -f "$made" ]; then
  echo "package.sh: corvatt wrote no $(basename "$made") (log: $log)" >&2
  exit 1
fi
mkdir -p "$(dirname "$out")"
if [ "$mode" = /e ]; then cp "$made" "$out"; else mv "$made" "$out"; fi
echo "package.sh: wrote $out; $album and its photos are as they were"
