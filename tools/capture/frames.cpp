// The capture's frames: indexed PNG files through libpng.
#include "tools/capture/frames.h"

#include <png.h>

#include <cstdio>

#include "tools/capture/failure.h"

const bool FramesAvailable = true;

namespace {

// libpng reports through these rather than on stderr; errno still holds the
// failed write's error.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

}  // namespace

bool WritePng(const std::string& path, const IndexedPicture& picture) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    NoteWriteErrno(path);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A libpng error in the calls below jumps back here, so this branch cleans up after a failed
  // set-up and a failed write alike. The pointers it frees are not changed after setjmp, so they
  // still hold their values.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    NoteWriteErrno(path);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_compression_level(png, 1);
  // Filters predict a byte from its neighbours, which helps little when the bytes are palette
  // indexes.
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {picture.colours[i][0], picture.colours[i][1], picture.colours[i][2]};
  // With all 256 entries written, every index byte has a colour.
  png_set_PLTE(png, info, colours, 256);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y)
    png_write_row(png, const_cast<png_bytep>(&picture.index[static_cast<size_t>(y) * picture.width]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) {
    NoteWriteErrno(path);
    return false;
  }
  return true;
}

// The number goes up even when the write fails, so names follow the frame count. The name is added
// straight to dir_, which must therefore end in a separator.
void FrameWriter::Write(const IndexedPicture& picture) {
  char name[32];
  std::snprintf(name, sizeof name, "%06lld.png", static_cast<long long>(next_++));
  WritePng(dir_ + name, picture);
}
