// The video where no program can be started (the browser's build): --video
// is refused with the options, so none of this runs.
#include "program/capture/failure.h"
#include "program/capture/video.h"

const bool VideoAvailable = false;

bool VideoContainerFor(const std::string&, bool& matroska) {
  matroska = false;
  return false;
}

VideoArea VideoAreaFor(int w, int h) { return {0, 0, w, h}; }

void ScaleIntoFrame(const IndexedPicture&, int, int, FrameFormat, std::vector<uint8_t>&) {}

bool VideoWriter::Start(const VideoSettings& settings, const std::string&) {
  NoteWriteFailure(settings.path, "this build makes no video");
  return false;
}

void VideoWriter::Write(const IndexedPicture&) {}

void VideoWriter::WriteAudio(const int16_t*, size_t) {}

bool VideoWriter::Finish() { return false; }

void VideoWriter::Abandon() {}
