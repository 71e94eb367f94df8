// The capture tool's inputs and outputs: the key script, the clock option,
// the timeline and console text (the frames are in frames.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/render.h"
#include "platform/trace.h"
#include "sound/engine.h"

struct ScriptedKey {
  int64_t atNanos;
  std::string text;  // in PollKey's form
  std::string name;
};

// The latest key time, in virtual seconds.
constexpr double MaxCaptureSeconds = 1e6;

// "T=KEY,T=KEY,...": T virtual seconds (program/option_reader.h's format, up
// to MaxCaptureSeconds), KEY esc, enter, space, one printable character,
// f1..f12, up, down, left, right. Sorted by time (stable).
bool ParseKeyList(const std::string& list, std::vector<ScriptedKey>& keys, std::string& error);
// "HH:MM:SS.hh", two digits each, to hundredths since midnight.
bool ParseClock(const std::string& text, int64_t& hundredths);

// Writes the whole file; a failure is noted (failure.h).
bool WriteFile(const std::string& path, const std::string& bytes);

class TimelineWriter {
 public:
  bool Open(const std::string& path);
  void Write(int64_t nanos, const SongPosition& position, const TraceEvent& event);
  void Close();
  // Text of the starting text screen, as printed.
  void Console(const std::string& text, bool lineEnd);
  // Appends the shown text screen (the closing screen), rows trimmed.
  void ConsoleScreen();
  const std::string& ConsoleText() const { return console_; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  std::string console_;
};
