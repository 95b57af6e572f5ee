#!/usr/bin/env bash
# Shows a presentation in the web control (sandrel.ocx of the 64-bit Windows build) under Wine, as a
# web page hosts it: the control is registered in the Wine prefix and created by its ProgID in the
# tests' small OLE container, which hands it the page's address and the parameters of its OBJECT.
#
# usage: scripts/control.sh [--seconds N] [--shot FILE.png] [--http] PAGE.html|FILE.qdk
#
#   PAGE.html  a page with the control's OBJECT: its FileName, Width and Height parameters are read
#              from it; the presentation's address is taken relative to the page.
#   FILE.qdk   the presentation alone, as a page in its folder would show it.
#   --http     the page's folder is served on 127.0.0.1 and the page opened over http (the control
#              then treats the presentation as one from the web); without it the page is a file of
#              this machine.
#   - With a usable display (DISPLAY set): the page shows there for N seconds (default 30).
#   - Without one: on a private Xvfb screen for N seconds (default 10), then a screenshot of the
#     control is written to FILE.png (default out/control-<name>.png).
#   The exit code is 1 when the control did not come up or showed an error box or the script error
#   dialog, else 0.
#
# Programs and Wine prefix as for scripts/play.sh: the build that ./test.sh or ./demo.sh made (or
# $SANDREL_BUILD), built only when none has the control and the container.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

source "$root/scripts/wine-env.sh"
run_options control.sh "usage: scripts/control.sh [--seconds N] [--shot FILE.png] [--http] PAGE.html|FILE.qdk" \
  --http "$@"
seconds=$run_seconds
shot=$run_shot
file=$run_file
http=${run_flag_http:-}
folder=$(dirname "$file")
name=$(basename "$file")
[ -n "$shot" ] || shot=$root/out/control-${name%.*}.png

# The page's name in its folder and the control's parameters.
params=()
case "$name" in
  *.qdk | *.QDK)
    page=control.html
    params=(--file "$name")
    ;;
  *)
    page=$name
    found=$(python3 - "$file" <<'PY'
import html.parser, sys
found = {}
class Page(html.parser.HTMLParser):
    def handle_starttag(self, tag, attrs):
        a = {k.lower(): v for k, v in attrs}
        if tag == "param" and a.get("name") and a.get("value") is not None:
            found.setdefault(a["name"].lower(), a["value"])
Page().feed(open(sys.argv[1], encoding="latin-1").read())
if "filename" not in found:
    sys.exit("control.sh: %s: no PARAM FileName of the control's OBJECT" % sys.argv[1])
print("--file"); print(found["filename"])
for key in ("width", "height"):
    if found.get(key, "").isdigit():
        print("--" + key); print(found[key])
PY
    ) || exit 1
    mapfile -t params <<<"$found"
    ;;
esac

build=$(sandrel_build "$root" tests/control/win/control_container.exe sandrel_ocx control_container) || exit 1
if [ ! -f "$build/control/sandrel.ocx" ]; then
  build=$(SANDREL_BUILD=$build sandrel_build "$root" control/sandrel.ocx sandrel_ocx) || exit 1
fi
logs=$build/logs
mkdir -p "$logs"
wine_session "$build" "$logs/wineboot.log"
[ -n "$seconds" ] || seconds=$([ "$_wine_display" = user ] && echo 30 || echo 10)
server_pid=""
container_pid=""
cleanup() {
  if [ -n "$container_pid" ]; then kill "$container_pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  if [ "$_wine_display" = xvfb ]; then wine_stop; fi
}
trap cleanup EXIT

# The control registered in the prefix, as its installation does.
if ! "$WINE64" regsvr32 /s "$(winepath_of "$build/control/sandrel.ocx")" >"$logs/control-register.log" 2>&1 </dev/null; then
  echo "control.sh: sandrel.ocx could not be registered (log: $logs/control-register.log)" >&2
  exit 1
fi

address="$(winepath_of "$folder")\\$page"
if [ -n "$http" ]; then
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 -m http.server "$port" --bind 127.0.0.1 --directory "$folder" >"$logs/control-http.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do
    grep -q "Serving HTTP" "$logs/control-http.log" 2>/dev/null && break
    sleep 0.1
  done
  address="http://127.0.0.1:$port/$page"
fi

listing=$logs/control.log
"$WINE64" "$build/tests/control/win/control_container.exe" --progid Sandrel.FULL.2 "${params[@]}" --page "$address" \
  --run $(((seconds + 65) * 1000)) >"$listing" 2>&1 </dev/null &
container_pid=$!
echo "control.sh: showing $address in the control for $seconds s$([ "$_wine_display" = xvfb ] && echo " on a private Xvfb screen")"

# The control's window (a minute at most: a first start of the prefix is slow; a control that refused
# the page is not waited for), then the time on the screen; error boxes are watched for all along.
failed=""
refused=""
start_by=$((SECONDS + 60))
while kill -0 "$container_pid" 2>/dev/null && [ $SECONDS -lt $start_by ] && ! grep -q '^child class=' "$listing"; do
  if error_box_shown; then
    failed=1
    break
  fi
  if grep -q '^DoVerb 0x' "$listing" && ! grep -q '^DoVerb 0x00000000' "$listing"; then
    refused=1
    break
  fi
  sleep 0.3
done
end=$((SECONDS + seconds))
while [ -z "$failed$refused" ] && kill -0 "$container_pid" 2>/dev/null && [ $SECONDS -lt $end ]; do
  if error_box_shown; then
    failed=1
    break
  fi
  sleep 0.5
done
child=$(grep -m1 '^child class=' "$listing" 2>/dev/null || true)
if [ -z "$child" ] || ! grep -q '^DoVerb 0x00000000' "$listing"; then
  # Which step of the container failed, in the user's words (the whole record is in the log).
  step=$(tr -d '\r' <"$listing" | grep -E '^(CLSIDFromProgID|CreateInstance|SetClientSite|Load|DoVerb) 0x[0-9A-Fa-f]{8}' |
    grep -v ' 0x00000000' | head -1 || true)
  presentation=${params[1]}
  case "$step" in
    "") why="the container did not bring the control up (at most a minute was waited for)" ;;
    CLSIDFromProgID* | CreateInstance*) why="the control Sandrel.FULL.2 could not be created ($step)" ;;
    "DoVerb 0x800C"*) why="the control found no $presentation at the page's address ($step)" ;;
    DoVerb*) why="the control could not open $presentation ($step): an empty or cut file, or not a presentation" ;;
    *) why="the control refused the page ($step)" ;;
  esac
  [ -n "$child" ] || [ -z "$failed" ] || why="an error box came up before the control showed"
  echo "control.sh: the control did not show $name: $why (log: $listing)" >&2
  exit 1
fi
if [ "$_wine_display" = xvfb ]; then
  # The control's window inside the container's, at the container's top left.
  rect=$(sed -n 's/^child .* rect=\([0-9-]*\),\([0-9-]*\),\([0-9]*\),\([0-9]*\) .*/\3x\4+\1+\2/p' <<<"$child")
  wid=$(xdotool search --onlyvisible --name '^Sandrel test container$' 2>/dev/null | head -1 || true)
  mkdir -p "$(dirname "$shot")"
  window_shot "$wid" "$shot"
  [ -z "$rect" ] || convert "$shot" -crop "$rect" +repage "$shot"
  echo "control.sh: wrote $shot"
fi
if [ -n "$failed" ]; then
  echo "control.sh: the control shows an error box or the script error dialog" >&2
  exit 1
fi
