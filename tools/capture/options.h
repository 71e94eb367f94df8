// quox-capture's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/capture/capture_files.h"

struct CaptureOptions {
  std::string outDir = "capture";
  std::vector<ScriptedKey> keys;
  int64_t startHundredths = 12 * 3600 * 100;
  int fps = 0;
  double until = -1;  // virtual seconds; below 0: the default limit
  std::string video;
  bool audio = true;
};

// Reads the options; a wrong one ends the program with one line and status 2,
// --help with the usage and status 0.
CaptureOptions ParseCaptureOptions(int argc, char** argv);

// One line on stderr and status 2.
[[noreturn]] void CaptureUsageError(const std::string& message);
