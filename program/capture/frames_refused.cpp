// The frames where there is no PNG library (the browser's build): --fps is
// refused at start.
#include "program/capture/frames.h"

const bool FramesAvailable = false;

void FrameWriter::Write(const IndexedPicture&) { ++next_; }
