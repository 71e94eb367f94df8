#include "program/capture/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "program/card.h"
#include "program/capture/frames.h"
#include "program/capture/video.h"

namespace {

bool ParseReal(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(value);
}

bool ParseWhole(const std::string& text, int low, int high, int& value) {
  double real = 0;
  if (!ParseReal(text, real) || real < low || real > high || real != std::floor(real)) return false;
  value = static_cast<int>(real);
  return true;
}

// "WxH", both even, from 16 to 7680.
bool ParseSize(const std::string& text, int& width, int& height) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  int w = 0, h = 0;
  if (!ParseWhole(text.substr(0, x), 16, 7680, w) || !ParseWhole(text.substr(x + 1), 16, 7680, h)) return false;
  if (w % 2 || h % 2) return false;
  width = w;
  height = h;
  return true;
}

void PrintHelp() {
  std::printf(
      "usage: quox-capture [OPTION]...\n"
      "Runs the QUOX show headless on its virtual clock, many times faster than real time,\n"
      "and writes what it shows and plays. The same options give the same bytes.\n"
      "\n"
      "Options:\n"
      "  --out DIR            where the files go (default: capture), created if missing\n"
      "  --card NAME          the sound card, as if chosen in the environment and at the\n"
      "                       prompt: %s\n"
      "  --keys T=KEY,...     keys pressed at T virtual seconds: esc, enter, space, one\n"
      "                       character, f1..f12, up, down, left, right\n"
      "  --clock HH:MM:SS.hh  the time of day at program start (default: 12:00:00.00)\n"
      "  --until T            stop after T virtual seconds (default: the show's end, or\n"
      "                       900 s with status 1)\n"
      "  --no-audio           do not write audio.wav\n"
      "  --frame-digests      write DIR/frames.sha256: the SHA-256 of each 70 Hz frame's\n"
      "                       picture (size, palette, pixels), one line a frame\n",
      CardNames);
  if (FramesAvailable) std::fputs(
      "  --fps N              also write the picture on show N times a second (0 to 1000)\n"
      "                       as DIR/frames/000000.png on, indexed PNG\n", stdout);
  std::fputs(
      "  --hold SECONDS       after the show's end, keep taking frames of the closing\n"
      "                       screen for this long, in silence (default: 5)\n", stdout);
  if (VideoAvailable) std::fputs(
      "  --video FILE         also encode picture and sound with ffmpeg; FILE.mp4 or\n"
      "                       FILE.mkv chooses the container (a device such as /dev/null\n"
      "                       gets Matroska). H.264 tagged BT.709 limited range, AAC\n"
      "  --video-size WxH     the video's frame, even sizes (default: 1440x1080); the\n"
      "                       picture fills its largest 4:3 area, black bars around it,\n"
      "                       its pixels scaled nearest-neighbour\n"
      "  --video-fps N        video frames a second, 1 to 1000 (default: 70, the VGA's\n"
      "                       rate: every picture once); each frame shows the picture on\n"
      "                       show at its time\n", stdout);
#ifndef _WIN32
  if (VideoAvailable) std::fputs(
      "  --lossless           RGB FFV1 video and FLAC sound, in .mkv only; each new\n"
      "                       picture is encoded once and repeated while it stays\n", stdout);
#endif
  if (!FramesAvailable || !VideoAvailable)
    std::fputs("  (this build writes no PNG frames and no video: --fps and --video are refused)\n", stdout);
  std::fputs(
      "  -h, --help           this text\n"
      "\n"
      "Environment:\n"
      "  ULTRASND, BLASTER    the sound card, read as the show reads them (--card sets them)\n"
      "  PATH                 where ffmpeg is found, for --video\n"
      "The show opens QUOX.EXE in the current folder, or this program's own image.\n"
      "\n"
      "Files in DIR:\n"
      "  timeline.jsonl  one event a line (scenes, songs, snapshots, pages, keys, the end),\n"
      "                  each with its virtual time and song position\n"
      "  audio.wav       16-bit stereo PCM at 44.1 kHz, in step with the timeline\n"
      "  samples.bin     the sample grid the credits show (4000 x 9 bytes)\n"
      "  console.txt     the text of the starting and closing screens\n"
      "  stats.json      each scene's length and pace, and the run's speed\n"
      "  frames/         with --fps\n"
      "  frames.sha256   with --frame-digests\n"
      "\n"
      "On a terminal, one line on stderr shows the progress.\n"
      "\n"
      "Exit status:\n"
      "  0  the show ended (or --until was reached)\n"
      "  1  a file could not be written whole, ffmpeg failed, the program file is\n"
      "     damaged, or the show did not end within 900 s\n"
      "  2  a wrong option\n"
      "Otherwise the status is the show's.\n",
      stdout);
}

}  // namespace

