// The graphics screen: mode set, palette ports and default palette, points,
// lines with their pixel rule and clipping, boxes, pixel bytes, errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "surface/graphics.h"
#include "surface/text.h"
#include "tests/support/support.h"

namespace {

using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;

// Reads the screen memory directly and takes any non-zero byte as lit. Pixels drawn in colour 0 do
// not show, so the tests that use it draw in other colours on a cleared screen.
PixelSet LitPixels() {
  PixelSet lit;
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x)
      if (GraphicsScreen[x + ScreenWidth * y] != 0) lit.insert({x, y});
  return lit;
}

// The line's pixels by the closed formula: the minor coordinate is
// floor(i * minor / major + 3/4).
PixelSet FormulaLine(int x1, int y1, int x2, int y2) {
  // With the left end first, both directions of a line give the same set. A vertical line is not
  // swapped; there s carries the direction, and the set is the same from either end.
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  int dx = x2 - x1, ady = std::abs(y2 - y1), s = y2 >= y1 ? 1 : -1;
  PixelSet out;
  if (dx == 0 && ady == 0) {
    out.insert({x1, y1});
  } else if (ady < dx) {
    // The formula over a common denominator, in whole numbers. For (0,0)-(10,1), i = 2 gives (8 +
    // 30) / 40 = 0 and i = 3 gives (12 + 30) / 40 = 1, so the step comes at x = 3. The numerator
    // is not negative, so the division is a floor; the sign s is applied afterwards, which makes
    // rising and falling lines mirror images.
    for (int i = 0; i <= dx; ++i) out.insert({x1 + i, y1 + s * ((4 * i * ady + 3 * dx) / (4 * dx))});
  } else {
    // Exact diagonals come here too: with dx == ady the quotient is j + 3/4, cut to j. ady cannot
    // be 0, as the single point was handled above.
    for (int j = 0; j <= ady; ++j) out.insert({x1 + (4 * j * dx + 3 * ady) / (4 * ady), y1 + s * j});
  }
  return out;
}

PixelSet RowRun(int x1, int x2, int y) {
  PixelSet out;
  for (int x = x1; x <= x2; ++x) out.insert({x, y});
  return out;
}


// The mode set before each test gives it a cleared picture, the default palette and DrawColour 15,
// whatever the test before it left in these globals.
class GraphicsScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { SetGraphicsMode(); }
};

