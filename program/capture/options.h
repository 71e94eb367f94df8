// quox-capture's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program/capture/capture_files.h"

// A run's limit in virtual seconds: the longest --until, and where a run
// without it stops (with status 1).
constexpr double MaxRunSeconds = 900;

// The largest video frame: a few frames of it in flight, here and in ffmpeg,
// keep a capture within a few hundred MB.
constexpr int MaxVideoWidth = 3840, MaxVideoHeight = 2880;

struct CaptureOptions {
  std::string outDir = "capture";
  std::vector<ScriptedKey> keys;
  int64_t startHundredths = 12 * 3600 * 100;
  int fps = 0;        // PNG frames a second, 0 for none
  double until = -1;  // virtual seconds; below 0: the default limit
  bool audio = true;
  bool frameDigests = false;  // frames.sha256
  std::string card;   // --card, empty for the environment's choice
  double hold = 5;    // seconds of the closing screen after the show's end

  // The video: none when the path is empty.
  std::string video;
  bool matroska = false;
  bool lossless = false;
  int videoWidth = 1440, videoHeight = 1080;
  int videoFps = 70;
};

struct ParsedCaptureOptions {
  CaptureOptions options;
  bool help = false;  // --help: the usage, and nothing run
  std::string error;  // empty on success; else one line for stderr
};

// Reads the arguments after the program's name (program/option_reader.h:
// `--opt value` or `--opt=value`; the first wrong option's line wins).
ParsedCaptureOptions ParseCaptureOptions(const std::vector<std::string>& args);

// `quox-capture --help`, for this build (with or without frames and video).
std::string CaptureUsage();
