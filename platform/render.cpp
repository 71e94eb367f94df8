#include "platform/render.h"

#include "surface/graphics.h"
#include "surface/text.h"

void RenderShownScreen(RgbPicture& picture, bool blinkVisible) {
  if (ShownScreen == ScreenKind::Graphics) {
    picture.width = ScreenWidth;
    picture.height = ScreenHeight;
    picture.rgb.resize(ScreenWidth * ScreenHeight * 3);
    uint8_t lut[256][3];
    for (int i = 0; i < 256; ++i)
      for (int c = 0; c < 3; ++c) lut[i][c] = Widen6(Palette[i][c]);
    uint8_t* out = picture.rgb.data();
    for (int i = 0; i < ScreenWidth * ScreenHeight; ++i, out += 3) {
      const uint8_t* colour = lut[GraphicsScreen[i]];
      out[0] = colour[0];
      out[1] = colour[1];
      out[2] = colour[2];
    }
    return;
  }
  picture.width = TextCols * 8;
  picture.height = TextRows * 8;
  picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
  uint8_t colours[16][3];
  for (int i = 0; i < 16; ++i) {
    uint8_t rgb[3];
    DefaultPaletteEntry(i, rgb);
    for (int c = 0; c < 3; ++c) colours[i][c] = Widen6(rgb[c]);
  }
  for (int row = 0; row < TextRows; ++row) {
    for (int col = 0; col < TextCols; ++col) {
      const TextCell cell = TextScreen[row * TextCols + col];
      const uint8_t* fg = colours[cell.attribute & 15];
      const uint8_t* bg = colours[(cell.attribute >> 4) & 7];
      const bool hidden = (cell.attribute & 0x80) && !blinkVisible;
      for (int y = 0; y < 8; ++y) {
        const uint8_t bits = hidden ? 0 : Font8x8[cell.code][y];
        uint8_t* out = &picture.rgb[((static_cast<size_t>(row) * 8 + y) * picture.width + col * 8) * 3];
        for (int x = 0; x < 8; ++x, out += 3) {
          const uint8_t* colour = (bits & (0x80 >> x)) ? fg : bg;
          out[0] = colour[0];
          out[1] = colour[1];
          out[2] = colour[2];
        }
      }
    }
  }
}
