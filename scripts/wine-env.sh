# Sourced by test.sh, demo.sh and the scripts that run the programs (play.sh, control.sh, package.sh):
# a private Wine prefix per build folder with the fonts the programs ask for, Xvfb on a free display and
# a persistent wineserver, all started with their output sent to files and stopped exactly at the end.
WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
_xvfb_pid=""
_wine_prefix=""

# The faces that Windows has and a Wine prefix has not, each with the Liberation face of the same
# metrics that stands in for it (Debian's fonts-liberation).
_wine_faces=("Arial=Liberation Sans" "Arial Narrow=Liberation Sans Narrow" "Times New Roman=Liberation Serif"
  "Courier New=Liberation Mono" "Helvetica=Liberation Sans" "Times=Liberation Serif" "Courier=Liberation Mono")

# wine_fonts [log]: the prefix ($WINEPREFIX, its wineserver reachable) gets Debian's DejaVu and
# Liberation fonts in its Fonts folder and the Windows faces above mapped to them: Wine's font
# replacements for the system's own drawing (dialogs, message boxes) and the machine's font
# substitutes, which the programs' own font manager reads. Once per prefix; fonts missing on this
# machine are left out.
wine_fonts() {
  local log=${1:-/dev/null} fonts="$WINEPREFIX/drive_c/windows/Fonts" font pair reg
  mkdir -p "$fonts"
  for font in /usr/share/fonts/truetype/dejavu/*.ttf /usr/share/fonts/truetype/liberation*/*.ttf; do
    [ -f "$font" ] || continue
    [ -f "$fonts/$(basename "$font")" ] || cp "$font" "$fonts/"
  done
  [ -f "$WINEPREFIX/.sandrel-faces" ] && return 0
  reg="$WINEPREFIX/sandrel-faces.reg"
  {
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
    for pair in "${_wine_faces[@]}"; do printf '"%s"="%s"\r\n' "${pair%%=*}" "${pair#*=}"; done
    printf '\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n'
    for pair in "${_wine_faces[@]}"; do printf '"%s"="%s"\r\n' "${pair%%=*}" "${pair#*=}"; done
  } >"$reg"
  # regedit's exit code does not tell an import from a failure: its log does.
  "$WINE64" regedit /S "$(winepath_of "$reg")" >>"$log" 2>&1 </dev/null || true
  touch "$WINEPREFIX/.sandrel-faces"
}

# winepath_of PATH: the Windows name of a file of this machine (drive Z: is the root).
winepath_of() { echo "Z:${1//\//\\}"; }

wine_start() {  # build-folder
  local build=$1
  export WINEPREFIX="$build/wineprefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  _wine_prefix=$WINEPREFIX
  mkdir -p "$build/logs"
  # Xvfb takes a free display number itself (its lock file decides, so that runs started at the same
  # time never share one) and writes it to the file once it takes connections.
  local number_file="$build/logs/xvfb.display" n=""
  rm -f "$number_file"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >"$build/logs/xvfb.log" 2>&1 &
  _xvfb_pid=$!
  for _ in $(seq 1 300); do
    [ "$(wc -l <"$number_file" 2>/dev/null || echo 0)" -ge 1 ] && n=$(head -1 "$number_file") && break
    kill -0 "$_xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$n" ]; then
    echo "wine_start: Xvfb did not start (log: $build/logs/xvfb.log)" >&2
    kill "$_xvfb_pid" 2>/dev/null || true
    _xvfb_pid=""
    return 1
  fi
  export DISPLAY=":$n"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating Wine prefix $WINEPREFIX"
    "$WINE64" wineboot -i >"$build/logs/wineboot.log" 2>&1 || true
    "$WINESERVER" -w
    "$WINE64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      >>"$build/logs/wineboot.log" 2>&1 || true
    "$WINESERVER" -w
  fi
  wine_gdi_renderer "$build/logs/wineboot.log"
  "$WINESERVER" -p >"$build/logs/wineserver.log" 2>&1 </dev/null &
  # Start Wine's own services now, with their output in a file: started by the first test instead,
  # they would inherit the test's output pipe and keep CTest waiting for it to close.
  "$WINE64" wineboot >"$build/logs/wine-services.log" 2>&1 </dev/null || true
  wine_fonts "$build/logs/wine-services.log"
}

# DirectDraw through Wine's GDI renderer: with its OpenGL renderer the window of a DirectDraw clipper
# gets a GL drawable over its client area, which on Xvfb left the control's whole window grey (the page
# and the movie); the control and the player show their movies through DirectDraw first. Set once per
# prefix (older prefixes too).
wine_gdi_renderer() {  # log
  grep -qs '"renderer"="gdi"' "$WINEPREFIX/user.reg" && return 0
  "$WINE64" reg add 'HKCU\Software\Wine\Direct3D' /v renderer /t REG_SZ /d gdi /f >>"$1" 2>&1 || true
  "$WINESERVER" -w
}

wine_stop() {
  if [ -n "$_wine_prefix" ]; then
    WINEPREFIX=$_wine_prefix "$WINESERVER" -k >/dev/null 2>&1 || true
    _wine_prefix=""
  fi
  if [ -n "$_xvfb_pid" ]; then
    kill "$_xvfb_pid" 2>/dev/null || true
    wait "$_xvfb_pid" 2>/dev/null || true
    _xvfb_pid=""
  fi
}

# --- Running the built programs (play.sh, control.sh, package.sh) ---

