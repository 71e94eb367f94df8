// PNG files of the host's pictures: screenshots and capture frames (indexed,
// with the picture's palette) and the icons (RGBA).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/render.h"

// How hard zlib works. The default is small files (zlib's default level and
// libpng's row filters); Fast is what a capture of thousands of frames wants
// (level 1, no filtering).
struct PngCompression {
  int level = -1;  // zlib's level, -1 for its default
  bool filters = true;
};
constexpr PngCompression FastPng{1, false};

// Each writes the whole file or nothing: on any failure the partial file is
// removed and false returned, with the system's reason in `reason` when given.
bool WriteIndexedPng(const std::string& path, const IndexedPicture& picture, PngCompression compression = {},
                     std::string* reason = nullptr);
bool WriteRgbaPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                  std::string* reason = nullptr);
