// The 320 x 200 x 256 graphics screen: palette ports, points, lines, boxes
// and direct pixel access, drawn into the platform's screen memory.
#include "surface/graphics.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/machine.h"
#include "platform/platform.h"
#include "surface/graphics_internal.h"
#include "surface/numbers.h"
#include "surface/text.h"

using namespace graphics_detail;

namespace {

constexpr int StartDrawColour = 15;

}  // namespace

int DrawColour = StartDrawColour;

void ResetSurface() {
  DrawColour = StartDrawColour;
  ResetTextColour();
  ResetRandom();
}

namespace {

// Outcode bits of the line clipper.
constexpr int ClipLeft = 1, ClipRight = 2, ClipTop = 4, ClipBottom = 8;

// 0 means on the screen. A point beyond a corner gets two bits: (-5, 250) gives ClipLeft |
// ClipBottom, 9.
int ClipCode(int64_t x, int64_t y) {
  int code = 0;
  if (x < 0) code |= ClipLeft;
  if (x > ScreenWidth - 1) code |= ClipRight;
  if (y < 0) code |= ClipTop;
  if (y > ScreenHeight - 1) code |= ClipBottom;
  return code;
}

// num / den to the nearest integer, halves away from zero (den != 0).
int64_t DivideRoundAway(int64_t num, int64_t den) {
  bool negative = (num < 0) != (den < 0);
  int64_t an = num < 0 ? -num : num;
  int64_t ad = den < 0 ? -den : den;
  // Adding half the divisor before the truncating division rounds halves up, and the sign is put
  // back afterwards: 7 / 2 gives 16 / 4 = 4, and -7 / 2 gives -4.
  int64_t q = (2 * an + ad) / (2 * ad);
  return negative ? -q : q;
}

// Moves (cx, cy) onto the edge its outcode names first (left, right, top,
// bottom), along the line to (ox, oy).
void MoveOntoEdge(int code, int64_t& cx, int64_t& cy, int64_t ox, int64_t oy) {
  if (code & (ClipLeft | ClipRight)) {
    int64_t e = (code & ClipLeft) ? 0 : ScreenWidth - 1;
    // The divisor is not 0, because the caller has ruled out both ends lying beyond the same side.
    // cy must move before cx, whose old value the formula needs: from (-10, 0) towards (10, 10),
    // cy gains 10 * 10 / 20 = 5, giving (0, 5).
    cy += DivideRoundAway((e - cx) * (oy - cy), ox - cx);
    cx = e;
  } else {
    int64_t e = (code & ClipTop) ? 0 : ScreenHeight - 1;
    cx += DivideRoundAway((e - cy) * (ox - cx), oy - cy);
    cy = e;
  }
}

}  // namespace

namespace graphics_detail {

int64_t DrawLinePixels(int ix1, int iy1, int ix2, int iy2, uint8_t colour) {
  // 64 bits are needed for clipping: with 16-bit ends a product such as 32768 * 65535 is doubled
  // in DivideRoundAway, which passes 32 bits.
  int64_t x1 = ix1, y1 = iy1, x2 = ix2, y2 = iy2;
  for (;;) {
    int c1 = ClipCode(x1, y1), c2 = ClipCode(x2, y2);
    if ((c1 | c2) == 0) break;
    // Both ends lie beyond the same side, so no pixel can show. Otherwise each turn moves one end
    // onto one edge, and an end beyond a corner may need two turns.
    if (c1 & c2) return 0;
    if (c1)
      MoveOntoEdge(c1, x1, y1, x2, y2);
    else
      MoveOntoEdge(c2, x2, y2, x1, y1);
  }

  int xa = static_cast<int>(x1), ya = static_cast<int>(y1);
  int xb = static_cast<int>(x2), yb = static_cast<int>(y2);
  // Drawing from left to right leaves only the row direction to vary, which rowStep carries.
  if (xa > xb) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  int dx = xb - xa;
  int ady = std::abs(yb - ya);
  uint8_t* p = GraphicsScreen + xa + ScreenWidth * ya;
  // Also takes the single point, where dx is 0 and one byte is set.
  if (ady == 0) {
    std::memset(p, colour, static_cast<size_t>(dx) + 1);
    return dx + 1;
  }
  int rowStep = yb >= ya ? ScreenWidth : -ScreenWidth;
  if (ady < dx) {
    // The error is scaled by 4, and the row changes once the ideal line is at least a quarter
    // pixel beyond the current row. With dx 8 and ady 2, e starts at 0, so the row changes right
    // after the first pixel; the three rows get 1, 4 and 4 pixels.
    int e = 4 * ady - dx;
    for (int i = 0; i <= dx; ++i) {
      *p = colour;
      if (e < 0) {
        e += 4 * ady;
      } else {
        e += 4 * (ady - dx);
        p += rowStep;
      }
      ++p;
    }
    return dx + 1;
  }
  // The same method with the axes exchanged, one pixel to a row. An exact diagonal comes here too:
  // e starts at 3 * ady and stays there, so each row moves one pixel right.
  int e = 4 * dx - ady;
  for (int j = 0; j <= ady; ++j) {
    *p = colour;
    if (e < 0) {
      e += 4 * dx;
    } else {
      e += 4 * (dx - ady);
      ++p;
    }
    p += rowStep;
  }
  return ady + 1;
}

}  // namespace graphics_detail

