/*
 * Encodes pictures held in memory as 8-bit PNG files. The two public writers check that the pixel
 * buffer matches the stated size, then pass WritePng the row length and a callback that sets the
 * header. WritePng owns the file and the libpng structures, and its failures after the file is
 * open end in Fail, which removes the partial file.
 */
#include "platform/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// libpng reports through these rather than on stderr; errno still holds a
// failed write's error.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// The caller passes errno in as `error`, since fclose and remove may overwrite it. `f` is null
// when the stream is already closed.
bool Fail(const std::string& path, std::FILE* f, std::string* reason, int error) {
  if (reason) *reason = error != 0 ? std::strerror(error) : "the PNG library failed";
  if (f) std::fclose(f);
  std::remove(path.c_str());
  return false;
}

// Writes the rows with libpng; `setup` sets the header (and palette).
template <typename Setup>
bool WritePng(const std::string& path, int height, size_t rowBytes, const uint8_t* pixels, PngCompression compression,
              std::string* reason, Setup setup) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    // Nothing was opened, so Fail is not used and whatever stands at the path is not removed.
    if (reason) *reason = std::strerror(errno);
    return false;
  }
  // Cleared so that an error left by some earlier call is not reported as the reason; 0 at a
  // failure means libpng itself gave up.
  errno = 0;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // An error in any libpng call below, those in `setup` included, jumps back to here. `f`, `png`
  // and `info` are set before setjmp and not changed between it and such a jump, so they still
  // hold good values for the cleanup.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    const int error = errno;
    png_destroy_write_struct(&png, &info);
    return Fail(path, f, reason, error);
  }
  png_init_io(png, f);
  if (compression.level >= 0) png_set_compression_level(png, compression.level);
  if (!compression.filters) png_set_filter(png, 0, PNG_FILTER_NONE);
  setup(png, info);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(pixels + size_t(y) * rowBytes));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Flushing here brings out write errors, such as a full disk, that stdio's buffer would
  // otherwise hide until the close.
  const bool written = std::fflush(f) == 0 && !std::ferror(f);
  const int error = errno;
  if (!written) return Fail(path, f, reason, error);
  // fclose gives up the stream even when it fails, so Fail gets null and does not close it twice.
  if (std::fclose(f) != 0) return Fail(path, nullptr, reason, errno);
  return true;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, const IndexedPicture& picture, PngCompression compression,
                     std::string* reason) {
  // WritePng reads height times rowBytes bytes without a check of its own, so the size must match
  // exactly.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.index.size() != size_t(picture.width) * size_t(picture.height)) {
    if (reason) *reason = "the picture has no pixels";
    return false;
  }
  return WritePng(path, picture.height, size_t(picture.width), picture.index.data(), compression, reason,
                  [&](png_structp png, png_infop info) {
                    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_PALETTE,
                                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
                    png_color colours[256];
                    for (int i = 0; i < 256; ++i)
                      colours[i] = {picture.colours[i][0], picture.colours[i][1], picture.colours[i][2]};
                    png_set_PLTE(png, info, colours, 256);
                  });
}

bool WriteRgbaPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba,
                  std::string* reason) {
  if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4) {
    if (reason) *reason = "the picture has no pixels";
    return false;
  }
  return WritePng(path, height, size_t(width) * 4, rgba.data(), {}, reason, [&](png_structp png, png_infop info) {
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  });
}
