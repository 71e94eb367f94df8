#!/usr/bin/env bash
# Picture against sound of the live program or of the page in a browser,
# black-box: the time a word flash turns the window white minus the time its
# drum hit is heard, over the word flashes of the show, on a sound server of
# its own.
#   bench/av_sync.sh [SETUP|all] [BUILD_DIR]
# SETUP is the server and how the show reaches it:
#   pulseaudio        a PulseAudio server with a null sink (the default)
#   pipewire          PipeWire with WirePlumber and pipewire-pulse, and a null
#                     sink made through it; the show plays to PipeWire itself
#   pipewire-quantum  the same with the graph's quantum forced to 2048 frames
#   pipewire-pulse    PipeWire, the show through pipewire-pulse (its PipeWire
#                     socket out of reach, as in a sandbox)
#   sdl-pulse         PulseAudio, with SDL_AUDIODRIVER=pulseaudio
#   sdl-pulse-on-pipewire  PipeWire, with SDL_AUDIODRIVER=pulseaudio
#   sdl-alsa          PulseAudio, with SDL_AUDIODRIVER=alsa: the show's ALSA
#                     output, through ALSA's PulseAudio plugin
#   chromium          PulseAudio, the page (build-web/site, or AV_SYNC_SITE)
#   firefox           in the browser, headed and full screen on the Xvfb,
#                     served on 127.0.0.1; a key pressed through xdotool
#                     starts it
# all: each of them, pulseaudio and sdl-pulse also with PULSE_LATENCY_MSEC=60
# and =150, pipewire with =60, one after the other. PULSE_LATENCY_MSEC, when
# set, is given to the show alone.
#
# It runs its own Xvfb (AV_SYNC_DISPLAY=N picks the display number; otherwise
# Xvfb picks a free one) and its servers in their own XDG_RUNTIME_DIR. One
# ffmpeg process records a 64x32 patch of the window at 1,000 frames a second
# and the sink's monitor, both stamped with the wall clock (-copyts). The
# rows the flashes fall on come from a headless capture's timeline; the sound
# time of each row is found by matching the recording against the song
# (bench/av_sync_analyze). The recording's own bias is measured first with
# av_sync_probe, which turns a window white as its click is heard (when
# PulseAudio says so; on PipeWire, once the click has come in on the monitor,
# which the probe records itself with the graph's clock, less how late that
# was), and is subtracted. AV_SYNC_KEEP=1 keeps the work directory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
setup=${1:-pulseaudio}
build=$(cd "${2:-$here/../build}" && pwd)

if [ "$setup" = all ]; then
  runs=("pulseaudio:" "pulseaudio:60" "pulseaudio:150" "pipewire:" "pipewire:60" "pipewire-quantum:"
        "pipewire-pulse:" "sdl-pulse:" "sdl-pulse:60" "sdl-pulse:150" "sdl-pulse-on-pipewire:" "sdl-alsa:"
        "chromium:" "firefox:")
  declare -A results
  for run in "${runs[@]}"; do
    name=${run%%:*} latency=${run#*:}
    label="$name${latency:+, PULSE_LATENCY_MSEC=$latency}"
    echo "== $label"
    if out=$(env ${latency:+PULSE_LATENCY_MSEC=$latency} "$0" "$name" "$build" 2>&1); then
      echo "$out"
      results[$label]=$(echo "$out" | sed -n 's/^picture minus sound over .*: //p')
    else
      echo "$out"
      results[$label]="failed"
    fi
  done
  echo "== summary"
  for run in "${runs[@]}"; do
    name=${run%%:*} latency=${run#*:}
    label="$name${latency:+, PULSE_LATENCY_MSEC=$latency}"
    printf '%-40s %s\n' "$label" "${results[$label]}"
  done
  exit 0
fi
showEnv=() browser=""
case "$setup" in
  pulseaudio) server=pulseaudio ;;
  pipewire | pipewire-quantum) server=pipewire ;;
  pipewire-pulse) server=pipewire showEnv=(PIPEWIRE_REMOTE=av-sync-none) ;;
  sdl-pulse) server=pulseaudio showEnv=(SDL_AUDIODRIVER=pulseaudio) ;;
  sdl-pulse-on-pipewire) server=pipewire showEnv=(SDL_AUDIODRIVER=pulseaudio) ;;
  sdl-alsa) server=pulseaudio showEnv=(SDL_AUDIODRIVER=alsa) ;;
  chromium) server=pulseaudio browser=chromium ;;
  firefox) server=pulseaudio browser=firefox-esr ;;
  *)
    echo "usage: $0 [pulseaudio|pipewire|pipewire-quantum|pipewire-pulse|sdl-pulse|sdl-pulse-on-pipewire|sdl-alsa|chromium|firefox|all] [BUILD_DIR]" >&2
    exit 2
    ;;
