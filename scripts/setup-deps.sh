#!/usr/bin/env bash
# Installs exactly the Debian packages the build and the tests need; skipped when all are present.
set -euo pipefail
packages=(
  # toolchain and test frameworks
  cmake ninja-build ccache g++ clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools
  # Windows tests
  wine64 xvfb xauth xdotool imagemagick
  # reference tools that make and check fixtures
  ffmpeg lame twolame mpg123 mjpegtools libjpeg-turbo-progs libjpeg62-turbo-dev python3 python3-numpy
  # test signals of the sound mixer
  sox
  python3-mutagen python3-pefile python3-fonttools fonts-dejavu-core fonts-liberation libfreetype-dev
  libpixman-1-dev libagg-dev pkg-config locales pandoc unrtf libreoffice-writer-nogui
  python3-opencv python3-skimage
  # the mail tests' SMTP server
  python3-aiosmtpd
  # Pillow writes the CMYK JPEGs of the picture tests; libtiff's tiffcp, gifsicle and netpbm the LZW
  # TIFFs, optimised GIFs and TGAs
  python3-pil libtiff-tools gifsicle netpbm
  # reference libraries of the benchmarks
  liblua5.4-dev lua5.4 libmpeg2-4-dev libyuv-dev libcairo2-dev
  llvm-14  # llvm-readobj: the resource census of ferrow.dll
  # LibreOffice's drawing filters write the metafiles of the clip element's tests (skipped without)
  libreoffice-draw-nogui
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then missing+=("$p"); fi
done
# The number-formatting tests run once under a German locale (decimal comma).
need_locale() { ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; }
if [ ${#missing[@]} -eq 0 ]; then
  if need_locale; then localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || true; fi
  exit 0
fi
echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
# Another install (an unattended upgrade, a second checkout's set-up) may hold the package lock: wait for
# it, saying so, rather than fail with apt's own lock error.
lock_wait=1800  # seconds; a large install by someone else can take many minutes
lock_held() {
  command -v fuser >/dev/null 2>&1 || return 1
  $SUDO fuser /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock >/dev/null 2>&1
}
if lock_held; then
  echo "waiting for another package install to finish (it holds the package lock; up to $((lock_wait / 60)) minutes) ..."
fi
apt_opts=(-o "DPkg::Lock::Timeout=$lock_wait")
$SUDO apt-get "${apt_opts[@]}" update -qq
$SUDO apt-get "${apt_opts[@]}" install -y -qq "${missing[@]}" >/dev/null
if need_locale; then localedef -i de_DE -f UTF-8 de_DE.UTF-8 2>/dev/null || true; fi
