#!/usr/bin/env bash
# Processor use of the live window against a bare SDL2 program that shows a
# 320 x 200 picture at 70 Hz (build/bare_sdl), one after the other on an Xvfb
# of the benchmark's own (1024 x 768, no window manager): each one's share of
# a core over SECONDS (default 30) from its window's appearance, all its
# threads counted (the show's sound mixing too, on SDL's dummy audio), and
# the ratio of the two. The machine may be shared: the load average is given.
#   bench/live_cpu.sh [BUILD_DIR] [SECONDS] [--against OTHER_BUILD_DIR]
set -euo pipefail
builds=()
seconds=30
while [[ $# -gt 0 ]]; do
  case $1 in
    --against) [[ $# -ge 2 ]] || { echo "live_cpu.sh: --against needs a build folder" >&2; exit 2; }
               builds[1]=$2; shift ;;
    -*) echo "live_cpu.sh: unknown option $1" >&2; exit 2 ;;
    *) if [[ -z ${builds[0]:-} ]]; then builds[0]=$1; else seconds=$1; fi ;;
  esac
  shift
done
[[ -n ${builds[0]:-} ]] || builds[0]=build
[[ $seconds =~ ^[0-9]+$ && $seconds -gt 0 ]] ||
  { echo "live_cpu.sh: SECONDS must be a whole number above 0" >&2; exit 2; }
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "live_cpu.sh: $tool is not installed" >&2; exit 1; }
done
for i in "${!builds[@]}"; do
  dir=${builds[$i]}
  [[ -x $dir/QUOX.EXE ]] || { echo "live_cpu.sh: no QUOX.EXE in $dir (build first)" >&2; exit 1; }
  builds[$i]=$(cd "$dir" && pwd)
done
bare=${builds[0]}/bare_sdl
[[ -x $bare ]] || { echo "live_cpu.sh: no bare_sdl in ${builds[0]} (build first)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/live-cpu-XXXXXX")
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "live_cpu.sh: $*" >&2; exit 1; }
waitFor() {  # seconds, command...: retries the command every 0.1 s
  local tries=$(($1 * 10)); shift
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || return 1
    sleep 0.1
  done
}

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
waitFor 10 test -s "$work/display" || fail "Xvfb did not start"
read -r display <"$work/display"
export DISPLAY=:$display
waitFor 10 xdotool getdisplaygeometry || fail "Xvfb did not start on :$display"
unset ULTRASND BLASTER PULSE_SERVER
export SDL_AUDIODRIVER=dummy

ticks=$(getconf CLK_TCK)
cpuTicks() {  # pid -> user + system ticks of all its threads
  local stat
  stat=$(<"/proc/$1/stat") || return 1
  stat=${stat##*) }
  read -r -a fields <<<"$stat"
  echo $((fields[11] + fields[12]))
}
# Runs the command in the background in the work folder until its window
# (titled $1) shows, then measures it for $seconds; sets share to its share
# of a core in per cent.
measure() {
  local title=$1; shift
  (cd "$work" && exec "$@") </dev/null >"$work/out.log" 2>&1 &
  local pid=$!
  pids+=($pid)
  waitFor 60 xdotool search --onlyvisible --name "^$title\$" || fail "no window from $* (see $work/out.log)"
  sleep 1
  local before after
  before=$(cpuTicks $pid) || fail "$* ended early: $(cat "$work/out.log")"
  local start=$(date +%s%N)
  sleep "$seconds"
  after=$(cpuTicks $pid) || fail "$* ended early: $(cat "$work/out.log")"
  local end=$(date +%s%N)
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  share=$(awk -v t=$((after - before)) -v hz="$ticks" -v ns=$((end - start)) \
    'BEGIN { printf "%.1f", 100 * t / hz / (ns / 1e9) }')
}

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
measure bare "$bare" $((seconds + 5))
bareShare=$share
echo "bare SDL2, 320x200 at 70 Hz:  $bareShare % of a core"
for dir in "${builds[@]}"; do
  measure QUOX env ULTRASND=1 "$dir/QUOX.EXE"
  ratio=$(awk -v a="$share" -v b="$bareShare" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  echo "live show ($dir): $share % of a core, ${ratio}x the bare program"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