esac
tools=(Xvfb ffmpeg ffprobe xdotool pactl "$server")
[ "$server" = pipewire ] && tools+=(wireplumber pipewire-pulse dbus-daemon pw-metadata)
[ -n "$browser" ] && tools+=(node "$browser")
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "av_sync: $tool is not installed" >&2; exit 1; }
done
for program in QUOX.EXE quox-capture av_sync_probe av_sync_analyze; do
  [ -x "$build/$program" ] || { echo "av_sync: $build/$program is missing (build first)" >&2; exit 1; }
done
site=""
if [ -n "$browser" ]; then
  site=$(cd "${AV_SYNC_SITE:-$here/../build-web/site}" 2>/dev/null && pwd) && [ -s "$site/quox.wasm" ] ||
    { echo "av_sync: no page in ${AV_SYNC_SITE:-$here/../build-web/site} (./quox.sh web first)" >&2; exit 1; }
fi

showLatency=${PULSE_LATENCY_MSEC:-}
unset PULSE_LATENCY_MSEC PULSE_SERVER PULSE_SINK SDL_AUDIODRIVER DBUS_SESSION_BUS_ADDRESS PIPEWIRE_REMOTE \
  PIPEWIRE_LATENCY PIPEWIRE_RUNTIME_DIR
work=$(mktemp -d "${TMPDIR:-/tmp}/avsync-XXXXXX")
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do wait "${pids[i]}" 2>/dev/null || true; done
  if [ "${AV_SYNC_KEEP:-}" = 1 ]; then echo "work directory kept: $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "av_sync: $*" >&2; exit 1; }
waitFor() {  # seconds, command...: retries the command every 0.1 s
  local tries=$(($1 * 10)); shift
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ $tries -gt 0 ] || return 1
    sleep 0.1
  done
}

# The rows of the word flashes, from a headless capture: one every 4 rows
# from the scene's start until the position the next scene starts at (64 rows
# a pattern). The flash drawn as the scene starts, before its first wait for
# a beat, waits for the mode switch and is left out.
(cd "$work" && ULTRASND=1 "$build/quox-capture" --out capture --no-audio --until 100 >/dev/null)
position() {  # scene name -> "order row"
  sed -n "s/.*\"order\":\([0-9]*\),\"row\":\([0-9]*\),\"event\":\"scene\",\"name\":\"$1\".*/\1 \2/p" \
    "$work/capture/timeline.jsonl"
}
read -r firstOrder firstRow < <(position RunWordFlashScene) || fail "no word flashes in the capture"
read -r endOrder endRow < <(position RunBobsScene) || fail "no scene after the word flashes"
flashEnd=$(sed -n 's/^{"t":\([0-9.]*\),.*"name":"RunBobsScene".*/\1/p' "$work/capture/timeline.jsonl")
flashes=""
for ((p = firstOrder * 64 + firstRow + 4; p < endOrder * 64 + endRow; p += 4)); do
  flashes+="${flashes:+,}$((p / 64)):$((p % 64))"
done

# The display and the sound server, each of its own.
mkdir -p "$work/run" "$work/home"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run HOME=$work/home
if [ -n "${AV_SYNC_DISPLAY:-}" ]; then
  Xvfb ":$AV_SYNC_DISPLAY" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  display=$AV_SYNC_DISPLAY
else
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  waitFor 10 test -s "$work/display" || fail "Xvfb did not start"
  read -r display <"$work/display"
fi
export DISPLAY=:$display
waitFor 10 xdotool getdisplaygeometry || fail "Xvfb did not start on :$display"

sink=avsync
if [ "$server" = pulseaudio ]; then
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
    -L module-native-protocol-unix -L "module-null-sink sink_name=$sink" >"$work/server.log" 2>&1 &
  pids+=($!)
  waitFor 10 pactl info || fail "PulseAudio did not start (see $work/server.log)"
