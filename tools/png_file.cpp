/*
 * Encodes 8-bit pixel buffers as PNG files through libpng. Both entry points reject a buffer whose
 * size does not match the picture's dimensions, then hand one shared writer a callback that fills
 * in the header. The writer runs it after opening the output and before the first row, and removes
 * the file if a later step fails.
 */
#include "tools/png_file.h"

#include <png.h>

#include <cstdio>

namespace {

// Writes the rows with libpng; `setup` sets the header (and palette).
template <typename Setup>
bool WritePng(const std::string& path, int height, size_t rowBytes, const uint8_t* pixels, Setup setup) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // With no handlers given, libpng reports an error by jumping back to this setjmp, so failures in
  // the callback or the row loop land in this cleanup too.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::remove(path.c_str());
    return false;
  }
  png_init_io(png, f);
  setup(png, info);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(pixels + size_t(y) * rowBytes));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes may leave the process only now, so a full disk can first show at the flush or
  // the close.
  const bool written = std::fflush(f) == 0 && !std::ferror(f);
  if (std::fclose(f) != 0 || !written) {
    std::remove(path.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, const IndexedPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.index.size() != size_t(picture.width) * size_t(picture.height))
    return false;
  return WritePng(path, picture.height, size_t(picture.width), picture.index.data(), [&](png_structp png, png_infop info) {
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {picture.colours[i][0], picture.colours[i][1], picture.colours[i][2]};
    png_set_PLTE(png, info, colours, 256);
  });
}

bool WriteRgbaPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
  // Four bytes a pixel: 16 by 16 needs exactly 1024.
  if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4) return false;
  return WritePng(path, height, size_t(width) * 4, rgba.data(), [&](png_structp png, png_infop info) {
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  });
}
