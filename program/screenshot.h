// F12: the picture on screen saved as quox-NNNN.png.
#pragma once

#include <string>

#include "platform/render.h"

struct SavedScreenshot {
  std::string path;   // the file written, when saved
  std::string error;  // else one line saying why not
};

// Writes the picture as DIR/quox-NNNN.png (the current folder when `dir` is
// empty), NNNN one above the highest number there, never over a file; the
// folder is created when missing.
SavedScreenshot SaveScreenshot(const std::string& dir, const IndexedPicture& picture);

// The line the terminal shows for it.
std::string ScreenshotLine(const SavedScreenshot& saved);
