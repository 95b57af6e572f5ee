# Helpers shared by the demo's parts (sourced, not run: ./demo.sh runs only the *.sh beside lib/).

# demo_build LOG NAME TARGET...: builds the targets in $DEMO_BUILD, output into LOG; on failure shows
# the log's end and ends the part with the reason.
demo_build() {
  local log=$1 name=$2
  shift 2
  if ! cmake --build "${DEMO_BUILD:?DEMO_BUILD names the demo build folder}" --target "$@" -j "$(nproc)" \
    >"$log" 2>&1; then
    tail -30 "$log"
    echo "$name: the build failed (log: $log)" >&2
    exit 1
  fi
}

# wait_window TITLE [TRIES]: the id of the first visible window whose title matches the regular
# expression TITLE, asked every 0.2 s (150 times unless TRIES says otherwise); fails when none came.
wait_window() {
  local wid="" i
  for ((i = 0; i < ${2:-150}; i++)); do
    wid=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && { echo "$wid"; return 0; }
    sleep 0.2
  done
  return 1
}

# demo_alsa_home: a home folder (printed) whose ALSA configuration plays into the null device, for
# programs whose output the demo shows: without a sound card ALSA's default device fills it with
# "cannot find card '0'" lines.
demo_alsa_home() {
  local home=${DEMO_BUILD:?DEMO_BUILD names the demo build folder}/alsa-home
  mkdir -p "$home"
  printf 'pcm.!default {\n  type null\n}\nctl.!default {\n  type hw\n  card 0\n}\n' >"$home/.asoundrc"
  echo "$home"
}
