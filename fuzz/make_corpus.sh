#!/usr/bin/env bash
# Writes the seed corpus of the block, driver and song fuzz targets from the
# build's generated items (the script target's seeds are the surface-script
# tests' scripts):
#   fuzz/make_corpus.sh [BUILD_DIR]    (default: build, from the top of the tree)
# block/: the resource block as QUOX.EXE carries it; driver/: each driver
# item up to the end of its entry table (the loader reads no further);
# song/: the two modules.
set -euo pipefail
generated=$(realpath "${1:-build}")/generated
cd "$(dirname "$0")"
for item in module1.gdm module2.gdm gus.drv sb1x.drv sb2x.drv sbpro.drv sb16.drv; do
  [ -s "$generated/$item" ] || { echo "make_corpus: $generated/$item missing: build first" >&2; exit 1; }
done
rm -rf corpus/block corpus/driver corpus/song
mkdir -p corpus/block corpus/driver corpus/song
(cd "$generated" && cat module1.gdm module2.gdm gus.drv sb1x.drv sb2x.drv sbpro.drv sb16.drv) > corpus/block/block
for driver in gus sb1x sb2x sbpro sb16; do
  head -c 444 "$generated/$driver.drv" > "corpus/driver/$driver"
done
cp "$generated/module1.gdm" corpus/song/module1
cp "$generated/module2.gdm" corpus/song/module2