// The expected pixels are spelled out without FormulaLine, so that a mistake in the formula cannot
// hide the same mistake in DrawLine. Cases with their ends swapped share one set, because the
// direction must not change the pixels.
TEST_F(GraphicsScreenTest, LinePixelRule) {
  struct Case {
    int x1, y1, x2, y2;
    PixelSet expected;
  };
  // The slope of 1 in 10 reaches the next row at x = 3, not at the middle: 3 * 1/10 + 3/4 = 1.05,
  // while x = 2 gives 0.95. The steep set is the same line with x and y exchanged.
  PixelSet shallow = RowRun(0, 2, 0);
  for (const Pixel& p : RowRun(3, 10, 1)) shallow.insert(p);
  PixelSet steep = {{0, 0}, {0, 1}, {0, 2}};
  for (int y = 3; y <= 10; ++y) steep.insert({1, y});
  const Case cases[] = {
      {0, 0, 10, 1, shallow},
      {10, 1, 0, 0, shallow},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {3, 3, 0, 0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {5, 5, 5, 5, {{5, 5}}},
      {0, 0, 1, 10, steep},
      {1, 10, 0, 0, steep},
      {7, 20, 7, 23, {{7, 20}, {7, 21}, {7, 22}, {7, 23}}},
      {7, 23, 7, 20, {{7, 20}, {7, 21}, {7, 22}, {7, 23}}},
      {0, 1, 10, 0, {{0, 1}, {1, 1}, {2, 1}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}}},
      {0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
      {100, 50, 319, 50, RowRun(100, 319, 50)},
  };
  for (const Case& c : cases) {
    SetGraphicsMode();
    DrawLine(c.x1, c.y1, c.x2, c.y2, 9);
    EXPECT_EQ(LitPixels(), c.expected) << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
  }
}

// Draws 27 * 27 offsets around (100, 100), the zero-length line among them, in both directions.
// The ends stay within 87 to 113, so clipping plays no part and a mismatch lies in the pixel rule.
TEST_F(GraphicsScreenTest, LinesFollowTheFormulaInEveryDirection) {
  for (int dx = -13; dx <= 13; ++dx) {
    for (int dy = -13; dy <= 13; ++dy) {
      // 64000 is 320 * 200, the bytes of the visible picture and all that LitPixels looks at.
      std::memset(GraphicsScreen, 0, 64000);
      DrawLine(100, 100, 100 + dx, 100 + dy, 9);
      ASSERT_EQ(LitPixels(), FormulaLine(100, 100, 100 + dx, 100 + dy)) << dx << "," << dy;
      std::memset(GraphicsScreen, 0, 64000);
      DrawLine(100 + dx, 100 + dy, 100, 100, 9);
      ASSERT_EQ(LitPixels(), FormulaLine(100, 100, 100 + dx, 100 + dy)) << "reversed " << dx << "," << dy;
    }
  }
}

// An end beyond an edge is moved along the line to that edge, the shift D in the other coordinate
// is rounded, and the line is then drawn afresh between the moved ends. For (-100,-60)-(400,240)
// the right end goes from x = 400 to 319: D = -81 * 300 / 500 = -48.6, rounded to -49, and 240 -
// 49 = 191.
TEST_F(GraphicsScreenTest, LineClipping) {
  struct Case {
    int x1, y1, x2, y2;
    bool visible;
    int cx1, cy1, cx2, cy2;  // the ends after clipping
  };
  const Case cases[] = {
      {-10, 100, 330, 100, true, 0, 100, 319, 100},
      {-20, 5, -1, 50, false, 0, 0, 0, 0},        // wholly left
      {330, -5, 400, 250, false, 0, 0, 0, 0},     // wholly right
      {10, 200, 300, 260, false, 0, 0, 0, 0},     // wholly below
      {-30, -1, 330, -40, false, 0, 0, 0, 0},     // wholly above
      {5, -10, 5, 300, true, 5, 0, 5, 199},
      {-10, 0, 10, 20, true, 0, 10, 10, 20},
      {-10, -10, 10, 10, true, 0, 0, 10, 10},
      // D = 0.5 rounds away from zero to 1.
      {-1, 0, 1, 1, true, 0, 1, 1, 1},
      // D = -0.5 rounds to -1.
      {-1, 1, 1, 0, true, 0, 0, 1, 0},
      // D = -10.5 rounds to -11: the end lands on the corner (319, 199).
      {300, 190, 340, 210, true, 300, 190, 319, 199},
      // Both ends moved; D = -48.6 rounds to -49.
      {-100, -60, 400, 240, true, 0, 0, 319, 191},
      // The first end moved twice: left to (0, -20), then top to (20, 0).
      {-10, -30, 50, 30, true, 20, 0, 50, 30},
      // Passes the corner without entering the screen: after the left edge
      // both ends lie above.
      {-10, 5, 5, -10, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SetGraphicsMode();
    DrawLine(c.x1, c.y1, c.x2, c.y2, 9);
    PixelSet expected;
    // An invisible line must leave the screen empty, so its four zeros are not read; taken as ends
    // they would ask for a pixel at (0, 0).
    if (c.visible) expected = FormulaLine(c.cx1, c.cy1, c.cx2, c.cy2);
    PixelSet onScreen;
    for (const Pixel& p : expected)
      if (p.first >= 0 && p.first < 320 && p.second >= 0 && p.second < 200) onScreen.insert(p);
    EXPECT_EQ(LitPixels(), onScreen) << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
  }
}

// Corners may come in either order and belong to the box: (300,190)-(400,250) keeps 20 columns and
// 10 rows. A box wholly outside must draw nothing, not a strip squeezed onto the nearest edge,
// which is what clamping both corners alone would give.
TEST_F(GraphicsScreenTest, FillBoxClipping) {
  struct Case {
    int x1, y1, x2, y2;
    int ex1, ey1, ex2, ey2;  // expected rectangle, ex1 > ex2 for none
  };
  const Case cases[] = {
      {300, 190, 400, 250, 300, 190, 319, 199},
      {400, 250, 300, 190, 300, 190, 319, 199},
      {-5, -5, 3, 2, 0, 0, 3, 2},
      {10, 20, 10, 20, 10, 20, 10, 20},
      {-1000, -1000, 1000, 1000, 0, 0, 319, 199},
      {320, 0, 400, 100, 1, 0, 0, 0},
      {0, -20, 100, -1, 1, 0, 0, 0},
      {-32768, 200, 32767, 32767, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SetGraphicsMode();
    FillBox(c.x1, c.y1, c.x2, c.y2, 9);
    PixelSet expected;
    for (int y = c.ey1; y <= c.ey2; ++y)
      for (int x = c.ex1; x <= c.ex2; ++x) expected.insert({x, y});
    EXPECT_EQ(LitPixels(), expected) << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
  }
}

// Coordinates are rounded to the nearest whole number, halves to even, before the screen check. So
// -0.5 becomes 0 and is drawn, 319.4 becomes 319 and is drawn, but 319.5 becomes 320 and falls
// outside. A point outside draws nothing and is not moved to the edge.
TEST_F(GraphicsScreenTest, PlotRounding) {
  struct Case {
    long double x, y;
    bool drawn;
    int px, py;
  };
  const Case cases[] = {
      {2.5L, 3.5L, true, 2, 4},     {-0.5L, 0, true, 0, 0},     {0.5L, 1.5L, true, 0, 2},
      {10.4999L, 7.5001L, true, 10, 8}, {319.4L, 199.4L, true, 319, 199}, {319.5L, 0, false, 0, 0},
      {0, 199.5L, false, 0, 0},      {-0.6L, 5, false, 0, 0},     {-32768.5L, 5, false, 0, 0},
  };
  for (const Case& c : cases) {
    SetGraphicsMode();
    PlotPoint(c.x, c.y, 9);
    PixelSet expected;
    if (c.drawn) expected.insert({c.px, c.py});
    EXPECT_EQ(LitPixels(), expected) << c.x << "," << c.y;
  }
}

TEST_F(GraphicsScreenTest, ColourArguments) {
  // The background of 7 tells a pixel drawn in colour 0 from one not drawn at all.
  std::memset(GraphicsScreen, 7, 64000);
  DrawColour = 9;
  // A colour keeps its low byte: 256 gives 0, 300 gives 44, -2 gives 254 and 511 gives 255. Only
  // -1 is special, and only for lines and boxes, where it stands for DrawColour.
  PlotPoint(0, 0, 256);
  PlotPoint(1, 0, -1);
  PlotPoint(2, 0, 300);
  DrawLine(0, 1, 3, 1, -1);
  DrawLine(0, 2, 3, 2, -2);
  FillBox(0, 3, 3, 3, -1);
  FillBox(0, 4, 3, 4, 511);
  EXPECT_EQ(GraphicsScreen[0], 0);
  EXPECT_EQ(GraphicsScreen[1], 255);  // -1 is not DrawColour for a point
  EXPECT_EQ(GraphicsScreen[2], 44);
  // Offset 3 in a row is the far end of the line or box, so these checks also show that the last
  // pixel is included.
  EXPECT_EQ(GraphicsScreen[320 + 3], 9);
  EXPECT_EQ(GraphicsScreen[640 + 3], 254);
  EXPECT_EQ(GraphicsScreen[960 + 3], 9);
  EXPECT_EQ(GraphicsScreen[1280 + 3], 255);
}

TEST_F(GraphicsScreenTest, PaletteEntryStoresLowSixBits) {
  // 70 is 64 + 6 and leaves 6, while 128 has no bits among the low six and leaves 0. Larger values
  // are cut, not held at 63.
  SetPaletteEntry(3, 1, 70, 128);
  EXPECT_EQ(Palette[3][0], 1);
  EXPECT_EQ(Palette[3][1], 6);
  EXPECT_EQ(Palette[3][2], 0);
  SetPaletteEntry(259, 63, 64, -1);  // index byte 3; -1 is byte 255
  EXPECT_EQ(Palette[3][0], 63);
  EXPECT_EQ(Palette[3][1], 0);
  EXPECT_EQ(Palette[3][2], 63);
}

TEST_F(GraphicsScreenTest, PalettePortProtocol) {
  // The write index advances after every third component.
  WritePort(0x3C8, 10);
  // Seven values from entry 10 on fill entries 10 and 11 and then only the red of entry 12.
  for (int v : {1, 2, 3, 4, 5, 6, 7}) WritePort(0x3C9, v);
  EXPECT_EQ(Palette[10][0], 1);
  EXPECT_EQ(Palette[10][2], 3);
  EXPECT_EQ(Palette[11][0], 4);
  EXPECT_EQ(Palette[11][2], 6);
  EXPECT_EQ(Palette[12][0], 7);
  uint8_t def[3];
  DefaultPaletteEntry(12, def);
  // A single component takes effect at once, without waiting for the other two, so green still has
  // its default here.
  EXPECT_EQ(Palette[12][1], def[1]);
  // A new index starts again at red.
  WritePort(0x3C8, 20);
  // The port stood at green of entry 12. Had the new index not reset the component, 33 would land
  // in the green of entry 20.
  WritePort(0x3C9, 33);
  EXPECT_EQ(Palette[20][0], 33);
  // Entry 255 wraps to 0.
  WritePort(0x3C8, 255);
  for (int v : {1, 2, 3, 4}) WritePort(0x3C9, v);
  EXPECT_EQ(Palette[255][2], 3);
  EXPECT_EQ(Palette[0][0], 4);
}

TEST_F(GraphicsScreenTest, DefaultPaletteEntries) {
  struct Case {
    int index;
    uint8_t r, g, b;
  };
  const Case cases[] = {
      {0, 0, 0, 0},       {6, 42, 21, 0},    {7, 42, 42, 42},   {8, 21, 21, 21},  {15, 63, 63, 63},
      {16, 0, 0, 0},      {23, 24, 24, 24},  {31, 63, 63, 63},  {32, 0, 0, 63},   {34, 31, 0, 63},
      {36, 63, 0, 63},    {38, 63, 0, 31},   {40, 63, 0, 0},    {42, 63, 31, 0},  {44, 63, 63, 0},
      {46, 31, 63, 0},    {48, 0, 63, 0},    {50, 0, 63, 31},   {52, 0, 63, 63},  {54, 0, 31, 63},
      {55, 0, 16, 63},    {56, 31, 31, 63},  {64, 63, 31, 31},  {104, 0, 0, 28},  {117, 21, 28, 0},
      {176, 0, 0, 16},    {247, 11, 12, 16}, {248, 0, 0, 0},    {255, 0, 0, 0},
  };
  // Each entry first gets a colour that is not its default, so that an entry ResetPalette left out
  // would show. The cases then check both DefaultPaletteEntry and the palette as stored.
  for (int i = 0; i < 256; ++i) SetPaletteEntry(i, 1, 2, 3);
  ResetPalette();
  for (const Case& c : cases) {
    uint8_t rgb[3];
    DefaultPaletteEntry(c.index, rgb);
    EXPECT_EQ(rgb[0], c.r) << c.index;
    EXPECT_EQ(rgb[1], c.g) << c.index;
    EXPECT_EQ(rgb[2], c.b) << c.index;
    EXPECT_EQ(Palette[c.index][0], c.r) << c.index;
    EXPECT_EQ(Palette[c.index][1], c.g) << c.index;
    EXPECT_EQ(Palette[c.index][2], c.b) << c.index;
  }
}

// The hue blocks walked as a colour wheel: from (L0, L0, L4) each step moves
// one component one level along the block's ramp: red up, blue down, green
// up, red down, blue up, green down, four steps each, the last step closing
// the ring back at entry 0 of the block.
TEST_F(GraphicsScreenTest, DefaultPaletteHueBlocksWalkTheColourWheel) {
  // One row for each block, from level 0 to level 4. Entry 34 is block 0, step 2: two steps of red
  // have turned the levels {0, 0, 4} into {2, 0, 4}, which the first row makes 31, 0, 63.
  const uint8_t ramps[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                               {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                               {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  const struct {
    int component, step;
  } walk[6] = {{0, +1}, {2, -1}, {1, +1}, {0, -1}, {2, +1}, {1, -1}};
  for (int k = 0; k < 9; ++k) {
    int level[3] = {0, 0, 4};
    for (int j = 0; j < 24; ++j) {
      // The nine blocks of 24 take entries 32 to 247, which is why the loop over the other entries
      // skips exactly that range.
      const int index = 32 + 24 * k + j;
      uint8_t rgb[3];
      DefaultPaletteEntry(index, rgb);
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(rgb[c], ramps[k][level[c]]) << "entry " << index << " component " << c;
        EXPECT_EQ(Palette[index][c], rgb[c]) << "entry " << index;
      }
      // The level moves after the checks, so j = 0 still tests the starting colour. j / 4 chooses
      // the leg of the walk: after j = 3 red stands at 4, and from j = 4 on blue goes down.
      level[walk[j / 4].component] += walk[j / 4].step;
    }
    // The three levels are packed as decimal digits, so the starting point {0, 0, 4} reads as 4.
    // This checks the walk itself, not the palette.
    EXPECT_EQ(level[0] * 100 + level[1] * 10 + level[2], 4) << "block " << k << " closes its ring";
  }
  // The 16 standard colours, the grey ramp and the black tail, entry by entry.
  const uint8_t standard[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                   {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                   {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                   {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  const uint8_t greys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 256; ++i) {
    if (i >= 32 && i < 248) continue;
    for (int c = 0; c < 3; ++c) {
      const int want = i < 16 ? standard[i][c] : i < 32 ? greys[i - 16] : 0;
      EXPECT_EQ(Palette[i][c], want) << "entry " << i << " component " << c;
    }
  }
}

TEST_F(GraphicsScreenTest, ModeSetResetsScreenPaletteAndTextGrid) {
  // The state checked below is first moved away from its default, so that a value the mode set
  // failed to reset would be noticed.
  FillBox(0, 0, 319, 199, 5);
  WritePixelByte(65000, 9);
  SetPaletteEntry(7, 0, 0, 0);
  DrawColour = 3;
  TextColour = 3;
  CursorRow = 10;
  CursorCol = 12;
  ShownScreen = ScreenKind::Text;
  SetGraphicsMode();
  EXPECT_EQ(ShownScreen, ScreenKind::Graphics);
  EXPECT_TRUE(LitPixels().empty());
  EXPECT_EQ(Palette[7][0], 42);
  EXPECT_EQ(DrawColour, 15);
  EXPECT_EQ(TextColour, 15);
  EXPECT_EQ(TextCols, 40);
  EXPECT_EQ(TextRows, 25);
  EXPECT_EQ(CursorRow, 1);
  EXPECT_EQ(CursorCol, 1);
  EXPECT_FALSE(StartingTextScreen);
}

TEST_F(GraphicsScreenTest, ResetPaletteLeavesPixels) {
  FillBox(0, 0, 9, 9, 5);
  ResetPalette();
  // Both corners belong to the box, so it covers 10 * 10 pixels. A palette reset changes how they
  // look, not the bytes on the screen.
  EXPECT_EQ(LitPixels().size(), 100u);
}

TEST_F(GraphicsScreenTest, PixelBytes) {
  PlotPoint(17, 33, 77);
  // A pixel's address is x + 320 * y, so the corner (319, 199) is 63999, the last one of the
  // picture.
  EXPECT_EQ(ReadPixelByte(17 + 320 * 33), 77);
  DrawLine(0, 199, 319, 199, 12);
  EXPECT_EQ(ReadPixelByte(63999), 12);
  WritePixelByte(270 + 320, 270);
  // 590 is 270 + 320, and the value 270 is stored as its low byte, 270 - 256 = 14.
  EXPECT_EQ(GraphicsScreen[590], 14);
  // Addresses past the picture store and read back but are not drawn on.
  WritePixelByte(64000, 200);
  WritePixelByte(-1, 201);  // 65535
  EXPECT_EQ(ReadPixelByte(64000), 200);
  EXPECT_EQ(ReadPixelByte(65535), 201);
  EXPECT_EQ(GraphicsScreen[65535], 201);
  WritePixelByte(-32768, 5);  // 32768
  EXPECT_EQ(ReadPixelByte(32768), 5);
  // Real addresses round halves to even.
  WritePixelByte(2.5L, 31);
  WritePixelByte(3.5L, 32);
  EXPECT_EQ(GraphicsScreen[2], 31);
  EXPECT_EQ(GraphicsScreen[4], 32);
  // 1.5 rounds to address 2, as 2.5 did above, so reading uses the same rounding as writing.
  EXPECT_EQ(ReadPixelByte(1.5L), GraphicsScreen[2]);
}

TEST_F(GraphicsScreenTest, PrimitivesChargeTheirCosts) {
  struct Case {
    const char* name;
    std::function<void()> call;
    int64_t cost;
  };
  // Lines and boxes pay for visible pixels only: x from -10 to 9 leaves 10 pixels, and columns 315
  // to 319 by rows 0 to 9 leave 50. The point lies off the screen and still costs the full amount.
  // The expressions must follow any change in how clipped pixels are charged.
  const Case cases[] = {
      {"point", [] { PlotPoint(400, 0, 1); }, Cost.plotPoint},
      {"line", [] { DrawLine(-10, 5, 9, 5, 1); }, Cost.lineSetup + 10 * Cost.linePixel},
      {"box", [] { FillBox(315, 0, 330, 9, 1); }, Cost.boxSetup + 50 * Cost.boxPixel},
      {"read", [] { ReadPixelByte(3); }, Cost.pixelRead},
      {"write", [] { WritePixelByte(3, 1); }, Cost.pixelWrite},
      {"palette", [] { SetPaletteEntry(1, 2, 3, 4); }, Cost.paletteWrite},
      {"reset", [] { ResetPalette(); }, Cost.resetPalette},
      {"mode", [] { SetGraphicsMode(); }, Cost.modeSwitch},
  };
  for (const Case& c : cases) {
    int64_t before = VirtualNanos;
    c.call();
    EXPECT_EQ(VirtualNanos - before, c.cost) << c.name;
  }
}

// Error 5 is for drawing while the text screen is shown, 6 for a number out of range, and 0 means
// that the call went through. The range is judged after rounding: 32767.5 becomes 32768 and fails,
// -32768.5 becomes -32768 and passes. Addresses go up to 65535, so 65535.5, rounded to 65536,
// fails.
TEST_F(GraphicsScreenTest, Errors) {
  struct Case {
    const char* name;
    bool textShown;
    std::function<void()> call;
    int error;
  };
  const Case cases[] = {
      {"point on text screen", true, [] { PlotPoint(1, 1, 1); }, 5},
      {"line on text screen", true, [] { DrawLine(1, 1, 2, 2, 1); }, 5},
      {"box on text screen", true, [] { FillBox(1, 1, 2, 2, 1); }, 5},
      {"x overflow", false, [] { PlotPoint(32767.5L, 0, 1); }, 6},
      {"y overflow", false, [] { PlotPoint(0, -32769.0L, 1); }, 6},
      {"not a number", false, [] { PlotPoint(std::nanl(""), 0, 1); }, 6},
      {"address overflow", false, [] { ReadPixelByte(65535.5L); }, 6},
      {"negative address overflow", false, [] { WritePixelByte(-32769, 1); }, 6},
      {"line coordinate overflow", false, [] { DrawLine(0, 0, 40000, 0, 1); }, 6},
      {"far off-screen point", false, [] { PlotPoint(-32768.5L, 32767.4L, 1); }, 0},
      {"off-screen line", false, [] { DrawLine(-32768, -5, -1, 32767, 1); }, 0},
  };
  for (const Case& c : cases) {
    SetGraphicsMode();
    if (c.textShown) ShownScreen = ScreenKind::Text;
    EXPECT_EQ(ErrorOf(c.call), c.error) << c.name;
    ShownScreen = ScreenKind::Graphics;
    // Neither a refused call nor one that lies wholly off the screen may leave a pixel behind.
    EXPECT_TRUE(LitPixels().empty()) << c.name;
  }
}

}  // namespace
