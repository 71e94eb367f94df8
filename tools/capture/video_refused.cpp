// The video where no program can be started (the browser's build): --video
// is refused at start.
#include "tools/capture/failure.h"
#include "tools/capture/video.h"

bool VideoContainerFor(const std::string&, bool& matroska) {
  matroska = false;
  return true;
}

VideoArea VideoAreaFor(int w, int h) { return {0, 0, w, h}; }

void ScaleIntoFrame(const IndexedPicture&, int, int, FrameFormat, std::vector<uint8_t>&) {}

bool VideoWriter::Start(const VideoSettings& settings, const std::string&) {
  NoteWriteFailure(settings.path, "this build has no video");
  return false;
}

void VideoWriter::Write(const IndexedPicture&) {}

bool VideoWriter::Finish(const std::string&) { return false; }

void VideoWriter::Abandon() {}
