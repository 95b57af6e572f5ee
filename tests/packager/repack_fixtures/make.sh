#!/bin/sh
# Makes the two small programs the re-packer tests read, with Debian's MinGW-w64 toolchain: a 32-bit
# and a 64-bit program with a "PRESENTATION" resource, RCDATA 201 and string tables in two languages,
# stripped, with a relocation section behind the resources.
#   usage: make.sh      (in this folder; writes tiny-i686.exe and tiny-x86_64.exe)
set -e
cd "$(dirname "$0")"
for target in i686 x86_64; do
  entry=start
  [ $target = i686 ] && entry=_start
  $target-w64-mingw32-windres tiny.rc -O coff -o /tmp/tiny-$target.res
  $target-w64-mingw32-gcc -nostdlib -e $entry -s -Wl,--dynamicbase -Wl,--no-insert-timestamp -o tiny-$target.exe tiny.c /tmp/tiny-$target.res
  rm -f /tmp/tiny-$target.res
done
