#!/usr/bin/env bash
# Speed of the capture: virtual show time per second of wall time for the
# whole show, without frames and with PNG frames at the VGA's 70 Hz and at 30.
#   bench/capture_speed.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
run() {  # label, options...
  local label=$1; shift
  local out="$work/out-$RANDOM"
  ULTRASND=1 "$build/quox-capture" --out "$out" "$@" >/dev/null
  python3 - "$label" "$out/stats.json" <<'PY'
import json, sys
s = json.load(open(sys.argv[2]))
print(f"{sys.argv[1]:<28} show {s['show_seconds']:7.2f} s  wall {s['wall_seconds']:7.3f} s  ratio {s['speed_ratio']:8.1f}")
PY
  rm -rf "$out"
}
run "no frames, no audio file" --no-audio
run "no frames, audio" 
run "PNG frames at 30 per second" --fps 30 --no-audio
run "PNG frames at 70 per second" --fps 70 --no-audio
