# Sourced by test.sh and demo.sh: a private Wine prefix per build folder, Xvfb on a free display and a
# persistent wineserver, all started with their output sent to files and stopped exactly at the end.
WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
_xvfb_pid=""
_wine_prefix=""

wine_start() {  # build-folder
  local build=$1
  export WINEPREFIX="$build/wineprefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  _wine_prefix=$WINEPREFIX
  mkdir -p "$build/logs"
  # A free display number: neither a lock file nor a socket exists for it.
  local n=90
  while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$build/logs/xvfb.log" 2>&1 &
  _xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "creating Wine prefix $WINEPREFIX"
    "$WINE64" wineboot -i >"$build/logs/wineboot.log" 2>&1 || true
    "$WINESERVER" -w
    "$WINE64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      >>"$build/logs/wineboot.log" 2>&1 || true
    "$WINESERVER" -w
  fi
  "$WINESERVER" -p >"$build/logs/wineserver.log" 2>&1 </dev/null &
  # Start Wine's own services now, with their output in a file: started by the first test instead,
  # they would inherit the test's output pipe and keep CTest waiting for it to close.
  "$WINE64" wineboot >"$build/logs/wine-services.log" 2>&1 </dev/null || true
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
