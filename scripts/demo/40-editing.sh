#!/usr/bin/env bash
# Editing a text in place: the editing host test program (tests/engine/player_win) shows a presentation
# with a text element in a window as a host program does, begins editing on the text, clicks after
# "Hello", types, selects " world" with Shift+End, switches bold on, types over it and changes the first
# letter, all through the window procedure, and reads the result back as RTF. Writes the window before
# and after the edit side by side to out/editing.png and prints the edited RTF.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/wine-env.sh"
build=${DEMO_BUILD:?DEMO_BUILD names the demo build folder}
log=$build/editing-build.log
source "$root/scripts/demo/lib/common.sh"
demo_build "$log" editing engine_text_edit_host_test
shots=$build/editing-shots
rm -rf "$shots"
mkdir -p "$shots" "$root/out"
output=$build/editing-host.txt
if ! (cd "$build/tests/engine/player_win" &&
  SANDREL_EDIT_SHOTS="Z:${shots//\//\\}" "$WINE64" ./engine_text_edit_host_test.exe >"$output" 2>&1); then
  tail -30 "$output"
  echo "editing: the editing host failed (output: $output)" >&2
  exit 1
fi
if [ ! -f "$shots/after.bmp" ]; then
  tail -30 "$output"
  echo "editing: the host wrote no screenshots (no display or no DejaVu fonts?)" >&2
  exit 1
fi
convert "$shots/before.bmp" "$shots/after.bmp" -bordercolor gray -border 2 +append "$root/out/editing.png"
echo "editing: \"Hello world\" edited through clicks and keys; the text read back as RTF:"
sed 's/^/editing:   /' "$shots/edited.rtf"
echo
echo "editing: before and after -> out/editing.png"
