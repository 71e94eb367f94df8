#!/usr/bin/env bash
# Builds the libraries of the Windows build from Debian's source packages, once:
# SDL2, libopenmpt (no optional libraries), libpng (on the mingw-w64 zlib of
# libz-mingw-w64-dev) and glibc's long double sine and cosine (libglibc-trig:
# mingw-w64's own give other last bits than the glibc the Linux build runs on,
# and the show's numbers must be the same bits), all static, compiled with
# mingw-w64 (the posix thread model) and installed into DIR/prefix.
#   tools/windows/build-libraries.sh DIR
# A finished build leaves DIR/prefix/quox-libraries.txt and is not built again.
# It is also kept in QUOX_CACHE (default ~/.cache/quox; empty: none), under a
# key of this script, the compiler's version and the packages', so that
# another checkout on the same machine copies it instead of building it again.
set -euo pipefail

dir=$(realpath -m "$1")
prefix=$dir/prefix
stamp=$prefix/quox-libraries.txt
[ -f "$stamp" ] && exit 0

host=x86_64-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib STRIP=$host-strip
export RC=$host-windres WINDRES=$host-windres
# Only the prefix's own packages, never the host's.
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
jobs=${QUOX_JOBS:-6}

# The cache's key: what the libraries are built from and with.
cache_root=${QUOX_CACHE-${XDG_CACHE_HOME:-$HOME/.cache}/quox}
cache=""
if [ -n "$cache_root" ]; then
  key=$( { cat "$0"; $CXX --version 2>/dev/null | head -n 1
           dpkg-query -W -f='${Package} ${Version}\n' libsdl2-dev libopenmpt-dev libpng-dev \
             libz-mingw-w64-dev libc6-dev 2>/dev/null; } | sha256sum | cut -c1-16)
  cache=$cache_root/windows-prefix-$key
  if [ -f "$cache/quox-libraries.txt" ]; then
    mkdir -p "$dir"
    rm -rf "$prefix"
    cp -a "$cache" "$prefix"
    # pkg-config's files name the folder they were built for.
    sed -i "s#^prefix=.*#prefix=$prefix#" "$prefix"/lib/pkgconfig/*.pc
    echo "Windows libraries copied from $cache"
    exit 0
  fi
fi
src=$dir/src
. "$(dirname "$0")/../source-packages.sh"
need_deb_src
mkdir -p "$prefix"

# Configures and builds one autotools package out of its source folder.
build_autotools() {  # build_autotools NAME SOURCE CONFIGURE-OPTION...
  local name=$1 source=$2; shift 2
  local log=$dir/$name.log
  rm -rf "${dir:?}/$name"
  mkdir -p "$dir/$name"
  (
    cd "$dir/$name"
    "$source/configure" --host=$host --prefix="$prefix" --disable-shared --enable-static "$@"
    make -j "$jobs"
    make install
  ) >"$log" 2>&1 || { tail -n 30 "$log" >&2; exit 1; }
}

# --- SDL2 --------------------------------------------------------------------
sdl_src=$(fetch_source libsdl2 'libsdl2-*')
echo "Building SDL2 for Windows from $(basename "$sdl_src")"
build_autotools sdl2 "$sdl_src" CFLAGS="-O2"

# --- libopenmpt ----------------------------------------------------------------
mpt_src=$(fetch_source libopenmpt 'libopenmpt-*')
echo "Building libopenmpt for Windows from $(basename "$mpt_src")"
build_autotools openmpt "$mpt_src" --disable-openmpt123 --disable-examples --disable-tests \
  --disable-doxygen-doc --without-zlib --without-mpg123 --without-ogg --without-vorbis \
  --without-vorbisfile --without-pulseaudio --without-portaudio --without-portaudiocpp \
  --without-sndfile --without-flac CXXFLAGS="-O2" CFLAGS="-O2"

# --- libpng ------------------------------------------------------------------
# zlib is mingw-w64's own (libz-mingw-w64-dev), copied into the prefix so that
# the prefix alone has what links.
cp /usr/$host/include/zlib.h /usr/$host/include/zconf.h "$prefix/include/"
cp /usr/$host/lib/libz.a "$prefix/lib/"
sed "s|^prefix=.*|prefix=$prefix|" /usr/$host/lib/pkgconfig/zlib.pc >"$prefix/lib/pkgconfig/zlib.pc"
png_src=$(fetch_source libpng1.6 'libpng1.6-*')
echo "Building libpng for Windows from $(basename "$png_src")"
build_autotools png "$png_src" CFLAGS="-O2" CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib"

# --- glibc's sinl, cosl and sincosl -------------------------------------------
# Compiled alone from glibc's source, through the few definitions of glibc's
# own build that they need (tools/windows/glibc/), as __wrap_sinl and so on:
# the program is linked with --wrap for each (cmake/windows.cmake), so that
# every call of them goes to glibc's, not mingw-w64's.
glibc_src=$(fetch_source glibc 'glibc-*')
echo "Building glibc's long double sine and cosine for Windows from $(basename "$glibc_src")"
rm -rf "${dir:?}/glibc-trig"
mkdir -p "$dir/glibc-trig"
shim=$(cd "$(dirname "$0")" && pwd)/glibc
for file in ldbl-96/s_sinl.c ldbl-96/s_cosl.c ldbl-96/s_sincosl.c ldbl-96/k_sinl.c ldbl-96/k_cosl.c \
            ldbl-96/e_rem_pio2l.c ldbl-96/t_sincosl.c dbl-64/k_rem_pio2.c; do
  $CC -O2 -ffp-contract=off -fno-builtin -I"$shim" -D__sinl=__wrap_sinl -D__cosl=__wrap_cosl \
    -D__sincosl=__wrap_sincosl \
    -c "$glibc_src/sysdeps/ieee754/$file" -o "$dir/glibc-trig/$(basename "$file" .c).o" ||
    { echo "cannot compile glibc's $file" >&2; exit 1; }
done
rm -f "$prefix/lib/libglibc-trig.a"
$AR rcs "$prefix/lib/libglibc-trig.a" "$dir"/glibc-trig/*.o

{
  echo "glibc's sinl, cosl and sincosl from $(basename "$glibc_src")"
  echo "SDL2 from $(basename "$sdl_src")"
  echo "libopenmpt from $(basename "$mpt_src")"
  echo "libpng from $(basename "$png_src")"
  $CXX --version | head -n 1
} >"$stamp"
echo "Windows libraries ready in $prefix"
if [ -n "$cache" ] && mkdir -p "$cache_root" 2>/dev/null; then
  rm -rf "$cache.part" && cp -a "$prefix" "$cache.part" && mv "$cache.part" "$cache" ||
    echo "(not kept in $cache_root)" >&2
fi