// Other ports are ignored and cost nothing. The index write and three data writes together make up
// one palette entry's cost, which SetPaletteEntry charges in one sum by calling the palette
// functions directly.
void WritePort(int port, int value) {
  if (port == 0x3C8)
    WritePaletteIndexPort(value);
  else if (port == 0x3C9)
    WritePaletteDataPort(value);
  else
    return;
  // One of the four port writes of a palette entry.
  Charge(Cost.paletteWrite / 4);
}

void SetGraphicsMode() {
  ShownScreen = ScreenKind::Graphics;
  std::memset(GraphicsScreen, 0, sizeof GraphicsScreen);
  LoadDefaultPalette();
  DrawColour = 15;
  TextColour = 15;
  TextCols = 40;
  TextRows = 25;
  CursorRow = 1;
  CursorCol = 1;
  StartingTextScreen = false;
  OnGraphicsModeSet();
  Charge(Cost.modeSwitch);
}

void ResetPalette() {
  LoadDefaultPalette();
  Charge(Cost.resetPalette);
}

void SetPaletteEntry(int index, int red, int green, int blue) {
  WritePaletteIndexPort(index & 0xFF);
  WritePaletteDataPort(red & 0xFF);
  WritePaletteDataPort(green & 0xFF);
  WritePaletteDataPort(blue & 0xFF);
  Charge(Cost.paletteWrite);
}

void PlotPoint(long double x, long double y, int colour) {
  RequireGraphicsScreen();
  int ix = RoundReal16(x), iy = RoundReal16(y);
  // A point off the screen is dropped without an error but still charged; only coordinates beyond
  // 16 bits raise overflow.
  if (OnScreen(ix, iy)) GraphicsScreen[ix + ScreenWidth * iy] = static_cast<uint8_t>(colour);
  Charge(Cost.plotPoint);
}

void DrawLine(int x1, int y1, int x2, int y2, int colour) {
  RequireGraphicsScreen();
  CheckInteger16(x1);
  CheckInteger16(y1);
  CheckInteger16(x2);
  CheckInteger16(y2);
  // The charge follows the pixels left after clipping, so a line wholly off the screen costs its
  // setup alone.
  int64_t pixels = DrawLinePixels(x1, y1, x2, y2, ResolveColour(colour));
  Charge(Cost.lineSetup + pixels * Cost.linePixel);
}

void FillBox(int x1, int y1, int x2, int y2, int colour) {
  RequireGraphicsScreen();
  OrderBoxCorners(x1, y1, x2, y2);
  int64_t pixels = 0;
  // A box wholly outside must be turned away before the clamping. With x from 400 to 500, clamping
  // would leave x2 at 319 and a negative width, which becomes huge as a size_t.
  if (x2 >= 0 && x1 < ScreenWidth && y2 >= 0 && y1 < ScreenHeight) {
    if (x1 < 0) x1 = 0;
    if (y1 < 0) y1 = 0;
    if (x2 > ScreenWidth - 1) x2 = ScreenWidth - 1;
    if (y2 > ScreenHeight - 1) y2 = ScreenHeight - 1;
    uint8_t c = ResolveColour(colour);
    size_t width = static_cast<size_t>(x2 - x1 + 1);
    for (int y = y1; y <= y2; ++y) std::memset(GraphicsScreen + x1 + ScreenWidth * y, c, width);
    pixels = static_cast<int64_t>(width) * (y2 - y1 + 1);
  }
  Charge(Cost.boxSetup + pixels * Cost.boxPixel);
}

// A pixel address: rounded, -32768..-1 standing for 32768..65535.
static int PixelAddress(long double address) {
  int64_t whole;
  // The limits match halves rounding to even: -32768.5 becomes -32768 and is allowed, while
  // 65535.5 would become 65536. The negated comparison also catches NaN.
  if (!(address >= -32768.5L && address < 65535.5L) || !NearestWhole(address, whole)) RaiseError(ErrorOverflow);
  return static_cast<int>(whole) & 0xFFFF;
}

int ReadPixelByte(long double address) {
  int a = PixelAddress(address);
  Charge(Cost.pixelRead);
  return GraphicsScreen[a];
}

void WritePixelByte(long double address, int value) {
  int a = PixelAddress(address);
  GraphicsScreen[a] = static_cast<uint8_t>(value);
  Charge(Cost.pixelWrite);
}
