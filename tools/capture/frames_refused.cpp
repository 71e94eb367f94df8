// The frames where there is no PNG library (the browser's build): --fps is
// refused at start.
#include "tools/capture/failure.h"
#include "tools/capture/frames.h"

const bool FramesAvailable = false;

bool WritePng(const std::string& path, const IndexedPicture&) {
  NoteWriteFailure(path, "this build writes no PNG files");
  return false;
}

void FrameWriter::Write(const IndexedPicture&) { ++next_; }
