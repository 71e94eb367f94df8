#!/bin/sh
# Splits a packed program (IMAGE + resource block, as pack_exe writes it) into
# the image, whose base cell is now filled in, and the block.
#   split-exe.sh PACKED IMAGE_SIZE_OF IMAGE_OUT BLOCK_OUT
# IMAGE_SIZE_OF is the unpacked image, whose size is the image's part.
set -eu
size=$(stat -c %s "$2")
head -c "$size" "$1" >"$3.part"
tail -c +"$((size + 1))" "$1" >"$4.part"
mv "$3.part" "$3"
mv "$4.part" "$4"
