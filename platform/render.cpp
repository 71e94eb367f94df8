/*
 * Turns the screen now shown, graphics or text, into a picture of palette indices with 256
 * colours, and expands such a picture to three bytes a pixel. The RGB overload renders through the
 * indexed one, so both forms show the same picture. The screen's own state is only read.
 */
#include "platform/render.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/screen.h"

void RenderShownScreen(IndexedPicture& picture, bool blinkVisible) {
  if (ShownScreen == ScreenKind::Graphics) {
    picture.width = ScreenWidth;
    picture.height = ScreenHeight;
    picture.index.assign(GraphicsScreen, GraphicsScreen + ScreenWidth * ScreenHeight);
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) picture.colours[i][c] = Widen6(Palette[i][c]);
    return;
  }
  picture.width = TextCols * 8;
  picture.height = TextRows * 8;
  picture.index.resize(static_cast<size_t>(picture.width) * picture.height);
  for (int i = 0; i < 256; ++i) {
    uint8_t rgb[3] = {0, 0, 0};
    // Text attributes reach only colours 0 to 15, taken from the default palette and not the
    // current one; the rest stay black.
    if (i < 16) DefaultPaletteEntry(i, rgb);
    for (int c = 0; c < 3; ++c) picture.colours[i][c] = Widen6(rgb[c]);
  }
  // A glyph row is eight bytes: its bits spread to whole bytes (the leftmost
  // pixel the high bit, in the first byte) pick the foreground or background.
  static const auto Spread = [] {
    std::array<uint64_t, 256> table{};
    for (int bits = 0; bits < 256; ++bits)
      for (int x = 0; x < 8; ++x)
        if (bits & (0x80 >> x)) table[bits] |= uint64_t{0xFF} << (8 * x);
    return table;
  }();
  constexpr uint64_t EveryByte = 0x0101010101010101u;
  for (int row = 0; row < TextRows; ++row) {
    for (int col = 0; col < TextCols; ++col) {
      const TextCell cell = TextScreen[row * TextCols + col];
      // Multiplying copies the colour into all eight bytes: 7 becomes 0x0707070707070707.
      const uint64_t fg = (cell.attribute & 15) * EveryByte;
      // Bit 7 is the blink flag, which leaves three bits for the background: attribute 0x9E is
      // colour 14 on 1, blinking.
      const uint64_t bg = ((cell.attribute >> 4) & 7) * EveryByte;
      const bool hidden = (cell.attribute & 0x80) && !blinkVisible;
      uint8_t* out = &picture.index[static_cast<size_t>(row) * 8 * picture.width + col * 8];
      for (int y = 0; y < 8; ++y, out += picture.width) {
        // A hidden character uses the empty row 0, so its cell is all background.
        const uint64_t set = Spread[hidden ? 0 : Font8x8[cell.code][y]];
        const uint64_t pixels = (fg & set) | (bg & ~set);
        uint8_t bytes[8];
        // Shifting takes the lowest byte first whatever the host's byte order, matching how Spread
        // places the leftmost pixel.
        for (int x = 0; x < 8; ++x) bytes[x] = static_cast<uint8_t>(pixels >> (8 * x));
        std::memcpy(out, bytes, 8);
      }
    }
  }
}

void ExpandToRgb(const IndexedPicture& indexed, RgbPicture& picture) {
  picture.width = indexed.width;
  picture.height = indexed.height;
  picture.rgb.resize(indexed.index.size() * 3);
  uint8_t* out = picture.rgb.data();
  for (const uint8_t i : indexed.index) {
    out[0] = indexed.colours[i][0];
    out[1] = indexed.colours[i][1];
    out[2] = indexed.colours[i][2];
    out += 3;
  }
}

void RenderShownScreen(RgbPicture& picture, bool blinkVisible) {
  IndexedPicture indexed;
  RenderShownScreen(indexed, blinkVisible);
  ExpandToRgb(indexed, picture);
}
