/*
 * Turns the command line into a CaptureOptions, or into one line saying what is wrong with it, and
 * writes the help for the same options. The arguments are split into words against the Options
 * table, then Take checks and stores them one at a time, in the order given. Rules that join two
 * options wait until the words have all been taken, so they hold in whatever order the options
 * come. FramesAvailable, VideoAvailable and the platform decide both what Take refuses and what
 * the help offers, so a change to one side needs the same change to the other.
 */
#include "program/capture/options.h"

#include "program/card.h"
#include "program/option_reader.h"
#include "program/capture/frames.h"
#include "program/capture/video.h"

namespace {

// The options, and whether each takes a value.
const std::vector<KnownOption> Options = {
    {"--out", true},       {"--card", true},      {"--keys", true},           {"--clock", true},
    {"--until", true},     {"--no-audio", false}, {"--frame-digests", false}, {"--fps", true},
    {"--hold", true},      {"--video", true},     {"--video-size", true},     {"--video-fps", true},
    {"--lossless", false}, {"--help", false},     {"-h", false},
};

// The help repeats the upper limit as plain text (3840x2880), so new limits have to be written
// there as well.
constexpr SizeRange VideoSizes = {16, 16, MaxVideoWidth, MaxVideoHeight, true};
// A limit apart from MaxRunSeconds, and four times as long; the help does not give it.
constexpr double MaxHoldSeconds = 3600;

// The option's meaning, or its line when its value is wrong.
std::string Take(const OptionWord& word, CaptureOptions& options, bool& help) {
  // An empty result means the word was taken. Values go straight into options, so a repeated
  // option overwrites the earlier one: --out a --out b leaves "b".
  const std::string& name = word.name;
  const std::string& value = word.value;
  if (name == "--out") {
    if (value.empty()) return WantsText(word, "a folder");
    options.outDir = value;
  } else if (name == "--keys") {
    std::string error;
    if (!ParseKeyList(value, options.keys, error)) return "--keys: " + error;
  } else if (name == "--clock") {
    if (!ParseClock(value, options.startHundredths)) return "--clock wants HH:MM:SS.hh, not '" + value + "'";
  } else if (name == "--fps") {
    // Asked before the number is read, so a build without frames refuses even --fps 0, and gives
    // the build as the reason.
    if (!FramesAvailable) return "--fps: this build writes no frames (it has no PNG library)";
    if (!ReadWholeNumber(value, 0, 1000, options.fps)) return WantsWholeNumber(word, 0, 1000);
  } else if (name == "--until") {
    // The range starts at 0, so the default of -1 cannot be typed and goes on meaning that no
    // --until was given; --until 0 is a limit of its own.
    if (!ReadSeconds(value, 0, MaxRunSeconds, options.until)) return WantsSeconds(word, 0, MaxRunSeconds);
  } else if (name == "--hold") {
    if (!ReadSeconds(value, 0, MaxHoldSeconds, options.hold)) return WantsSeconds(word, 0, MaxHoldSeconds);
  } else if (name == "--card") {
    if (!IsCardName(value)) return CardError(value);
    options.card = value;
  } else if (name == "--video") {
    if (!VideoAvailable) return "--video: this build makes no video (it cannot run ffmpeg)";
    if (value.empty()) return WantsText(word, "a file name");
    // Also sets options.matroska from the name, which the --lossless rule reads later. The name
    // itself is stored only once its container is known.
    if (!VideoContainerFor(value, options.matroska))
      return "--video wants a name ending in .mp4 or .mkv, not '" + value + "'";
    options.video = value;
  } else if (name == "--video-size") {
    if (!ReadSize(value, VideoSizes, options.videoWidth, options.videoHeight)) return WantsSize(word, VideoSizes);
  } else if (name == "--video-fps") {
    if (!ReadWholeNumber(value, 1, 1000, options.videoFps)) return WantsWholeNumber(word, 1, 1000);
  } else if (name == "--lossless") {
#ifdef _WIN32
    return "--lossless: this build makes no lossless video (it cannot load libavformat)";
#endif
    // Whether there is a video, and a Matroska one, is not asked here because --video may still
    // follow: --lossless --video a.mkv is valid.
    options.lossless = true;
  } else if (name == "--frame-digests") {
    options.frameDigests = true;
  } else if (name == "--no-audio") {
    options.audio = false;
  } else if (name == "--help" || name == "-h") {
    help = true;
  }
  // A name with no branch above also ends here, so an option added to the table alone would be
  // accepted and do nothing.
  return {};
}

}  // namespace

