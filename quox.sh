#!/usr/bin/env bash
# Set-up, build, run and test QUOX on Debian 12.
#   ./quox.sh run    install what is missing, build, run the show
#   ./quox.sh test   install what is missing, build (also with sanitizers), run the tests
#   ./quox.sh build  install what is missing, build
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake pkg-config libsdl2-dev libopenmpt-dev libpng-dev libfreetype-dev
          fonts-pc libgtest-dev libbenchmark-dev libxmp-dev xvfb xauth xdotool imagemagick ffmpeg sox tmux)

install_missing() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}

build() {  # build DIR [cmake options...]
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}

case "${1:-run}" in
  build)
    install_missing
    build build
    ;;
  run)
    install_missing
    build build
    cd build
    if [ -z "${ULTRASND:-}" ] && [ -z "${BLASTER:-}" ]; then export ULTRASND=1; fi
    exec ./QUOX.EXE
    ;;
  test)
    install_missing
    build build
    (cd build && ctest --output-on-failure)
    build build-asan -DQUOX_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
    (cd build-asan && ctest --output-on-failure)
    ;;
  *)
    echo "usage: $0 run|test|build" >&2
    exit 2
    ;;
esac
