#!/usr/bin/env bash
# Plays a presentation with the real player (sandrel.exe of the 64-bit Windows build) under Wine.
#
# usage: scripts/play.sh [--seconds N] [--shot FILE.png] FILE.qdk
#
#   - With a usable display (DISPLAY set): the player opens there; Escape ends the show.
#   - Without one: the player runs on a private Xvfb screen for N seconds (default 10), a screenshot
#     of its window is written to FILE.png (default out/play-<name>.png), and the player is ended.
#   The exit code is 1 when the presentation could not be opened or the player showed an error box or
#   the script error dialog (both are watched for all along), else the player's.
#
# The player is the one that ./test.sh or ./demo.sh built (build/win64, else build/demo-win64; or the
# build folder $SANDREL_BUILD); it is built only when none has it. The Wine prefix is that build
# folder's (on a display $WINEPREFIX when set), with Debian's DejaVu and Liberation fonts and the
# Windows faces mapped to them (scripts/wine-env.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

source "$root/scripts/wine-env.sh"
run_options play.sh "usage: scripts/play.sh [--seconds N] [--shot FILE.png] FILE.qdk" "" "$@"
seconds=${run_seconds:-10}
file=$run_file
shot=${run_shot:-$root/out/play-$(basename "$file" .qdk).png}

build=$(sandrel_build "$root" player/sandrel.exe sandrel) || exit 1
mkdir -p "$build/logs"
wine_session "$build" "$build/logs/wineboot.log"
player_pid=""
cleanup() {
  if [ -n "$player_pid" ]; then kill "$player_pid" 2>/dev/null || true; fi
  if [ "$_wine_display" = xvfb ]; then wine_stop; fi
}
trap cleanup EXIT
"$WINE64" "$build/player/sandrel.exe" "$file" >"$build/logs/play.log" 2>&1 </dev/null &
player_pid=$!
if [ "$_wine_display" = user ]; then
  echo "play.sh: playing $file on $DISPLAY; Escape ends the show"
else
  echo "play.sh: no display; playing $file on a private Xvfb screen for $seconds s"
fi

# Without a display the time on the screen counts from the player's first window (a minute at most:
# a first start of the prefix is slow), so that an error box of a slow start is not missed.
if [ "$_wine_display" = xvfb ]; then
  start_by=$((SECONDS + 60))
  while kill -0 "$player_pid" 2>/dev/null && [ $SECONDS -lt $start_by ] &&
    [ -z "$(xdotool search --onlyvisible --name '.' 2>/dev/null || true)" ]; do
    sleep 0.3
  done
fi
# Until the player ends (on a display) or the time is up (without one), watching for error boxes.
end=$((SECONDS + seconds))
failed=""
while kill -0 "$player_pid" 2>/dev/null; do
  if error_box_shown; then
    failed=1
    [ "$_wine_display" = user ] || break
  fi
  [ "$_wine_display" = user ] || [ $SECONDS -lt $end ] || break
  sleep 0.5
done
if ! kill -0 "$player_pid" 2>/dev/null; then
  code=0
  wait "$player_pid" || code=$?
  player_pid=""
  echo "play.sh: the player ended with exit code $code (log: $build/logs/play.log)"
  if [ -n "$failed" ]; then
    echo "play.sh: the player showed an error box or the script error dialog" >&2
    exit 1
  fi
  exit $code
fi
# Still playing without a display: a screenshot of its topmost visible window, then it is ended.
sleep 0.5
if error_box_shown; then failed=1; fi
mkdir -p "$(dirname "$shot")"
window_shot "$(xdotool search --onlyvisible --name '.' 2>/dev/null | tail -1 || true)" "$shot"
echo "play.sh: wrote $shot"
if [ -n "$failed" ]; then
  echo "play.sh: the player shows an error box or the script error dialog (see $shot)" >&2
  exit 1
fi