// Options not named keep the defaults of CaptureOptions. The caller has to look at error as well
// as help, since --help followed by a wrong value sets both.
ParsedCaptureOptions ParseCaptureOptions(const std::vector<std::string>& args) {
  ParsedCaptureOptions parsed;
  CaptureOptions& options = parsed.options;
  const OptionWords read = ReadOptionWords(args, Options);
  std::string videoOption;  // the last option given that needs --video
  for (const OptionWord& word : read.words) {
    parsed.error = Take(word, options, parsed.help);
    if (!parsed.error.empty()) return parsed;
    // Kept only to name the option in the message: --video-size 640x480 --lossless without a video
    // complains about --lossless.
    if (word.name == "--video-size" || word.name == "--video-fps" || word.name == "--lossless")
      videoOption = word.name;
  }
  // The splitter's own error comes after the words it did return, so a wrong value among those is
  // reported first. It comes before the pairing rules, which are only asked of a line that was
  // read without error.
  if (!read.error.empty()) {
    parsed.error = read.error;
  } else if (!videoOption.empty() && options.video.empty()) {
    parsed.error = videoOption + " needs --video FILE";
  } else if (options.lossless && !options.matroska) {
    // --lossless also sets videoOption, so a missing video was caught by the branch above and
    // there is a name to quote here.
    parsed.error = "--lossless writes Matroska: name the video .mkv, not '" + options.video + "'";
  }
  return parsed;
}

// Put together in pieces because the text depends on the build. The limits and defaults in it are
// typed out, not taken from the constants: 900 s, 5 s, 1440x1080 and 70 have to follow
// MaxRunSeconds and CaptureOptions by hand. The card names do come from CardNames().
std::string CaptureUsage() {
  std::string text =
      "usage: quox-capture [OPTION]...\n"
      "Runs the QUOX show headless on its virtual clock, many times faster than real time,\n"
      "and writes what it shows and plays. The same options give the same bytes.\n"
      "\n"
      "Options:\n"
      "  --out DIR            where the files go (default: capture), created if missing\n"
      "  --card NAME          the sound card, as if chosen in the environment and at the\n"
      "                       prompt: " + CardNames() + "\n"
      "  --keys T=KEY,...     keys pressed at T virtual seconds: esc, enter, space, one\n"
      "                       character, f1..f12, up, down, left, right\n"
      "  --clock HH:MM:SS.hh  the time of day at program start (default: 12:00:00.00)\n"
      "  --until T            stop after T virtual seconds, up to 900 (default: the show's\n"
      "                       end, or 900 s with status 1)\n"
      "  --no-audio           do not write audio.wav\n"
      "  --frame-digests      write DIR/frames.sha256: the SHA-256 of each 70 Hz frame's\n"
      "                       picture (size, palette, pixels), one line a frame\n";
  if (FramesAvailable)
    text +=
        "  --fps N              also write the picture on show N times a second (0 to 1000)\n"
        "                       as DIR/frames/000000.png on, indexed PNG\n";
  text +=
      "  --hold SECONDS       after the show's end, keep taking frames of the closing\n"
      "                       screen for this long, in silence (default: 5)\n";
  if (VideoAvailable)
    text +=
        "  --video FILE         also encode picture and sound with ffmpeg; FILE.mp4 or\n"
        "                       FILE.mkv chooses the container (a device such as /dev/null,\n"
        "                       or a FIFO, gets Matroska at the end). H.264 tagged BT.709\n"
        "                       limited range, AAC\n"
        "  --video-size WxH     the video's frame, even sizes up to 3840x2880 (default:\n"
        "                       1440x1080); the picture fills its largest 4:3 area, black\n"
        "                       bars around it, its pixels scaled nearest-neighbour\n"
        "  --video-fps N        video frames a second, 1 to 1000 (default: 70, the VGA's\n"
        "                       rate: every picture once); each frame shows the picture on\n"
        "                       show at its time\n";
#ifndef _WIN32
  // Left out under the same platform test that makes Take refuse the option.
  if (VideoAvailable)
    text +=
        "  --lossless           RGB FFV1 video and FLAC sound, in .mkv only; each new\n"
        "                       picture is encoded once and repeated while it stays\n";
#endif
  if (!FramesAvailable || !VideoAvailable)
    text += "  (this build writes no PNG frames and no video: --fps and --video are refused)\n";
  text +=
      "  -h, --help           this text\n"
      "A value may also follow its option after '=', as in --card=sb16. Numbers are\n"
      "decimal digits (seconds may have a fraction: 2.5).\n"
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
      "On a terminal, one line on stderr shows the progress. DIR is locked for the run:\n"
      "a second capture into it ends at the start. SIGINT, SIGTERM or SIGHUP stops the\n"
      "run at its next frame: the files are finished up to there, the video abandoned,\n"
      "and one line says what was kept; a second signal ends it at once.\n"
      "\n"
      "Exit status:\n"
      "  0    the show ended (or --until was reached)\n"
      "  1    a file could not be written whole, ffmpeg failed, the program file is\n"
      "       damaged, DIR is in use by another capture, or the show did not end\n"
      "       within 900 s\n"
      "  2    a wrong option\n"
      "  128+N  stopped by signal N (130 for SIGINT)\n"
      "Otherwise the status is the show's.\n";
  return text;
}
