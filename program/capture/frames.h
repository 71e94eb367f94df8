// The capture's frames: the picture on show as indexed PNG files. Left out
// of the browser's build (frames_refused.cpp), which has no PNG library.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/render.h"

// False where this build writes no frames: --fps is refused.
extern const bool FramesAvailable;

class FrameWriter {
 public:
  FrameWriter() = default;
  explicit FrameWriter(std::string dir) : dir_(std::move(dir)) {}
  // Writes the next frame as DIR/NNNNNN.png.
  void Write(const IndexedPicture& picture);

 private:
  std::string dir_;
  int64_t next_ = 0;
};
