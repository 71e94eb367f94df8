#!/usr/bin/env bash
# Set-up, build, run and test QUOX on Debian 12.
#   ./quox.sh run [OPTION...]  install what is missing, build, run the show (with QUOX.EXE's options)
#   ./quox.sh test [STAGE]     install what is missing, build and run the tests of one stage: native,
#                              asan (the sanitizer build), web (the page and the node capture), fuzz or
#                              windows (QUOX.EXE for Windows under Wine); without STAGE all five, in that
#                              order
#   ./quox.sh build            install what is missing, build
#   ./quox.sh package          install what is missing, build a Debian package into build-package/
#   ./quox.sh web              install what is missing, build the page into build-web/site/
#   ./quox.sh serve [PORT]     build the page and serve it on http://127.0.0.1:8070/ (or PORT)
#   ./quox.sh windows          install what is missing, build QUOX.EXE for Windows and its zip into build-win/
#   ./quox.sh fuzz [SECONDS]   install what is missing, build the fuzz targets (clang) into build-fuzz/,
#                              run each for SECONDS (default 60)
# QUOX_JOBS sets the number of build jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")"

# What building and running the show needs.
PACKAGES=(build-essential cmake pkg-config libsdl2-dev libopenmpt-dev libpulse-dev libpipewire-0.3-dev libasound2-dev libpng-dev libfreetype-dev
          libavformat-dev
          fonts-pc)
# The tests and benchmarks, and the tools they drive.
TEST_PACKAGES=(libgtest-dev libbenchmark-dev libxmp-dev xvfb xauth xdotool imagemagick ffmpeg sox tmux openmpt123
               desktop-file-utils appstream groff-base x11-utils openbox
               pulseaudio pulseaudio-utils libasound2-plugins pipewire pipewire-pulse wireplumber dbus-daemon)
# The browser build: Debian's emscripten, the source packages of SDL2 and
# libopenmpt (dpkg-dev unpacks them, autotools-dev has a config.sub that knows
# wasm32), node for the capture, python3 to serve. The page's test runs it in
# Chromium, Firefox (Marionette) and WebKitGTK's MiniBrowser (WebKitWebDriver,
# on Xvfb), each playing into a PulseAudio server of its own.
WEB_PACKAGES=(emscripten nodejs dpkg-dev autotools-dev python3)
WEB_TEST_PACKAGES=(chromium firefox-esr webkit2gtk-driver libwebkit2gtk-4.1-0 gstreamer1.0-plugins-base
                   gstreamer1.0-plugins-good xvfb pulseaudio)
# The fuzz targets: Debian's clang and its libFuzzer.
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)
# The Windows build: mingw-w64 (its posix thread model has std::thread), its
# zlib, and the source packages of SDL2, libopenmpt, libpng and glibc (dpkg-dev
# unpacks them). Its tests run it under Wine, with the live tests' tools.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64 libz-mingw-w64-dev dpkg-dev)
WINDOWS_TEST_PACKAGES=(wine wine64 nodejs xvfb xdotool imagemagick x11-utils pulseaudio pulseaudio-utils tmux)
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

# Configures quietly: cmake's output is shown when it fails or warns.
configure() {  # configure COMMAND...
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  if [ $status -ne 0 ] || grep -qE 'CMake (Warning|Error)|[Nn]ot found|Could NOT find' "$log"; then
    cat "$log" >&2
  fi
  rm -f "$log"
  return $status
}

