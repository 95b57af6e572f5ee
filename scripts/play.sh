#!/usr/bin/env bash
# Plays a presentation with the real player (sandrel.exe of the 64-bit Windows build) under Wine.
#
# usage: scripts/play.sh [--seconds N] [--shot FILE.png] FILE.qdk
#
#   - With a usable display (DISPLAY set): the player opens there; Escape ends the show. The exit code
#     is the player's (1 when the presentation could not be opened: its error box says why).
#   - Without one: the player runs on a private Xvfb screen for N seconds (default 10), a screenshot
#     of its window is written to FILE.png (default out/play-<name>.png), and the player is ended;
#     the exit code is 1 when it showed an error box or ended with 1.
#
# The Wine prefix is the build folder's (build/win64/wineprefix, or $WINEPREFIX when set); a fresh
# prefix has almost no fonts, so Debian's DejaVu and Liberation fonts are copied into its Fonts
# folder. sandrel.exe is built first when it is missing (cmake --preset win64). The build folder is
# build/win64, or $SANDREL_BUILD.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: scripts/play.sh [--seconds N] [--shot FILE.png] FILE.qdk" >&2
  exit 2
}
seconds=10
shot=""
file=""
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    --seconds)
      [ $# -ge 2 ] || usage
      seconds=$2
      shift 2
      ;;
    --shot)
      [ $# -ge 2 ] || usage
      shot=$2
      shift 2
      ;;
    -*) usage ;;
    *)
      [ -z "$file" ] || usage
      file=$1
      shift
      ;;
  esac
done
[ -n "$file" ] || usage
case "$seconds" in '' | *[!0-9]*) echo "play.sh: --seconds needs a whole number, not '$seconds'" >&2; exit 2 ;; esac
if [ ! -f "$file" ]; then
  echo "play.sh: $file: no such file" >&2
  exit 1
fi
file=$(cd "$(dirname "$file")" && pwd)/$(basename "$file")

build=${SANDREL_BUILD:-$root/build/win64}
player=$build/player/sandrel.exe
if [ ! -f "$player" ]; then
  echo "play.sh: building sandrel.exe in $build (log: $build/play-build.log)"
  mkdir -p "$build"
  if ! (cd "$root" && cmake --preset win64 -B "$build" && cmake --build "$build" --target sandrel -j 3) \
    >"$build/play-build.log" 2>&1; then
    tail -20 "$build/play-build.log" >&2
    echo "play.sh: the build failed (log: $build/play-build.log)" >&2
    exit 1
  fi
fi

source "$root/scripts/wine-env.sh"
prefix=${WINEPREFIX:-$build/wineprefix}
mkdir -p "$build/logs"

# Copies the DejaVu and Liberation fonts into the prefix's Fonts folder (once the prefix exists).
install_fonts() {
  local fonts="$prefix/drive_c/windows/Fonts" font
  mkdir -p "$fonts"
  for font in /usr/share/fonts/truetype/dejavu/*.ttf /usr/share/fonts/truetype/liberation*/*.ttf; do
    [ -f "$font" ] || continue
    [ -f "$fonts/$(basename "$font")" ] || cp "$font" "$fonts/"
  done
}

if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
  export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "play.sh: creating the Wine prefix $WINEPREFIX"
    "$WINE64" wineboot -i >"$build/logs/wineboot.log" 2>&1 </dev/null || true
    "$WINESERVER" -w
  fi
  install_fonts
  echo "play.sh: playing $file on $DISPLAY; Escape ends the show"
  code=0
  "$WINE64" "$player" "$file" >"$build/logs/play.log" 2>&1 </dev/null || code=$?
  exit $code
fi

# No display: a private Xvfb screen (wine_start also starts the prefix's wineserver).
if [ -n "${WINEPREFIX:-}" ]; then
  echo "play.sh: without a display the prefix is the build folder's; WINEPREFIX is not used" >&2
fi
prefix=$build/wineprefix
wine_start "$build" >/dev/null
player_pid=""
cleanup() {
  if [ -n "$player_pid" ]; then kill "$player_pid" 2>/dev/null || true; fi
  wine_stop
}
trap cleanup EXIT
install_fonts
"$WINE64" "$player" "$file" >"$build/logs/play.log" 2>&1 </dev/null &
player_pid=$!
name=$(basename "$file" .qdk)
[ -n "$shot" ] || shot=$root/out/play-$name.png
mkdir -p "$(dirname "$shot")"
echo "play.sh: no display; playing $file on a private Xvfb screen for $seconds s"
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ] && kill -0 "$player_pid" 2>/dev/null; do sleep 0.5; done
if ! kill -0 "$player_pid" 2>/dev/null; then
  code=0
  wait "$player_pid" || code=$?
  player_pid=""
  echo "play.sh: the player ended with exit code $code (log: $build/logs/play.log)"
  exit $code
fi
# The player's topmost visible window, else the whole screen.
wid=$(xdotool search --onlyvisible --name '.' 2>/dev/null | tail -1 || true)
failed=""
if [ -n "$(xdotool search --onlyvisible --name '^Sandrel - Fehler$' 2>/dev/null || true)" ]; then failed=1; fi
import -window root "$build/play-screen.png"
if [ -n "$wid" ] && eval "$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null)" && [ -n "${WIDTH:-}" ]; then
  convert "$build/play-screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shot"
else
  cp "$build/play-screen.png" "$shot"
fi
echo "play.sh: wrote $shot"
if [ -n "$failed" ]; then
  echo "play.sh: the player shows an error box (see $shot)" >&2
  exit 1
fi