else
  dbus-daemon --session --address="unix:path=$XDG_RUNTIME_DIR/bus" --nofork --nopidfile \
    >"$work/dbus.log" 2>&1 &
  pids+=($!)
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
  waitFor 10 test -S "$XDG_RUNTIME_DIR/bus" || fail "dbus-daemon did not start"
  pipewire >"$work/server.log" 2>&1 &
  pids+=($!)
  waitFor 10 test -S "$XDG_RUNTIME_DIR/pipewire-0" || fail "PipeWire did not start"
  wireplumber >"$work/wireplumber.log" 2>&1 &
  pids+=($!)
  # pipewire-pulse gives up when pactl, polling for it, makes its folder first.
  mkdir -p -m 700 "$XDG_RUNTIME_DIR/pulse"
  pipewire-pulse >"$work/pipewire-pulse.log" 2>&1 &
  pids+=($!)
  waitFor 10 pactl info || fail "pipewire-pulse did not start"
  pactl load-module module-null-sink "sink_name=$sink" >/dev/null
  waitFor 10 pactl set-default-sink "$sink" || fail "no null sink on PipeWire"
  if [ "$setup" = pipewire-quantum ]; then
    pw-metadata -n settings 0 clock.force-quantum 2048 >/dev/null || fail "the quantum was not set"
  fi
fi
pactl info | sed -n 's/^Server Name: /server: /p'

# Records the patch (x, y) of 64 x 32 pixels and the monitor into $1.nut
# until stopped; then extracts what av_sync_analyze reads. On PipeWire the
# monitor is recorded by av_sync_probe beside ffmpeg, through PipeWire itself,
# each cycle stamped with the graph's clock: ffmpeg's PulseAudio input would
# take its stamps from pipewire-pulse's reports (and its short fragments would
# make the graph's quantum small for the show too).
startRecording() {  # prefix x y
  local audio=(-thread_queue_size 8192 -f pulse -sample_rate 44100 -channels 2 -fragment_size 352 -i "$sink.monitor")
  local map=(-map 1:a -c:a copy)
  if [ "$server" = pipewire ]; then
    audio=() map=()
    "$build/av_sync_probe" record "$sink" "$1" 2>"$1.recorder.log" &
    audioRecorder=$!
    pids+=($audioRecorder)
  fi
  ffmpeg -nostdin -hide_banner -loglevel error -y -copyts \
    -thread_queue_size 8192 -f x11grab -framerate 1000 -video_size 64x32 -i "$DISPLAY+$2,$3" \
    "${audio[@]}" -map 0:v "${map[@]}" -vf format=gray,scale=16:8:flags=area -c:v rawvideo -fps_mode passthrough \
    -f nut "$1.nut" >"$1.ffmpeg.log" 2>&1 &
  recorder=$!
  pids+=($recorder)
}
stopRecording() {  # prefix
  kill -INT "$recorder"
  wait "$recorder" || true
  [ -s "$1.nut" ] || fail "nothing recorded (see $1.ffmpeg.log)"
  ffprobe -v error -show_entries packet=stream_index,pts,size -of csv=p=0 "$1.nut" >"$1.packets"
  ffmpeg -v error -y -i "$1.nut" -map 0:v -f rawvideo -pix_fmt gray -fps_mode passthrough "$1.video"
  local time_base sample_rate channels videoBase
  eval "$(ffprobe -v error -select_streams v:0 -show_entries stream=time_base -of default=nw=1 "$1.nut")"
  videoBase=$time_base
  if [ "$server" = pipewire ]; then
    kill -INT "$audioRecorder"
    wait "$audioRecorder" || fail "the monitor was not recorded (see $1.recorder.log)"
    cat "$1.apackets" >>"$1.packets"
    echo "${videoBase#1/} 128 $(cat "$1.arate") 1 1000000" >"$1.form"
  else
    ffmpeg -v error -y -i "$1.nut" -map 0:a -f s16le -c:a pcm_s16le "$1.audio"
    eval "$(ffprobe -v error -select_streams a:0 -show_entries stream=time_base,sample_rate,channels \
      -of default=nw=1 "$1.nut")"
    echo "${videoBase#1/} 128 $sample_rate $channels ${time_base#1/}" >"$1.form"
  fi
  rm -f "$1.nut"
}