build() {  # build DIR [--target TARGET...] [cmake options...]
  local dir=$1; shift
  local targets=()
  if [ "${1:-}" = --target ]; then
    shift
    while [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; do targets+=(--target "$1"); shift; done
  fi
  configure cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j "${QUOX_JOBS:-$(nproc)}" "${targets[@]}"
}

# The page in build-web/site/ and the capture for node in build-web/. SDL2 and
# libopenmpt are built once into build-web/prefix/; the font table, songs,
# driver items and pack_exe come from the native build.
web_build() {
  build build --target pack_exe songs drivers quox_platform quox_exe icons
  QUOX_JOBS=${QUOX_JOBS:-$(nproc)} tools/web/build-libraries.sh build-web
  export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
  configure emcmake cmake -S . -B build-web/cmake -DCMAKE_BUILD_TYPE=Release -DQUOX_WEB_PREFIX="$PWD/build-web/prefix" \
    -DQUOX_NATIVE_BUILD="$PWD/build"
  cmake --build build-web/cmake -j "${QUOX_JOBS:-$(nproc)}"
}

# QUOX.EXE for Windows and its zip in build-win/: the libraries are built once
# from Debian's source packages into build-win/prefix/; the font table, songs,
# driver items, icons and pack_exe come from the native build, whose capture
# the Windows one is tested against.
windows_build() {
  build build --target quox_exe pack_exe songs drivers icons
  QUOX_JOBS=${QUOX_JOBS:-$(nproc)} tools/windows/build-libraries.sh build-win
  configure cmake -S . -B build-win/cmake -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/windows-toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DQUOX_WINDOWS_PREFIX="$PWD/build-win/prefix" -DQUOX_NATIVE_BUILD="$PWD/build"
  cmake --build build-win/cmake -j "${QUOX_JOBS:-$(nproc)}"
}

# The Windows capture under Wine against the native one, and QUOX.EXE live
# under Wine: its window, sound and console.
run_windows_tests() {
  local status=0
  node tests/windows/parity_test.js build build-win || status=1
  node tests/windows/live_test.js build-win || status=1
  return $status
}

# The suites whose tests start programs, X or sound servers. ctest runs each
# of their tests on its own; the shuffled pass, which looks for a test that
# leaves state behind for the next one in the same process, leaves them out.
PROGRAM_SUITES=PulseServer:CaptureErrorsTest:CaptureTest:CaptureVideoTest:SameBytesTest
PROGRAM_SUITES+=:ClosingTerminal:Interrupt:LiveHelper:NoDisplay:Terminal:WindowClose:Xvfb:OpenShowFile
PROGRAM_SUITES+=:Install:LiveProgram:Program:LiveShow:LiveEngine:LiveEngineHelper:RenderSong:ScriptTest

# ctest runs every test on its own, in parallel; then each test program runs
# its in-process tests whole, in a shuffled order, with one seed per run,
# printed (QUOX_TEST_SEED=N repeats an order).
run_tests() {  # run_tests DIR
  local dir=$1 seed=${QUOX_TEST_SEED:-$((RANDOM % 99999 + 1))} status=0 program filter
  (cd "$dir" && ctest --output-on-failure -j "${QUOX_JOBS:-$(nproc)}") || status=1
  filter="-${PROGRAM_SUITES//:/.*:}.*"
  echo "In-process tests of each program in shuffled order: seed $seed"
  for program in $(find "$dir" -maxdepth 1 -type f -executable -name 'test_*' | sort); do
    if ! (cd "$dir" && "./${program##*/}" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1 \
            --gtest_filter="$filter"); then
      echo "FAILED: ${program##*/} --gtest_shuffle --gtest_random_seed=$seed --gtest_filter='$filter'"
      status=1
    fi
  done
  return $status
}

# The page in Chromium, and the node capture against the native one.
run_web_tests() {
  local status=0
  node tests/web/page_test.js build-web/site || status=1
  node tests/web/page_card_test.js build-web/site || status=1
  node tests/web/sound_timing_test.js || status=1
  node tests/web/parity_test.js build build-web || status=1
  return $status
}

# Builds the fuzz targets of fuzz/ and runs each for SECONDS on a copy of its
# seed corpus, all at once; a crash, a leak, an input that takes over 2 s or a
# use of over 512 MB fails the run (the input is kept in build-fuzz/artifacts/).
# Says each target's executions and coverage.
run_fuzz() {  # run_fuzz SECONDS
  local seconds=$1 status=0 target name logs=build-fuzz/logs
  [[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || { echo "fuzz: SECONDS must be a whole number above 0" >&2; return 2; }
  build build-fuzz -DQUOX_FUZZ=ON -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  rm -rf build-fuzz/work "$logs"
  mkdir -p build-fuzz/artifacts "$logs"
  local names=() seeds
  for target in fuzz/*_fuzz.cpp; do names+=("$(basename "$target" _fuzz.cpp)"); done
  for name in "${names[@]}"; do
    mkdir -p "build-fuzz/work/$name"
    seeds=()
    [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
    "build-fuzz/${name}_fuzz" -max_total_time="$seconds" -timeout=2 -rss_limit_mb=512 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/artifacts/$name-" "build-fuzz/work/$name" "${seeds[@]}" \
      > "$logs/$name.txt" 2>&1 &
  done
  for name in "${names[@]}"; do
    wait -n || status=1
  done
  for name in "${names[@]}"; do
    local done_line runs
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$logs/$name.txt" | tail -1 || true)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.txt")
    if [ -n "$done_line" ]; then
      echo "fuzz $name: ${runs:-?} executions in $seconds s, $(echo "$done_line" | grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' )"
    else
      echo "fuzz $name: FAILED, see $logs/$name.txt and build-fuzz/artifacts/:"
      grep -E 'ERROR|SUMMARY|broken promise|Test unit written' "$logs/$name.txt" | head -5
      status=1
    fi
  done
  return $status
}

usage() {
  echo "usage: $0 run [OPTION...]|test [native|asan|web|fuzz|windows]|build|package|web|serve [PORT]|fuzz [SECONDS]|windows" >&2
  exit 2
}

# Nothing after a command that takes no argument; a given argument is not empty.
no_more() {  # no_more COMMAND ARG...
  local command=$1; shift
  [ $# -eq 0 ] || { echo "$0 $command: unexpected argument '$1'" >&2; usage; }
}

[ $# -eq 0 ] || [ -n "$1" ] || usage
case "${1:-run}" in
  build)
    no_more "$@"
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
    shift; no_more package "$@"
    install_missing "${PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
    build build-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
    (cd build-package && rm -f ./*.deb && cpack -G DEB)
    ;;
  test)
    stage=${2-all}
    [ $# -le 2 ] || { shift 2; no_more test "$@"; }
    case "$stage" in
      native|asan|web|fuzz|windows|all) ;;
      *) echo "$0 test: STAGE is native, asan, web, fuzz or windows, not '$stage'" >&2; exit 2 ;;
    esac
    install_missing "${PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    status=0
    if [ "$stage" = native ] || [ "$stage" = all ]; then
      build build
      run_tests build || status=1
    fi
    if [ "$stage" = asan ] || [ "$stage" = all ]; then
      build build-asan -DQUOX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
      run_tests build-asan || status=1
    fi
    if [ "$stage" = web ] || [ "$stage" = all ]; then
      install_missing "${WEB_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}"
      web_build
      run_web_tests || status=1
    fi
    if [ "$stage" = fuzz ] || [ "$stage" = all ]; then
      install_missing "${FUZZ_PACKAGES[@]}"
      run_fuzz 20 || status=1
    fi
    if [ "$stage" = windows ] || [ "$stage" = all ]; then
      install_missing "${WINDOWS_PACKAGES[@]}" "${WINDOWS_TEST_PACKAGES[@]}"
      windows_build
      run_windows_tests || status=1
    fi
    [ $status -eq 0 ] && echo "quox.sh test $stage: every stage passed" || echo "quox.sh test $stage: FAILED (see above)"
    exit $status
    ;;
  fuzz)
    seconds=${2-60}
    [ $# -le 2 ] || { shift 2; no_more fuzz "$@"; }
    [[ "$seconds" =~ ^[0-9]+$ ]] && [ "$seconds" -gt 0 ] || { echo "$0 fuzz: SECONDS must be a whole number above 0, not '$seconds'" >&2; exit 2; }
    install_missing "${PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
    run_fuzz "$seconds"
    ;;
  web)
    shift; no_more web "$@"
    install_missing "${PACKAGES[@]}" "${WEB_PACKAGES[@]}"
    web_build
    echo "The page is in build-web/site/; ./quox.sh serve serves it."
    ;;
  serve)
    port=${2-8070}
    [ $# -le 2 ] || { shift 2; no_more serve "$@"; }
    if ! [[ "$port" =~ ^[0-9]+$ ]] || [ "${#port}" -gt 5 ] || [ "$port" -lt 1 ] || [ "$port" -gt 65535 ]; then
      echo "$0 serve: PORT must be a whole number from 1 to 65535, not '$port'" >&2; exit 2
    fi
    install_missing "${PACKAGES[@]}" "${WEB_PACKAGES[@]}"
    # The port is tried before the build, so that a port in use fails at once.
    python3 -c 'import socket, sys
s = socket.socket()
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError as e:
    sys.exit(f"serve: cannot listen on 127.0.0.1:{sys.argv[1]}: {e.strerror}")' "$port"
    web_build
    echo "QUOX: http://127.0.0.1:$port/"
    exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build-web/site
    ;;
  windows)
    shift; no_more windows "$@"
    install_missing "${PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
    windows_build
    echo "QUOX.EXE for Windows is in build-win/, with quox-capture.exe and build-win/quox-*-windows-x64.zip."
    ;;
  *)
    usage
    ;;
esac
