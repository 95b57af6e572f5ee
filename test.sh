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
run_ctest() {  # preset [further ctest options]
  local preset=$1
  shift
  local log="build/$preset/ctest.log"
  mkdir -p "build/$preset"
  if ! ctest --preset "$preset" -j "$jobs" --timeout 900 "$@" 2>&1 | tee "$log"; then failed+=("$preset"); fi
  local line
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

stage "layers: includes and links point down the layers"
python3 tools/check_layers.py || failed+=("layers")

stage "native: configure and build (GCC, ASan+UBSan)"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
stage "native: tests"
run_ctest native

stage "fuzz: configure and build (clang, libFuzzer)"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzzers
stage "fuzz: replay every target over its seed corpus"
run_ctest fuzz

stage "win32: build the shipped 32-bit binaries"
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs" --target shipped

stage "win64: configure and build"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"
stage "win64: tests under Wine"
source scripts/wine-env.sh
wine_start "$root/build/win64"
trap wine_stop EXIT
# The Windows tests share one X screen and one wineserver; under a loaded machine a test now and then
# loses a race with its neighbours (a window over the pixels it reads, a process that does not start).
# A test that fails is run once more at once; a test that fails twice fails the stage.
run_ctest win64 --repeat until-pass:2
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