# The recording's bias.
startRecording "$work/probe" 100 100
sleep 2  # the grabber's first second or two are unsteady
monitor=()
[ "$server" = pipewire ] && monitor=("$sink")
"$build/av_sync_probe" 90 90 84 52 20 "${monitor[@]}" >"$work/probe.late" || fail "the probe failed"
sleep 0.3
stopRecording "$work/probe"
late=()
[ "$server" = pipewire ] && late=("$work/probe.late")
"$build/av_sync_analyze" probe "$work/probe" "${late[@]}" >"$work/probe.bias" || fail "no bias measured"
cat "$work/probe.bias"
bias=$(sed -n 's/^bias_ms //p' "$work/probe.bias")
[ -n "$bias" ] || fail "no bias measured"

# The show, from its start past the word flashes.
if [ -z "$browser" ]; then
  echo "show: ULTRASND=1${showLatency:+ PULSE_LATENCY_MSEC=$showLatency}${showEnv:+ ${showEnv[*]}}"
  (cd "$build" && exec env ULTRASND=1 ${showLatency:+PULSE_LATENCY_MSEC=$showLatency} "${showEnv[@]}" ./QUOX.EXE \
    </dev/null >"$work/show.out" 2>"$work/show.err") &
  show=$!
  pids+=($show)
  started=$(date +%s.%N)
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^QUOX$' | head -1) || fail "no show window"
  eval "$(xdotool getwindowgeometry --shell "$window")"
else
  # The page, served on 127.0.0.1 (tests/web/browsers.js), in the browser
  # full screen: the picture fills the display at 4:3.
  node -e 'require(process.argv[1]).serve(process.argv[2], (name) => console.log(name))
             .then((server) => console.log(server.url))' "$here/../tests/web/browsers.js" "$site" \
    >"$work/server.out" 2>&1 &
  pids+=($!)
  waitFor 10 grep -q '^http://' "$work/server.out" || fail "the page's server did not start (see $work/server.out)"
  url="$(grep -m1 '^http://' "$work/server.out")?card=gus"
  export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
  if [ "$browser" = chromium ]; then
    args=(--user-data-dir="$work/profile" --no-first-run --no-default-browser-check --password-store=basic
          --autoplay-policy=no-user-gesture-required --disable-background-networking --disable-component-update
          --disable-sync --kiosk --window-position=0,0 --window-size=1024,768)
    [ "$(id -u)" = 0 ] && args=(--no-sandbox "${args[@]}")
  else
    # The preferences the page's tests give Firefox (autoplay allowed, no first-run pages).
    mkdir -p "$work/profile"
    node -e 'const prefs = require(process.argv[1]).FIREFOX_PREFERENCES;
             for (const [name, value] of Object.entries(prefs))
               console.log(`user_pref(${JSON.stringify(name)}, ${JSON.stringify(value)});`);' \
      "$here/../tests/web/webdriver.js" >"$work/profile/user.js"
    args=(--no-remote --profile "$work/profile" --kiosk)
  fi
  echo "show: $browser $url"
  "$browser" "${args[@]}" "$url" >"$work/show.out" 2>"$work/show.err" &
  show=$!
  pids+=($show)
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^QUOX' | head -1) || fail "no page window"
  waitFor 30 grep -q '^/quox.res$' "$work/server.out" || fail "the page did not load (see $work/server.out)"
  sleep 2
  X=0 Y=0
  read -r WIDTH HEIGHT < <(xdotool getdisplaygeometry)
  # The pointer away from the patch; the key starts the show.
  xdotool mousemove "$((WIDTH - 1))" 0
fi
# A patch left of the word, in the picture's lower half (picture x 20, y 100).
startRecording "$work/show" $((X + WIDTH / 16)) $((Y + HEIGHT / 2))
if [ -n "$browser" ]; then
  sleep 1
  xdotool windowfocus --sync "$window" key space
  started=$(date +%s.%N)
fi
sleep "$(awk -v s="$started" -v e="$flashEnd" -v n="$(date +%s.%N)" -v b="${browser:+2}" \
  'BEGIN { d = s + e + 2 + b - n; print (d > 0 ? d : 0) }')"
stopRecording "$work/show"
# Who played the show's sound: its own output or SDL2's driver.
pactl list sink-inputs | sed -n 's/^[[:space:]]*\(application.name\|client.api\|media.name\) = /stream: \1 = /p' || true
kill -TERM "$show" 2>/dev/null || true
if [ -z "$browser" ] && [ -s "$work/show.err" ]; then sed 's/^/show: /' "$work/show.err" >&2; fi
"$build/av_sync_analyze" show "$work/show" "$build/generated/module2.gdm" "$flashes" "$bias"
