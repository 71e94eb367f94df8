#!/usr/bin/env bash
# Set-up, build, run and test QUOX on Debian 12.
#   ./quox.sh run [OPTION...]  install what is missing, build, run the show (with QUOX.EXE's options)
#   ./quox.sh test             install what is missing, build (also with sanitizers), run the tests
#   ./quox.sh build            install what is missing, build
#   ./quox.sh package          install what is missing, build a Debian package into build-package/
#   ./quox.sh web              install what is missing, build the page into build-web/site/
#   ./quox.sh serve [PORT]     build the page and serve it on http://127.0.0.1:8070/ (or PORT)
# QUOX_JOBS sets the number of build jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")"

# What building and running the show needs.
PACKAGES=(build-essential cmake pkg-config libsdl2-dev libopenmpt-dev libpng-dev libfreetype-dev fonts-pc)
# The tests and benchmarks, and the tools they drive.
TEST_PACKAGES=(libgtest-dev libbenchmark-dev libxmp-dev xvfb xauth xdotool imagemagick ffmpeg sox tmux
               desktop-file-utils appstream groff-base x11-utils openbox)
# The browser build: Debian's emscripten, the source packages of SDL2 and
# libopenmpt (dpkg-dev unpacks them, autotools-dev has a config.sub that knows
# wasm32), node for the capture, python3 to serve; chromium for its test.
WEB_PACKAGES=(emscripten nodejs dpkg-dev autotools-dev python3)
WEB_TEST_PACKAGES=(chromium)
# CPack's Debian packages: dpkg-shlibdeps finds the dependencies, file the programs.
PACKAGE_PACKAGES=(dpkg-dev file)

install_missing() {  # install_missing PACKAGE...
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

build() {  # build DIR [--target TARGET...] [cmake options...]
  local dir=$1; shift
  local targets=()
  if [ "${1:-}" = --target ]; then
    shift
    while [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; do targets+=(--target "$1"); shift; done
  fi
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "${QUOX_JOBS:-$(nproc)}" "${targets[@]}"
}

# The page in build-web/site/ and the capture for node in build-web/. SDL2 and
# libopenmpt are built once into build-web/prefix/; the font table, songs,
# driver items and pack_exe come from the native build.
web_build() {
  build build --target pack_exe songs drivers quox_platform
  QUOX_JOBS=${QUOX_JOBS:-$(nproc)} tools/web/build-libraries.sh build-web
  export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
  emcmake cmake -S . -B build-web/cmake -DCMAKE_BUILD_TYPE=Release -DQUOX_WEB_PREFIX="$PWD/build-web/prefix" \
    -DQUOX_NATIVE_BUILD="$PWD/build" >/dev/null
  cmake --build build-web/cmake -j "${QUOX_JOBS:-$(nproc)}"
}

# ctest runs every test on its own, in parallel; then each test program runs
# whole, its tests in a shuffled order, with one seed per run, printed
# (QUOX_TEST_SEED=N repeats an order).
run_tests() {  # run_tests DIR
  local dir=$1 seed=${QUOX_TEST_SEED:-$((RANDOM % 99999 + 1))} status=0 program
  (cd "$dir" && ctest --output-on-failure -j "${QUOX_JOBS:-$(nproc)}") || status=1
  echo "Test programs in shuffled order: seed $seed"
  for program in $(find "$dir" -maxdepth 1 -type f -executable -name 'test_*' | sort); do
    if ! (cd "$dir" && "./${program##*/}" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1); then
      echo "FAILED: ${program##*/} --gtest_shuffle --gtest_random_seed=$seed"
      status=1
    fi
  done
  return $status
}

case "${1:-run}" in
  build)
    install_missing "${PACKAGES[@]}"
    build build
    ;;
  run)
    install_missing "${PACKAGES[@]}"
    build build
    cd build
    shift || true
    if [ -z "${ULTRASND:-}" ] && [ -z "${BLASTER:-}" ]; then export ULTRASND=1; fi
    exec ./QUOX.EXE "$@"
    ;;
  package)
    install_missing "${PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
    build build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    (cd build-package && rm -f ./*.deb && cpack -G DEB)
    ;;
  test)
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    build build
    run_tests build
    build build-asan -DQUOX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    run_tests build-asan
    install_missing "${WEB_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}"
    web_build
    node tests/web/page_test.js build-web/site
    ;;
  web)
    install_missing "${PACKAGES[@]}" "${WEB_PACKAGES[@]}"
    web_build
    echo "The page is in build-web/site/; ./quox.sh serve serves it."
    ;;
  serve)
    install_missing "${PACKAGES[@]}" "${WEB_PACKAGES[@]}"
    port=${2:-8070}
    case "$port" in
      ''|*[!0-9]*) echo "usage: $0 serve [PORT]" >&2; exit 2 ;;
    esac
    web_build
    echo "QUOX: http://127.0.0.1:$port/"
    exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web/site
    ;;
  *)
    echo "usage: $0 run [OPTION...]|test|build|package|web|serve [PORT]" >&2
    exit 2
    ;;
esac