void CaptureUsageError(const std::string& message) {
  std::fprintf(stderr, "quox-capture: %s\n", message.c_str());
  std::exit(2);
}

CaptureOptions ParseCaptureOptions(int argc, char** argv) {
  CaptureOptions options;
  bool videoOption = false;  // an option that needs --video
  std::string videoOptionName;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) CaptureUsageError("option " + arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--out") {
      options.outDir = value();
      if (options.outDir.empty()) CaptureUsageError("--out needs a directory");
    } else if (arg == "--keys") {
      std::string error;
      if (!ParseKeyList(value(), options.keys, error)) CaptureUsageError("--keys: " + error);
    } else if (arg == "--clock") {
      const std::string text = value();
      if (!ParseClock(text, options.startHundredths))
        CaptureUsageError("--clock wants HH:MM:SS.hh, not '" + text + "'");
    } else if (arg == "--fps") {
      if (!FramesAvailable) CaptureUsageError("--fps: this build writes no frames (it has no PNG library)");
      const std::string text = value();
      if (!ParseWhole(text, 0, 1000, options.fps))
        CaptureUsageError("--fps wants a whole number from 0 to 1000, not '" + text + "'");
    } else if (arg == "--until") {
      const std::string text = value();
      if (!ParseReal(text, options.until) || options.until < 0)
        CaptureUsageError("--until wants a number of seconds, not '" + text + "'");
    } else if (arg == "--hold") {
      const std::string text = value();
      if (!ParseReal(text, options.hold) || options.hold < 0 || options.hold > 3600)
        CaptureUsageError("--hold wants a number of seconds from 0 to 3600, not '" + text + "'");
    } else if (arg == "--card") {
      options.card = value();
      if (options.card.empty()) CaptureUsageError(std::string("--card wants one of ") + CardNames);
    } else if (arg == "--video") {
      if (!VideoAvailable) CaptureUsageError("--video: this build makes no video (it cannot run ffmpeg)");
      options.video = value();
      if (options.video.empty()) CaptureUsageError("--video needs a file name");
      if (!VideoContainerFor(options.video, options.matroska))
        CaptureUsageError("--video wants a name ending in .mp4 or .mkv, not '" + options.video + "'");
    } else if (arg == "--video-size") {
      const std::string text = value();
      if (!ParseSize(text, options.videoWidth, options.videoHeight))
        CaptureUsageError("--video-size wants WxH, even numbers from 16 to 7680, not '" + text + "'");
      videoOption = true;
      videoOptionName = arg;
    } else if (arg == "--video-fps") {
      const std::string text = value();
      if (!ParseWhole(text, 1, 1000, options.videoFps))
        CaptureUsageError("--video-fps wants a whole number from 1 to 1000, not '" + text + "'");
      videoOption = true;
      videoOptionName = arg;
    } else if (arg == "--lossless") {
#ifdef _WIN32
      CaptureUsageError("--lossless: this build makes no lossless video (it cannot load libavformat)");
#endif
      options.lossless = true;
      videoOption = true;
      videoOptionName = arg;
    } else if (arg == "--frame-digests") {
      options.frameDigests = true;
    } else if (arg == "--no-audio") {
      options.audio = false;
    } else if (arg == "--help" || arg == "-h") {
      PrintHelp();
      std::exit(0);
    } else {
      CaptureUsageError("unknown option '" + arg + "'");
    }
  }
  if (videoOption && options.video.empty()) CaptureUsageError(videoOptionName + " needs --video FILE");
  if (options.lossless && !options.matroska)
    CaptureUsageError("--lossless writes Matroska: name the video .mkv, not '" + options.video + "'");
  return options;
}
