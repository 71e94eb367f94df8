// The capture's audio: a 16-bit PCM WAV file written as it grows; the sizes
// are set on Close. Failures are noted (failure.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class WavWriter {
 public:
  bool Open(const std::string& path, int rate, int channels);
  void Append(const int16_t* samples, size_t frames);
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  int rate_ = 44100;
  int channels_ = 2;
  uint64_t frames_ = 0;
};
