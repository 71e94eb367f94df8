// The capture's frames: the picture on show as indexed PNG files, encoded on
// a pool of threads, one for each core. Left out of the browser's build
// (frames_refused.cpp), which has no PNG library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/render.h"

// False where this build writes no frames: --fps is refused.
extern const bool FramesAvailable;

class FrameWriter {
 public:
  FrameWriter();
  explicit FrameWriter(std::string dir);
  FrameWriter(FrameWriter&&) noexcept;
  FrameWriter& operator=(FrameWriter&&) noexcept;
  ~FrameWriter();  // waits for the frames given

  // Gives the next frame, DIR/NNNNNN.png, to the pool; the picture is copied.
  // A frame that could not be written is noted (NoteWriteFailure) at a later
  // Write or at Finish, the first by number; the frames still waiting then
  // are dropped.
  void Write(const IndexedPicture& picture);
  // Waits until every frame given is written or has failed, and notes the
  // failure.
  void Finish();

 private:
  struct Pool;
  std::string dir_;
  int64_t next_ = 0;
  std::unique_ptr<Pool> pool_;
};
