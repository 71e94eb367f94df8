// PNG files of the program's pictures: screenshots (indexed, with the
// picture's palette) and the icons (RGBA).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/render.h"

// Both write the whole file or nothing usable: false on any failure.
bool WriteIndexedPng(const std::string& path, const IndexedPicture& picture);
bool WriteRgbaPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);
