#!/usr/bin/env bash
# Speed of the capture, each figure the wall time of the whole process:
# - the whole show (about 165 s) with its audio against libopenmpt's own
#   render of song 2 (openmpt123 --render --samplerate 44100 --no-float, and
#   with --quiet), per second of audio: the median ratio of five pairs of runs;
# - virtual show time per second without frames, with PNG frames at the VGA's
#   70 Hz and at 30 (frames' time per second too), and as a video (1440 x 1080
#   at 70 frames a second, H.264 and lossless FFV1, ffmpeg encoding beside
#   the run, the muxing counted).
# With --against, every figure is taken for another build as well, run for
# run in turn with this one, and shown beside it.
#   bench/capture_speed.sh [BUILD_DIR] [--no-video] [--against OTHER_BUILD_DIR]
# A build folder needs quox-capture; the song is BUILD_DIR/generated/module2.gdm.
set -euo pipefail
builds=()
video=yes
while [[ $# -gt 0 ]]; do
  case $1 in
    --no-video) video=no ;;
    --against) [[ $# -ge 2 ]] || { echo "capture_speed.sh: --against needs a build folder" >&2; exit 2; }
               builds[1]=$2; shift ;;
    -*) echo "capture_speed.sh: unknown option $1" >&2; exit 2 ;;
    *) builds[0]=$1 ;;
  esac
  shift
done
[[ -n ${builds[0]:-} ]] || builds[0]=build
for i in "${!builds[@]}"; do
  dir=${builds[$i]}
  [[ -x $dir/quox-capture ]] || { echo "capture_speed.sh: no quox-capture in $dir" >&2; exit 2; }
  builds[$i]=$(cd "$dir" && pwd)
done
song=${builds[0]}/generated/module2.gdm
[[ -f $song ]] || { echo "capture_speed.sh: no song 2 at $song" >&2; exit 2; }
command -v openmpt123 >/dev/null || { echo "capture_speed.sh: openmpt123 is not installed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
python3 - "$work" "$song" "$video" "${builds[@]}" <<'PY'
import json, os, shutil, statistics, subprocess, sys, time

work, song, video, builds = sys.argv[1], sys.argv[2], sys.argv[3] == "yes", sys.argv[4:]
env = dict(os.environ, ULTRASND="1")
env.pop("BLASTER", None)
count = 0

def timed(command, **options):
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, **options)
    return time.perf_counter() - start

def wav_seconds(path):  # 16-bit stereo at 44.1 kHz: the size of its data chunk
    with open(path, "rb") as f:
        f.seek(12)
        while len(head := f.read(8)) == 8:
            size = int.from_bytes(head[4:], "little")
            if head[:4] == b"data":
                return size / (44100 * 4)
            f.seek(size + (size & 1), 1)
    raise SystemExit(f"capture_speed.sh: no audio data in {path}")

def capture(build, options):
    """One whole-process run: its wall time, show seconds, folder."""
    global count
    count += 1
    out = os.path.join(work, f"out-{count}")
    wall = timed([os.path.join(build, "quox-capture"), "--out", out] + options, env=env, cwd=work)
    with open(os.path.join(out, "stats.json")) as f:
        show = json.load(f)["show_seconds"]
    return wall, show, out

def openmpt(quiet):
    """libopenmpt's own render of song 2: wall time and seconds of audio."""
    copy = os.path.join(work, "song2.gdm")
    shutil.copyfile(song, copy)
    wall = timed(["openmpt123"] + (["--quiet"] if quiet else []) +
                 ["--render", "--samplerate", "44100", "--no-float", copy], cwd=work, stderr=subprocess.DEVNULL)
    seconds = wav_seconds(copy + ".wav")
    os.remove(copy + ".wav")
    return wall, seconds

names = ["build", "against"][:len(builds)]
print("builds: " + ", ".join(f"{n} {b}" for n, b in zip(names, builds)))

# The whole show with audio against openmpt123, pair by pair, the builds in
# turn; openmpt123 also with --quiet, which renders the same without drawing
# its progress line (about half its time, even into /dev/null).
renders = {"openmpt123": False, "openmpt123 --quiet": True}
pairs = {(b, r): [] for b in builds for r in renders}
for _ in range(5):
    for b in builds:
        wall, _, out = capture(b, [])
        audio = wav_seconds(os.path.join(out, "audio.wav"))
        shutil.rmtree(out)
        for r, quiet in renders.items():
            pairs[b, r].append((wall, audio) + openmpt(quiet))
print("\nwhole show with audio against openmpt123's render of song 2, per second of audio (median of 5 pairs)")
for r in renders:
    for n, b in zip(names, builds):
        runs = pairs[b, r]
        ratios = [(audio / wall) / (mpt_audio / mpt_wall) for wall, audio, mpt_wall, mpt_audio in runs]
        wall = statistics.median(w[0] for w in runs)
        mpt_wall = statistics.median(w[2] for w in runs)
        audio, mpt_audio = runs[0][1], runs[0][3]
        print(f"  {r:<19} {n:<8} ratio {statistics.median(ratios):5.2f}   capture {wall:6.3f} s for {audio:5.1f} s "
              f"of audio ({audio / wall:4.0f}x), openmpt123 {mpt_wall:6.3f} s for {mpt_audio:5.1f} s "
              f"({mpt_audio / mpt_wall:4.0f}x); ratios {' '.join(f'{x:.2f}' for x in ratios)}", flush=True)

rows = [("no frames, no audio", ["--no-audio"], 0),
        ("no frames, audio", [], 0),
        ("PNG frames at 30 per second", ["--fps", "30", "--no-audio"], 30),
        ("PNG frames at 70 per second", ["--fps", "70", "--no-audio"], 70)]
if video:
    rows += [("H.264 1440x1080 at 70 per second", ["--video", os.path.join(work, "show.mp4")], 0),
             ("FFV1 1440x1080 at 70 per second", ["--video", os.path.join(work, "show.mkv"), "--lossless"], 0)]
print("\nvirtual show time per second of wall time")
for label, options, fps in rows:
    for n, b in zip(names, builds):
        wall, show, out = capture(b, options)
        line = f"  {label:<34} {n:<8} show {show:7.2f} s  wall {wall:7.3f} s  ratio {show / wall:7.1f}"
        if fps:
            frames = len(os.listdir(os.path.join(out, "frames")))
            line += f"   {frames} frames, {frames / fps:6.1f} s of frames: {frames / fps / wall:6.1f}x"
        for name in ("show.mp4", "show.mkv"):
            path = os.path.join(work, name)
            if name in " ".join(options) and os.path.exists(path):
                line += f"   {os.path.getsize(path) / 1e6:5.0f} MB"
                os.remove(path)
        shutil.rmtree(out)
        print(line, flush=True)
PY
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
