// The capture's video: the only part that runs another program (ffmpeg).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/render.h"

// Encodes 4:3 video with sharp pixels: frames piped to ffmpeg as raw RGB,
// then muxed with the audio at the end.
class VideoWriter {
 public:
  bool Start(const std::string& path, const std::string& workDir, int fps);
  bool Running() const { return pipe_ != nullptr; }
  void Write(const IndexedPicture& picture);
  bool Finish(const std::string& wavPath);

 private:
  std::FILE* pipe_ = nullptr;
  std::string path_, silentPath_;
  int fps_ = 35;
  RgbPicture rgb_;
  std::vector<uint8_t> frame_;
};