# run_options NAME USAGE FLAGS ARGS...: the command line of play.sh and control.sh: -h or --help
# prints the script's header comment, --seconds N, --shot FILE.png, the flags named in FLAGS (such as
# "--http", each setting run_flag_<name without dashes> to 1) and one existing file. Sets run_seconds
# (empty when not given), run_shot (empty when not given), run_file (its full path). A wrong line
# prints USAGE and exits with 2, a missing file exits with 1.
run_options() {
  local name=$1 usage=$2 flags=$3
  shift 3
  run_seconds="" run_shot="" run_file=""
  while [ $# -gt 0 ]; do
    case "$1" in
      -h | --help)
        sed -n '2,/^set -euo pipefail/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
        exit 0
        ;;
      --seconds | --shot)
        if [ $# -lt 2 ]; then
          echo "$usage" >&2
          exit 2
        fi
        if [ "$1" = --seconds ]; then run_seconds=$2; else run_shot=$2; fi
        shift 2
        ;;
      -*)
        case " $flags " in
          *" $1 "*) printf -v "run_flag_${1#--}" 1 ;;
          *)
            echo "$usage" >&2
            exit 2
            ;;
        esac
        shift
        ;;
      *)
        if [ -n "$run_file" ]; then
          echo "$usage" >&2
          exit 2
        fi
        run_file=$1
        shift
        ;;
    esac
  done
  if [ -z "$run_file" ]; then
    echo "$usage" >&2
    exit 2
  fi
  case "$run_seconds" in *[!0-9]*)
    echo "$name: --seconds needs a whole number, not '$run_seconds'" >&2
    exit 2
    ;;
  esac
  if [ ! -f "$run_file" ]; then
    echo "$name: $run_file: no such file" >&2
    exit 1
  fi
  run_file=$(cd "$(dirname "$run_file")" && pwd)/$(basename "$run_file")
}

# sandrel_build ROOT FILE TARGET...: the Windows build folder that holds FILE (a path inside it, such as
# player/sandrel.exe): $SANDREL_BUILD when set, else the first of build/win64 (./test.sh's) and
# build/demo-win64 (./demo.sh's) that has it. When none has it, the targets are built into the first
# of them that is configured, else into a new build/win64 (output in BUILD/run-build.log). Prints the
# folder; fails when the build fails.
sandrel_build() {
  local root=$1 file=$2 build="" folder
  shift 2
  local folders=("$root/build/win64" "$root/build/demo-win64")
  [ -z "${SANDREL_BUILD:-}" ] || folders=("$SANDREL_BUILD")
  for folder in "${folders[@]}"; do
    if [ -f "$folder/$file" ]; then
      echo "$folder"
      return 0
    fi
  done
  for folder in "${folders[@]}"; do
    if [ -f "$folder/CMakeCache.txt" ]; then
      build=$folder
      break
    fi
  done
  build=${build:-${folders[0]}}
  mkdir -p "$build"
  echo "building $* in $build (log: $build/run-build.log)" >&2
  if ! (cd "$root" && { [ -f "$build/CMakeCache.txt" ] || cmake --preset win64 -B "$build"; } &&
    cmake --build "$build" --target "$@" -j 3) >"$build/run-build.log" 2>&1; then
    tail -20 "$build/run-build.log" >&2
    echo "the build failed (log: $build/run-build.log)" >&2
    return 1
  fi
  echo "$build"
}

# wine_session BUILD LOG: the Wine environment for running one program: on the user's display when
# there is a usable one (the prefix is $WINEPREFIX or BUILD's own, created when missing), else a
# private Xvfb screen and BUILD's prefix (wine_start; wine_stop ends it). Either way the prefix has the
# fonts of wine_fonts. Sets _wine_display to "user" or "xvfb".
wine_session() {
  local build=$1 log=$2
  if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
    _wine_display=user
    local own=${WINEPREFIX:-}
    export WINEPREFIX=${WINEPREFIX:-$build/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      echo "creating the Wine prefix $WINEPREFIX" >&2
      "$WINE64" wineboot -i >>"$log" 2>&1 </dev/null || true
      "$WINESERVER" -w
    fi
    # A prefix of the user's own keeps its renderer; the build's gets the one the tests use.
    [ -n "$own" ] || wine_gdi_renderer "$log"
    wine_fonts "$log"
  else
    _wine_display=xvfb
    if [ -n "${WINEPREFIX:-}" ]; then
      echo "without a display the prefix is the build folder's; WINEPREFIX is not used" >&2
    fi
    wine_start "$build" >/dev/null
  fi
}

# error_box_shown: true while a program of this system shows its error box ("Sandrel - Fehler") or
# the script error dialog ("Fehler N im Quillet:").
error_box_shown() {
  [ -n "$(xdotool search --onlyvisible --name '^(Sandrel - Fehler|Fehler [0-9]+ im Quillet:)$' 2>/dev/null || true)" ]
}

# window_shot WID FILE: the window's pixels (the whole screen when it has no place) into FILE.png.
window_shot() {
  local wid=$1 file=$2 screen
  screen=$(mktemp --suffix=.png)
  import -window root "$screen"
  if [ -n "$wid" ] && eval "$(xdotool getwindowgeometry --shell "$wid" 2>/dev/null)" && [ -n "${WIDTH:-}" ]; then
    convert "$screen" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$file"
  else
    cp "$screen" "$file"
  fi
  rm -f "$screen"
}
