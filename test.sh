#!/usr/bin/env bash
# Builds every preset and runs every test: native (ASan/UBSan), fuzz-corpus replay (libFuzzer),
# the 32-bit Windows product build, and the 64-bit Windows tests under Wine on a private Xvfb display.
# Idempotent; installs what it needs on a fresh Debian machine.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
jobs=$(nproc)

bash scripts/setup-deps.sh

# Each stage's title with the time the run has taken so far, so that a slow stage shows in the log.
stage() { printf '\n==== %s ==== (%dm%02ds)\n' "$*" $((SECONDS / 60)) $((SECONDS % 60)); }
failed=()
total_passed=0
total_failed=0
# Adds a ctest log's counts to the totals; a run without its summary line counts as a failed stage.
count_ctest() {  # preset log
  local preset=$1 log=$2 line
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
  if [ -n "$line" ]; then
    local nfail ntotal
    nfail=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
    ntotal=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/')
    total_passed=$((total_passed + ntotal - nfail))
    total_failed=$((total_failed + nfail))
  else
    failed+=("$preset (no tests ran)")
  fi
}
run_ctest() {  # preset [further ctest options]
  local preset=$1
  shift
  local log="build/$preset/ctest.log"
  mkdir -p "build/$preset"
  if ! ctest --preset "$preset" -j "$jobs" --timeout 900 "$@" 2>&1 | tee "$log"; then failed+=("$preset"); fi
  count_ctest "$preset" "$log"
}

stage "layers: includes and links point down the layers"
python3 tools/check_layers.py || failed+=("layers")

stage "native: configure and build (GCC, ASan+UBSan)"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
stage "native: tests"
run_ctest native

stage "win64: configure and build"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"

# The shipped 32-bit build comes before the tests under Wine: one of them re-packs its programs.
stage "win32: build the shipped 32-bit binaries"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs" --target shipped

# The tests under Wine spend most of their time waiting for windows, pixels and processes, so the fuzz
# build and replay run beside them instead of after them. Their output goes to a log, shown when they end.
stage "win64: tests under Wine start (in the background, beside the fuzz stage)"
source scripts/wine-env.sh
wine_start "$root/build/win64"
win64_log="$root/build/win64/ctest.log"
# A test that fails is run once more at once, and a test that fails twice fails the stage: on a machine
# loaded four times over, a few end-to-end checks still lose a race (an animation's frame between two
# screenshots, a window slow to show), and the second run tells such a miss from a fault.
ctest --preset win64 -j "$jobs" --timeout 900 --repeat until-pass:2 >"$win64_log" 2>&1 &
win64_tests=$!
trap 'kill "$win64_tests" 2>/dev/null || true; wine_stop' EXIT

stage "fuzz: configure and build (clang, libFuzzer)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzzers
stage "fuzz: replay every target over its seed corpus"
run_ctest fuzz

stage "win64: tests under Wine (waiting for them to end)"
win64_status=0
wait "$win64_tests" || win64_status=$?
cat "$win64_log"
[ "$win64_status" -eq 0 ] || failed+=("win64")
count_ctest win64 "$win64_log"
wine_stop
trap - EXIT

stage "summary"
if [ ${#failed[@]} -ne 0 ]; then
  echo "FAILED stages: ${failed[*]}"
  echo "ctest: $total_passed passed, $total_failed failed"
  exit 1
fi
echo "stages passed: layers, native, fuzz replay, win32 build, win64 under Wine"
echo "ctest: $total_passed passed, $total_failed failed"
