#!/bin/sh
# A Windows icon file holding PNG images as they are (Windows Vista on reads
# them): an ICONDIR header, one entry a picture, then the pictures.
#   make-ico.sh OUT.ico PNG...
set -eu
out=$1; shift

# Little-endian bytes of a number: le VALUE BYTES.
le() {
  value=$1 n=$2
  while [ "$n" -gt 0 ]; do
    printf "\\$(printf %03o $((value & 255)))"
    value=$((value >> 8)); n=$((n - 1))
  done
}
# A PNG's width or height (its IHDR, big-endian at bytes 16 and 20).
png_side() { od -An -tu1 -j "$2" -N4 "$1" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}'; }

{
  le 0 2; le 1 2; le $# 2
  offset=$((6 + 16 * $#))
  for png in "$@"; do
    w=$(png_side "$png" 16) h=$(png_side "$png" 20) size=$(wc -c <"$png")
    # 256 is written as 0.
    le $((w & 255)) 1; le $((h & 255)) 1; le 0 1; le 0 1; le 1 2; le 32 2
    le "$size" 4; le "$offset" 4
    offset=$((offset + size))
  done
  cat "$@"
} >"$out.part"
mv "$out.part" "$out"
