#!/usr/bin/env bash
# Builds the libraries of the browser build from Debian's source packages, once:
# SDL2 (static, no threads) and libopenmpt (static, no optional libraries),
# compiled with Debian's emscripten and installed into DIR/prefix.
#   tools/web/build-libraries.sh DIR
# A finished build leaves DIR/prefix/quox-libraries.txt and is not built again.
# It is also kept in QUOX_CACHE (default ~/.cache/quox; empty: none), under a
# key of this script, emscripten's version and the packages', so that another
# checkout on the same machine copies it instead of building it again.
set -euo pipefail

dir=$(realpath -m "$1")
prefix=$dir/prefix
stamp=$prefix/quox-libraries.txt
[ -f "$stamp" ] && exit 0

# emcc runs its tools with node; a node from outside Debian does not see
# Debian's node modules without this.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
jobs=${QUOX_JOBS:-6}
# The cache's key: what the libraries are built from and with.
cache_root=${QUOX_CACHE-${XDG_CACHE_HOME:-$HOME/.cache}/quox}
cache=""
if [ -n "$cache_root" ]; then
  key=$( { cat "$0"; emcc --version 2>/dev/null | head -n 1
           dpkg-query -W -f='${Package} ${Version}\n' libsdl2-dev libopenmpt-dev 2>/dev/null; } |
         sha256sum | cut -c1-16)
  cache=$cache_root/web-prefix-$key
  if [ -f "$cache/quox-libraries.txt" ]; then
    mkdir -p "$dir"
    rm -rf "$prefix"
    cp -a "$cache" "$prefix"
    echo "Browser libraries copied from $cache"
    exit 0
  fi
fi

src=$dir/src
. "$(dirname "$0")/../source-packages.sh"
need_deb_src

# --- SDL2 --------------------------------------------------------------------
sdl_src=$(fetch_source libsdl2 'libsdl2-*')
echo "Building SDL2 for the browser from $(basename "$sdl_src")"
emcmake cmake -S "$sdl_src" -B "$dir/sdl2" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
  -DSDL_THREADS=OFF -DSDL_PTHREADS=OFF >"$dir/sdl2.log" 2>&1 ||
  { tail -n 30 "$dir/sdl2.log" >&2; exit 1; }
cmake --build "$dir/sdl2" -j "$jobs" >>"$dir/sdl2.log" 2>&1 || { tail -n 30 "$dir/sdl2.log" >&2; exit 1; }
cmake --install "$dir/sdl2" >>"$dir/sdl2.log" 2>&1 || { tail -n 30 "$dir/sdl2.log" >&2; exit 1; }

# --- libopenmpt ----------------------------------------------------------------
mpt_src=$(fetch_source libopenmpt 'libopenmpt-*')
echo "Building libopenmpt for the browser from $(basename "$mpt_src")"
rm -rf "$dir/openmpt"
cp -a "$mpt_src" "$dir/openmpt"
# Its config.sub and config.guess predate wasm32.
for f in config.sub config.guess; do
  find "$dir/openmpt" -name "$f" -exec cp /usr/share/misc/$f {} \;
done
(
  cd "$dir/openmpt"
  emconfigure ./configure --host=wasm32-unknown-emscripten --prefix="$prefix" \
    --disable-shared --enable-static --disable-openmpt123 --disable-examples --disable-tests \
    --disable-doxygen-doc --without-zlib --without-mpg123 --without-ogg --without-vorbis \
    --without-vorbisfile --without-pulseaudio --without-portaudio --without-portaudiocpp \
    --without-sndfile --without-flac CXXFLAGS="-O2 -fexceptions" CFLAGS="-O2" LDFLAGS="-fexceptions"
  emmake make -j "$jobs"
  emmake make install
) >"$dir/openmpt.log" 2>&1 || { tail -n 30 "$dir/openmpt.log" >&2; exit 1; }

{
  echo "SDL2 from $(basename "$sdl_src")"
  echo "libopenmpt from $(basename "$mpt_src")"
  emcc --version | head -n 1
} >"$stamp"
echo "Browser libraries ready in $prefix"
if [ -n "$cache" ] && mkdir -p "$cache_root" 2>/dev/null; then
  rm -rf "$cache.part" && cp -a "$prefix" "$cache.part" && mv "$cache.part" "$cache" ||
    echo "(not kept in $cache_root)" >&2
fi
