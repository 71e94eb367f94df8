// The capture's frames: indexed PNG files, fast to write.
#include "program/capture/frames.h"

#include <cstdio>

#include "platform/png_file.h"
#include "program/capture/failure.h"

const bool FramesAvailable = true;

void FrameWriter::Write(const IndexedPicture& picture) {
  char name[32];
  std::snprintf(name, sizeof name, "%06lld.png", static_cast<long long>(next_++));
  std::string reason;
  if (!WriteIndexedPng(dir_ + name, picture, FastPng, &reason)) NoteWriteFailure(dir_ + name, reason);
}
