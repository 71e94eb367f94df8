/*
 * Walks the command line once from left to right over a set of defaults. Each value is checked as
 * it is read, and the first bad one ends the process, so the caller gets only options that passed.
 * A repeated option replaces the earlier value, except --keys, which adds to the list.
 */
#include "tools/capture/options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Infinity and NaN are refused although strtod reads them. value may have changed even when the
// result is false.
bool ParseReal(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(value);
}

void PrintHelp() {
  std::printf(
      "usage: quox-capture [--out DIR] [--keys T=KEY,...] [--clock HH:MM:SS.hh] [--fps N]\n"
      "                    [--until T] [--video FILE] [--no-audio]\n");
}

}  // namespace

void CaptureUsageError(const std::string& message) {
  std::fprintf(stderr, "quox-capture: %s\n", message.c_str());
  std::exit(2);
}

CaptureOptions ParseCaptureOptions(int argc, char** argv) {
  CaptureOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Taking a value moves i on, so the loop does not read it as an option. The next argument is
    // taken as it stands: "--out --fps" names a directory "--fps".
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
      const std::string text = value();
      double fps = 0;
      // The range is checked before the cast to int. floor turns down 29.97, while "3e1" passes as
      // 30.
      if (!ParseReal(text, fps) || fps < 0 || fps > 1000 || fps != std::floor(fps))
        CaptureUsageError("--fps wants a whole number from 0 to 1000, not '" + text + "'");
      options.fps = static_cast<int>(fps);
    } else if (arg == "--until") {
      const std::string text = value();
      // A negative time is refused because below 0 means that no --until was given.
      if (!ParseReal(text, options.until) || options.until < 0)
        CaptureUsageError("--until wants a number of seconds, not '" + text + "'");
    } else if (arg == "--video") {
      options.video = value();
      if (options.video.empty()) CaptureUsageError("--video needs a file name");
    } else if (arg == "--no-audio") {
      options.audio = false;
    } else if (arg == "--help" || arg == "-h") {
      PrintHelp();
      std::exit(0);
    } else {
      CaptureUsageError("unknown option '" + arg + "'");
    }
  }
  return options;
}
