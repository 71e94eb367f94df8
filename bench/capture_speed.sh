#!/usr/bin/env bash
# Speed of the capture: virtual show time per second of wall time for the
# whole show (about 165 s): without frames, with PNG frames at the VGA's 70 Hz
# and at 30, and as a video (1440 x 1080 at 70 frames a second, H.264 and
# lossless FFV1, ffmpeg encoding beside the run). The wall time counts the
# whole run, the video's muxing included.
#   bench/capture_speed.sh [BUILD_DIR] [--no-video]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
video=yes
[[ "${2:-}" == --no-video ]] && video=no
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
print(f"{sys.argv[1]:<34} show {s['show_seconds']:7.2f} s  wall {s['wall_seconds']:7.3f} s  ratio {s['speed_ratio']:8.1f}")
PY
  rm -rf "$out"
}
run "no frames, no audio file" --no-audio
run "no frames, audio"
run "PNG frames at 30 per second" --fps 30 --no-audio
run "PNG frames at 70 per second" --fps 70 --no-audio
if [[ $video == yes ]]; then
  run "H.264 1440x1080 at 70 per second" --video "$work/show.mp4"
  echo "  $(du -m "$work/show.mp4" | cut -f1) MB"
  rm -f "$work/show.mp4"
  run "FFV1 1440x1080 at 70 per second" --video "$work/show.mkv" --lossless
  echo "  $(du -m "$work/show.mkv" | cut -f1) MB"
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
