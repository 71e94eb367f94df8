// quox-capture's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program/capture/capture_files.h"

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

// Reads the options; a wrong one ends the program with one line and status 2,
// --help with the usage and status 0.
CaptureOptions ParseCaptureOptions(int argc, char** argv);

// One line on stderr and status 2.
[[noreturn]] void CaptureUsageError(const std::string& message);
