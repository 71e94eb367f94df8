// The lossless video's last step. Its picture is encoded once for each
// change (FFV1 frames stand alone), and each encoded frame is written into
// the Matroska file once for every video frame that shows it. libavformat
// does the reading and writing; it is loaded when a lossless video is asked
// for, so that the program itself needs none of ffmpeg's libraries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Loads libavformat and its libraries, once: "" if they are there, else why
// not.
std::string LoadMuxer();

struct RepeatMux {
  std::string picture;           // NUT: one intra-only frame for each change
  std::vector<int32_t> repeats;  // how many video frames each of them fills
  int fps = 70;
  std::string sound;  // FLAC
  std::string out;    // the Matroska file to write
};

// Writes the Matroska file: every video frame, and the sound up to their
// end. "" when it was written whole, else why not ("stopped" after a stop
// signal, stop_signal.h).
std::string MuxRepeating(const RepeatMux& mux);
