// A PNG file read back as stored, for the screenshot tests.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Its size, colour type and palette, and its indices when it is 8-bit
// indexed (else none).
struct StoredPng {
  // A colourType of -1 means that no header has been read yet.
  int width = 0, height = 0, colourType = -1, paletteSize = 0;
  png_color palette[256] = {};
  std::vector<uint8_t> index;
};

// Returns false when the file cannot be opened or libpng reports an error; out may then be partly
// filled.
inline bool ReadStoredPng(const std::string& path, StoredPng& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so this must stand before the first read. The
  // branch frees both structures and closes the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  out.width = int(png_get_image_width(png, info));
  out.height = int(png_get_image_height(png, info));
  out.colourType = png_get_color_type(png, info);
  png_colorp palette = nullptr;
  // The pointer leads into memory owned by info, so the entries are copied before it is destroyed.
  if (png_get_PLTE(png, info, &palette, &out.paletteSize))
    for (int i = 0; i < out.paletteSize; ++i) out.palette[i] = palette[i];
  out.index.clear();
  if (out.colourType == PNG_COLOR_TYPE_PALETTE && png_get_bit_depth(png, info) == 8) {
    // One byte per pixel: row y starts at y * width, so row 7 of a 320-wide picture starts at
    // 2240.
    out.index.resize(size_t(out.width) * out.height);
    for (int y = 0; y < out.height; ++y) png_read_row(png, &out.index[size_t(y) * out.width], nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}
