// The frames where there is no PNG library (the browser's build): --fps is
// refused at start.
#include "program/capture/frames.h"

#include <utility>

const bool FramesAvailable = false;

struct FrameWriter::Pool {};

FrameWriter::FrameWriter() = default;
FrameWriter::FrameWriter(std::string dir) : dir_(std::move(dir)) {}
FrameWriter::FrameWriter(FrameWriter&&) noexcept = default;
FrameWriter& FrameWriter::operator=(FrameWriter&&) noexcept = default;
FrameWriter::~FrameWriter() = default;
void FrameWriter::Write(const IndexedPicture&) { ++next_; }
void FrameWriter::Finish() {}
