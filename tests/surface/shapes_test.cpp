// Circles and arcs, the flood fill and the block copies of the graphics screen.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "platform/little_endian.h"
#include "platform/machine.h"
#include "surface/graphics.h"
#include "surface/text.h"
#include "tests/support/support.h"

namespace {

constexpr long double Pi = 3.14159265358979323846264338327950288L;

using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;

// Returns a set, so two drawings compare equal when they cover the same pixels, whatever the order
// or number of times they were drawn.
PixelSet PixelsOfColour(int colour) {
  PixelSet out;
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x)
      if (GraphicsScreen[x + ScreenWidth * y] == colour) out.insert({x, y});
  return out;
}


class ShapesTest : public ::testing::Test {
 protected:
  // The tests count on this call to leave all 64000 pixels at 0, and several call it again between
  // cases for that reason.
  void SetUp() override { SetGraphicsMode(); }

  // Wipes the screen first, so the result holds this circle alone. Anything a test drew earlier is
  // lost.
  static PixelSet Circle(int cx, int cy, long double r) {
    std::memset(GraphicsScreen, 0, 64000);
    DrawCircle(cx, cy, r, 9);
    return PixelsOfColour(9);
  }
  // Angles are in radians, from 0 at the right, counter-clockwise as seen on the screen. Like
  // Circle, it wipes the screen first.
  static PixelSet Arc(int cx, int cy, long double r, long double start, long double end) {
    std::memset(GraphicsScreen, 0, 64000);
    DrawArc(cx, cy, r, 9, start, end);
    return PixelsOfColour(9);
  }
};

TEST_F(ShapesTest, CircleExtentsFollowTheAspect) {
  PixelSet c = Circle(160, 100, 10);
  // Start values lie outside the screen, so the first pixel replaces all four.
  int minX = 999, maxX = -1, minY = 999, maxY = -1;
  for (auto [x, y] : c) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
    // Symmetric about both axes through the centre.
    EXPECT_TRUE(c.count({320 - x, y}) && c.count({x, 200 - y})) << x << "," << y;
  }
  // The radius is kept across and scaled by 213/256 down: 10 * 213/256 = 8.3, so 8 rows each way
  // from 100.
  EXPECT_EQ(minX, 150);
  EXPECT_EQ(maxX, 170);
  EXPECT_EQ(minY, 92);
  EXPECT_EQ(maxY, 108);
  for (Pixel p : {Pixel{170, 100}, Pixel{150, 100}, Pixel{160, 92}, Pixel{160, 108}})
    EXPECT_TRUE(c.count(p)) << p.first << "," << p.second;
  // Only the outline is drawn; the centre stays empty.
  EXPECT_FALSE(c.count({160, 100}));
}

TEST_F(ShapesTest, CircleRadiusRoundingAndPoints) {
  // The radius is rounded to an integer, halves to even: 0.5 and -0.4 give 0, which is a single
  // point, while 1.5 and 2.5 both give 2.
  EXPECT_EQ(Circle(50, 50, 0), (PixelSet{{50, 50}}));
  EXPECT_EQ(Circle(50, 50, 0.5L), (PixelSet{{50, 50}}));
  EXPECT_EQ(Circle(50, 50, -0.4L), (PixelSet{{50, 50}}));
  EXPECT_EQ(Circle(50, 50, 1.5L), Circle(50, 50, 2));
  EXPECT_EQ(Circle(50, 50, 2.5L), Circle(50, 50, 2));
  // Radius 1: the four neighbours (1 * 213/256 rounds to 1).
  EXPECT_EQ(Circle(50, 50, 1), (PixelSet{{51, 50}, {49, 50}, {50, 49}, {50, 51}}));
}

TEST_F(ShapesTest, LargeCircleDrawsOnlyItsOnScreenPoints) {
  PixelSet c = Circle(160, 100, 140);
  EXPECT_TRUE(c.count({20, 100}));
  EXPECT_TRUE(c.count({300, 100}));
  // The vertical radius is 116, so the top and bottom run off the screen and
  // the curve crosses rows 0 and 199.
  int top = 0, bottom = 0;
  // Each comparison adds 0 or 1, so these count the pixels on the first and last rows.
  for (auto [x, y] : c) {
    top += y == 0;
    bottom += y == 199;
  }
  EXPECT_GT(top, 0);
  EXPECT_GT(bottom, 0);
  EXPECT_EQ(c, Circle(160, 100, 140));  // same on a second draw
  // A circle wholly around the screen draws nothing.
  EXPECT_TRUE(Circle(160, 100, 30000).empty());
}

TEST_F(ShapesTest, CircleColours) {
  // Colour -1 stands for DrawColour, and larger values keep their low byte: 300 - 256 = 44. The
  // pixel read each time is the rightmost point, 5 to the right of the centre, which the arc from
  // 0 also covers.
  DrawColour = 33;
  DrawCircle(100, 100, 5, -1);
  EXPECT_EQ(GraphicsScreen[105 + 320 * 100], 33);
  DrawCircle(100, 100, 5, 300);
  EXPECT_EQ(GraphicsScreen[105 + 320 * 100], 44);
  DrawArc(100, 100, 5, -1, 0, Pi);
  EXPECT_EQ(GraphicsScreen[105 + 320 * 100], 33);
}

TEST_F(ShapesTest, ArcQuadrants) {
  PixelSet full = Circle(160, 100, 20);
  struct Case {
    long double start, end;
    bool (*inQuadrant)(int dx, int dy);
  };
  // Screen y grows downwards, so the upper half has dy <= 0. The comparisons include 0 because an
  // axis pixel belongs to the arcs on both sides of it.
  const Case cases[] = {
      {0, Pi / 2, [](int dx, int dy) { return dx >= 0 && dy <= 0; }},
      {Pi / 2, Pi, [](int dx, int dy) { return dx <= 0 && dy <= 0; }},
      {Pi, 3 * Pi / 2, [](int dx, int dy) { return dx <= 0 && dy >= 0; }},
      {3 * Pi / 2, 2 * Pi, [](int dx, int dy) { return dx >= 0 && dy >= 0; }},
      {0, Pi, [](int dx, int dy) { return dy <= 0; }},
      {Pi, 2 * Pi, [](int dx, int dy) { return dy >= 0; }},
      {Pi / 2, 3 * Pi / 2, [](int dx, int dy) { return dx <= 0; }},
  };
  for (const Case& c : cases) {
    // The expected arc is cut out of the full circle, so this also shows that an arc uses the very
    // pixels of the circle.
    PixelSet expected;
    for (auto [x, y] : full)
      if (c.inQuadrant(x - 160, y - 100)) expected.insert({x, y});
    EXPECT_EQ(Arc(160, 100, 20, c.start, c.end), expected) << c.start << " to " << c.end;
  }
  EXPECT_EQ(Arc(160, 100, 20, 0, 2 * Pi), full);
  // In single precision 2 pi comes out slightly above the true value, and it must still be
  // accepted as a full turn.
  EXPECT_EQ(Arc(160, 100, 20, 0, static_cast<float>(2 * Pi)), full);
}

TEST_F(ShapesTest, ArcEndsOnTheAxes) {
  // Start and end on an axis include the axis pixel.
  PixelSet topRight = Arc(160, 100, 20, 0, Pi / 2);
  EXPECT_TRUE(topRight.count({180, 100}));
  // The top point is at 100 - 17 = 83 and the bottom one at 100 + 17 = 117.
  EXPECT_TRUE(topRight.count({160, 83}));  // 20 * 213/256 = 16.6, so 17
  PixelSet bottomLeft = Arc(160, 100, 20, Pi, 3 * Pi / 2);
  EXPECT_TRUE(bottomLeft.count({140, 100}));
  EXPECT_TRUE(bottomLeft.count({160, 117}));
  EXPECT_FALSE(bottomLeft.count({180, 100}));
  // A zero-length arc at angle 0 is the right axis pixel.
  EXPECT_EQ(Arc(160, 100, 20, 0, 0), (PixelSet{{180, 100}}));
}

// Radius 5, worked through by hand: P = 4; the midpoint iterates are (0,5),
// (1,5), (2,5), (3,4), (4,3); the vertical offsets 5 -> 4, 4 -> 3, 3 -> 2
// (2.496 + 1/2 floored), 2 -> 2, 1 -> 1. Angles as single precision values,
// each a little above the exact multiple of pi/4.
TEST_F(ShapesTest, ArcPointSetsAtRadiusFive) {
  using Offsets = std::set<std::pair<int, int>>;
  const float quarterPi = 0.785398185f, halfPi = 1.57079637f, sevenQuartersPi = 5.49778748f;
  const struct {
    const char* name;
    float start, end;
    // A full turn has 8P = 32 positions, so pi/4 is position 4. It closes the first arc and opens
    // the second, which is why both contain (4, -2) and (3, -3).
    Offsets expected;  // (dx, dy) from the centre
  } cases[] = {
      // Positions 0..4: the first octant, and the second octant's point at x 4.
      {"0 to pi/4", 0, quarterPi, {{5, 0}, {5, -1}, {5, -2}, {4, -2}, {3, -3}}},
      // Positions 4..8 (the top axis is 2P = 8).
      {"pi/4 to pi/2", quarterPi, halfPi, {{4, -2}, {3, -3}, {2, -4}, {1, -4}, {0, -4}}},
      // 7 pi/4 is 8P - 4 = 28: positions 28..32 and 0..4 through angle 0.
      {"7pi/4 to pi/4", sevenQuartersPi, quarterPi,
       {{5, 0}, {5, -1}, {5, -2}, {4, -2}, {3, -3}, {5, 1}, {5, 2}, {4, 2}, {3, 3}}},
      // A single position: the points at position 8, the top.
      {"pi/2 to pi/2", halfPi, halfPi, {{0, -4}}},
  };
  for (const auto& c : cases) {
    Offsets drawn;
    for (auto [x, y] : Arc(100, 100, 5, c.start, c.end)) drawn.insert({x - 100, y - 100});
    EXPECT_EQ(drawn, c.expected) << c.name;
  }
}

TEST_F(ShapesTest, ArcThroughAngleZero) {
  PixelSet full = Circle(160, 100, 20);
  // A start greater than the end runs on through angle 0 instead of being swapped or refused.
  PixelSet right = Arc(160, 100, 20, 7 * Pi / 4, Pi / 4);
  EXPECT_TRUE(right.count({180, 100}));
  bool above = false, below = false;
  for (auto [x, y] : right) {
    EXPECT_TRUE(full.count({x, y}));
    // At pi/4 the horizontal offset is 20 * 0.707 = 14.1, so no point lies left of 160 + 14.
    EXPECT_GE(x, 174) << x << "," << y;  // only the right quarter of the turn
    above = above || y < 100;
    below = below || y > 100;
  }
  EXPECT_TRUE(above && below);
  // From the left axis round through 0 to the right axis: the lower half.
  PixelSet lower;
  for (auto [x, y] : full)
    if (y >= 100) lower.insert({x, y});
  // The order of the angles matters: 0 to pi is the upper half, pi to 0 the lower.
  EXPECT_EQ(Arc(160, 100, 20, Pi, 0), lower);
}

// Angles far enough apart to fall on different positions at these radii
// (equal positions make a one-position arc both ways).
TEST_F(ShapesTest, ArcAndItsComplementMakeTheCircle) {
  // 0 and 2 pi are both listed although they are the same direction. One order of that pair draws
  // the whole circle, so the union holds whatever the other order adds.
  const long double angles[] = {0, 0.3L, Pi / 4, 1, Pi / 2, 2.5L, Pi, 4, 5.5L, 6.2L, 2 * Pi};
  for (long double r : {20.0L, 57.0L}) {
    PixelSet full = Circle(160, 100, r);
    for (long double a : angles)
      for (long double b : angles) {
        if (a == b) continue;
        PixelSet both = Arc(160, 100, r, a, b);
        PixelSet other = Arc(160, 100, r, b, a);
        both.insert(other.begin(), other.end());
        EXPECT_EQ(both, full) << "r " << r << ": " << a << ", " << b;
      }
  }
}

TEST_F(ShapesTest, NegativeAngleAlsoDrawsTheRadius) {
  // The size of the negative angle is the one used: -pi/2 starts the arc at the top, as pi/2 does,
  // and not at the bottom. The sign adds a line from the centre to that end.
  PixelSet withLine = Arc(160, 100, 20, -Pi / 2, Pi);
  PixelSet arcOnly = Arc(160, 100, 20, Pi / 2, Pi);
  for (int y = 83; y <= 100; ++y) EXPECT_TRUE(withLine.count({160, y})) << y;
  for (Pixel p : arcOnly) EXPECT_TRUE(withLine.count(p));
  // The line covers rows 83 to 100, 18 pixels, and shares one with the arc.
  EXPECT_EQ(withLine.size(), arcOnly.size() + 17);  // (160,83) is on both
}

TEST_F(ShapesTest, FloodFillWholeScreen) {
  struct Case {
    int x, y, paint, border;
  };
  // Nothing on a screen of zeros stops the fill, so every seed, opposite corners included, must
  // reach all 320 * 200 pixels.
  const Case cases[] = {{0, 0, 15, 15}, {0, 0, 15, -1}, {319, 199, 15, 15}, {200, 50, 15, 7}};
  for (const Case& c : cases) {
    // Without a fresh screen the 15s of the last case would satisfy the count by themselves.
    SetGraphicsMode();
    FloodFill(c.x, c.y, c.paint, c.border);
    EXPECT_EQ(PixelsOfColour(15).size(), 64000u) << c.x << "," << c.y << " " << c.border;
  }
}

TEST_F(ShapesTest, FloodFillNothingToDo) {
  FillBox(0, 0, 319, 199, 7);
  FloodFill(10, 10, 15, 7);  // seed on the border colour
  EXPECT_EQ(PixelsOfColour(7).size(), 64000u);
  SetGraphicsMode();
  // Seeds just off the left, bottom and right edges are ignored without an error.
  FloodFill(-1, 10, 15, 7);
  FloodFill(10, 200, 15, 7);
  FloodFill(320, 0, 15, 15);
  EXPECT_EQ(PixelsOfColour(0).size(), 64000u);
}

// Box outline of colour 7 from (10, 10) to (100, 100).
void DrawFrame() {
  // Each side starts where the previous one ends, which closes the corners. The inside runs from
  // 11 to 99, 89 pixels each way.
  DrawLine(10, 10, 100, 10, 7);
  DrawLine(100, 10, 100, 100, 7);
  DrawLine(100, 100, 10, 100, 7);
  DrawLine(10, 100, 10, 10, 7);
}

TEST_F(ShapesTest, FloodFillInsideShapes) {
  struct Case {
    const char* name;
    std::function<void()> walls;
    int seedX, seedY;
  };
  // The comb's teeth leave their gap at the bottom and the top in turn, so the fill has to wind
  // through. The diagonal's pixels touch only at their corners, and the fill must not slip between
  // them.
  const Case cases[] = {
      {"box", [] {}, 50, 50},
      // Reaching the other half needs the spread back past the end of a run,
      // upwards and downwards.
      {"wall from the top", [] { DrawLine(50, 10, 50, 90, 7); }, 30, 50},
      {"wall from the bottom", [] { DrawLine(50, 20, 50, 100, 7); }, 30, 50},
      {"two walls", [] { DrawLine(40, 10, 40, 90, 7); DrawLine(70, 20, 70, 100, 7); }, 20, 30},
      {"comb", [] { for (int x = 20; x < 100; x += 4) DrawLine(x, x % 8 ? 11 : 15, x, x % 8 ? 95 : 99, 7); }, 11, 50},
      {"paint-coloured specks", [] { for (int i = 0; i < 40; ++i) PlotPoint(12 + (i * 37) % 87, 12 + (i * 53) % 87, 15); }, 50, 50},
      {"diagonal", [] { DrawLine(11, 99, 99, 11, 7); }, 20, 20},
  };
  for (const Case& c : cases) {
    SetGraphicsMode();
    DrawFrame();
    c.walls();
    // Taken after the frame and the walls are drawn, so it is the picture the fill starts from.
    std::vector<uint8_t> before(GraphicsScreen, GraphicsScreen + 64000);
    FloodFill(c.seedX, c.seedY, 15, 7);
    // Reference: the 4-connected region of non-border pixels around the seed.
    std::vector<uint8_t> expected = before;
    std::deque<Pixel> open = {{c.seedX, c.seedY}};
    // A separate record of visited pixels is needed: a speck already in the paint colour is no
    // border, and judging by colour alone would take it for a pixel already done.
    std::vector<bool> seen(64000);
    seen[c.seedX + 320 * c.seedY] = true;
    while (!open.empty()) {
      auto [x, y] = open.front();
      open.pop_front();
      expected[x + 320 * y] = 15;
      for (Pixel n : {Pixel{x + 1, y}, Pixel{x - 1, y}, Pixel{x, y + 1}, Pixel{x, y - 1}}) {
        // Must come before the address is formed: x = 320 would otherwise turn into the first
        // pixel of the next row.
        if (n.first < 0 || n.first > 319 || n.second < 0 || n.second > 199) continue;
        int a = n.first + 320 * n.second;
        if (seen[a] || before[a] == 7) continue;
        seen[a] = true;
        open.push_back(n);
      }
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), GraphicsScreen)) << c.name;
  }
}

TEST_F(ShapesTest, FloodFillMatchesConnectedRegionAmongScatteredBorders) {
  // The density is the rough percentage of pixels turned into border.
  for (int density : {5, 15, 30}) {
    SetGraphicsMode();
    // A fixed seed gives the same pattern on every run; the unsigned product simply wraps.
    uint32_t seed = 12345;
    for (int a = 0; a < 64000; ++a) {
      seed = seed * 1103515245u + 12345u;
      if ((seed >> 16) % 100 < static_cast<uint32_t>(density)) GraphicsScreen[a] = 7;
    }
    // The seed pixel may have been made a border, in which case the fill would do nothing.
    GraphicsScreen[160 + 320 * 100] = 0;
    std::vector<uint8_t> before(GraphicsScreen, GraphicsScreen + 64000);
    FloodFill(160, 100, 15, 7);
    std::vector<uint8_t> expected = before;
    std::deque<int> open = {160 + 320 * 100};
    // The screen holds only 0 and 7 before the fill, so here the painted copy can also serve as
    // the record of visited pixels.
    expected[open.front()] = 15;
    while (!open.empty()) {
      int a = open.front();
      open.pop_front();
      int x = a % 320, y = a / 320;
      // -1 marks a neighbour off the screen. Without the test on x, the left neighbour of (0, 1),
      // address 320, would be 319, the right end of row 0.
      int next[4] = {x > 0 ? a - 1 : -1, x < 319 ? a + 1 : -1, y > 0 ? a - 320 : -1, y < 199 ? a + 320 : -1};
      for (int n : next)
        if (n >= 0 && expected[n] == 0) {
          expected[n] = 15;
          open.push_back(n);
        }
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), GraphicsScreen)) << "density " << density;
  }
}

TEST_F(ShapesTest, FloodFillStopsAtARowAlreadyInThePaintColour) {
  DrawFrame();
  DrawLine(11, 50, 99, 50, 15);  // wholly paint colour between the borders
  // The fill climbs from row 80 and paints up to row 51. Row 50 has nothing left to paint, so the
  // spread ends there although 15 is not the border colour, and the rows above stay 0.
  FloodFill(50, 80, 15, 7);
  for (int y = 11; y <= 99; ++y) {
    int expected = y >= 50 ? 15 : 0;
    EXPECT_EQ(GraphicsScreen[30 + 320 * y], expected) << y;
  }
  // One pixel of another colour in that row lets the fill through.
  SetGraphicsMode();
  DrawFrame();
  DrawLine(11, 50, 99, 50, 15);
  PlotPoint(98, 50, 0);
  FloodFill(50, 80, 15, 7);
  for (int y = 11; y <= 99; ++y) EXPECT_EQ(GraphicsScreen[30 + 320 * y], 15) << y;
  // With the border equal to the paint colour the row is a border.
  SetGraphicsMode();
  DrawLine(0, 50, 319, 50, 15);
  // The line spans the full width, so there is no way round it and rows 0 to 49 keep their 0.
  FloodFill(50, 80, 15, 15);
  EXPECT_EQ(GraphicsScreen[30 + 320 * 20], 0);
  EXPECT_EQ(GraphicsScreen[30 + 320 * 80], 15);
}

TEST_F(ShapesTest, FloodFillOwnSeedRunSpreadsEvenInThePaintColour) {
  DrawFrame();
  DrawLine(11, 50, 99, 50, 15);
  FloodFill(50, 50, 15, 7);
  // The seed's row is followed both ways even though it needs no paint, so the whole inside of 89
  // x 89 pixels is filled.
  EXPECT_EQ(PixelsOfColour(15).size(), 89u * 89u);
}

TEST_F(ShapesTest, FloodFillQueueFullIsOutOfMemory) {
  // Every other row is broken into 160 one-pixel stretches, each of which
  // waits in the queue.
  for (int y = 1; y < 200; y += 2)
    for (int x = 0; x < 320; x += 2) GraphicsScreen[x + 320 * y] = 7;
  // Row 0 has no border, so the seed's run is the full 320 pixels wide and meets all 160 gaps of
  // row 1 at once. The expected result is error number 7.
  EXPECT_EQ(ErrorOf([] { FloodFill(5, 0, 15, 7); }), 7);
}

TEST_F(ShapesTest, CopyRectLayout) {
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 51; ++x) GraphicsScreen[x + 320 * y] = static_cast<uint8_t>(x + 7 * y);
  // Each value is at most 50 + 7 * 10 = 120, so it fits a byte, and a mix-up of rows or columns
  // would show.
  uint8_t block[2004];
  // The filler makes a write past the block's end visible.
  std::memset(block, 0xEE, sizeof block);
  CopyRect(0, 0, 50, 10, block, sizeof block);
  // The header is two 16-bit values: the width in bits, 51 * 8 = 408, and the number of rows, 11.
  // The pixels follow row by row from byte 4, so the block takes 4 + 51 * 11 = 565 bytes.
  EXPECT_EQ(ReadLe16(block), 408u);
  EXPECT_EQ(ReadLe16(block + 2), 11u);
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 51; ++x) ASSERT_EQ(block[4 + 51 * y + x], x + 7 * y) << x << "," << y;
  EXPECT_EQ(block[565], 0xEE);
  // Corners in any order; an exact-size buffer is enough.
  uint8_t exact[565];
  CopyRect(50, 10, 0, 0, exact, sizeof exact);
  EXPECT_EQ(std::memcmp(block, exact, 565), 0);
}

TEST_F(ShapesTest, CopyAndXorPasteShowsTheWordInverted) {
  FillBox(0, 0, 50, 10, 0);
  FillBox(3, 2, 9, 8, 15);
  FillBox(20, 0, 22, 10, 15);
  // Kept because the screen is filled over before the paste, and the expected values come from the
  // picture as it was copied.
  std::vector<uint8_t> word(GraphicsScreen, GraphicsScreen + 64000);
  uint8_t block[2004];
  CopyRect(0, 0, 50, 10, block, sizeof block);
  FillBox(0, 0, 319, 199, 15);
  PasteRect(140, 90, block, PasteMode::Xor);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      int expected = 15;
      // 15 ^ 15 is 0 and 15 ^ 0 is 15, so the drawn parts turn dark on the bright ground. Pixels
      // outside the 51 x 11 area must not change.
      if (x >= 140 && x <= 190 && y >= 90 && y <= 100) expected = word[(x - 140) + 320 * (y - 90)] == 15 ? 0 : 15;
      ASSERT_EQ(GraphicsScreen[x + 320 * y], expected) << x << "," << y;
    }
}

TEST_F(ShapesTest, PasteModes) {
  struct Case {
    PasteMode mode;
    uint8_t result;
  };
  // The two bytes are chosen so that the five modes give five different results: 0xFE, 0x08, 0xC3,
  // 0x3C and 0xF6.
  const Case cases[] = {
      {PasteMode::Or, 0xCA | 0x3C},          {PasteMode::And, 0xCA & 0x3C},
      {PasteMode::CopyInverted, 0xFF ^ 0x3C}, {PasteMode::Copy, 0x3C},
      {PasteMode::Xor, 0xCA ^ 0x3C},
  };
  for (const Case& c : cases) {
    SetGraphicsMode();
    FillBox(0, 0, 2, 1, 0x3C);
    // Exactly enough: 4 bytes of header and 3 * 2 pixels.
    uint8_t block[10];
    CopyRect(0, 0, 2, 1, block, sizeof block);
    FillBox(0, 0, 319, 199, 0xCA);
    // The block ends at (319, 199), the last pixel of the screen. The checks after the loop look
    // just left of it and just above it.
    PasteRect(317, 198, block, c.mode);
    for (int y = 198; y <= 199; ++y)
      for (int x = 317; x <= 319; ++x) EXPECT_EQ(GraphicsScreen[x + 320 * y], c.result) << static_cast<int>(c.mode);
    EXPECT_EQ(GraphicsScreen[316 + 320 * 199], 0xCA);
    EXPECT_EQ(GraphicsScreen[317 + 320 * 197], 0xCA);
  }
  EXPECT_EQ(static_cast<int>(PasteMode::Or), 0);
  EXPECT_EQ(static_cast<int>(PasteMode::Xor), 4);
}

TEST_F(ShapesTest, Errors) {
  // Static, so the lambdas below can use it without capturing it.
  static uint8_t block[2004];
  struct Case {
    const char* name;
    bool textShown;
    std::function<void()> call;
    int error;
  };
  // Error 0 means the call succeeds. Radius -0.6 rounds to -1 and is refused, while -0.4 would
  // round to 0. For -40000 the overflow is reported, not the sign. 6.3 is just past 2 pi = 6.283,
  // and 564 is one byte less than a 51 x 11 block needs.
  const Case cases[] = {
      {"circle on text screen", true, [] { DrawCircle(10, 10, 5, 1); }, 5},
      {"arc on text screen", true, [] { DrawArc(10, 10, 5, 1, 0, 1); }, 5},
      {"fill on text screen", true, [] { FloodFill(10, 10, 1, 2); }, 5},
      {"copy on text screen", true, [] { CopyRect(0, 0, 5, 5, block, sizeof block); }, 5},
      {"paste on text screen", true, [] { PasteRect(0, 0, block, PasteMode::Xor); }, 5},
      {"circle colour -2", false, [] { DrawCircle(10, 10, 5, -2); }, 5},
      {"arc colour -3", false, [] { DrawArc(10, 10, 5, -3, 0, 1); }, 5},
      {"negative radius", false, [] { DrawCircle(10, 10, -1, 1); }, 5},
      {"radius -0.6", false, [] { DrawCircle(10, 10, -0.6L, 1); }, 5},
      {"radius overflow", false, [] { DrawCircle(10, 10, 32767.5L, 1); }, 6},
      {"negative radius overflow", false, [] { DrawCircle(10, 10, -40000, 1); }, 6},
      {"start beyond 2 pi", false, [] { DrawArc(10, 10, 5, 1, 6.3L, 1); }, 5},
      {"end beyond -2 pi", false, [] { DrawArc(10, 10, 5, 1, 0, -6.3L); }, 5},
      {"buffer one byte short", false, [] { CopyRect(0, 0, 50, 10, block, 564); }, 5},
      {"copy off the screen", false, [] { CopyRect(300, 0, 320, 10, block, sizeof block); }, 5},
      {"off-screen circle", false, [] { DrawCircle(-100, -100, 20, 1); }, 0},
      {"arc at -2 pi", false, [] { DrawArc(-100, 10, 5, 1, -2 * Pi, 0); }, 0},
  };
  for (const Case& c : cases) {
    SetGraphicsMode();
    // Only the record of which screen is shown is changed, and it is put back after the call so
    // that the next case starts in graphics.
    if (c.textShown) ShownScreen = ScreenKind::Text;
    EXPECT_EQ(ErrorOf(c.call), c.error) << c.name;
    ShownScreen = ScreenKind::Graphics;
  }
}

TEST_F(ShapesTest, PasteMustFitOnTheScreen) {
  uint8_t block[2004];
  CopyRect(0, 0, 50, 10, block, sizeof block);
  struct Case {
    int x, y, error;
  };
  // The block is 51 x 11, so its last pixel lies at x + 50 and y + 10: (269, 189) just fits,
  // ending at (319, 199), and one step further either way is an error. Nothing is clipped.
  const Case cases[] = {{269, 189, 0}, {270, 189, 5}, {269, 190, 5}, {-1, 0, 5}, {0, -1, 5}, {0, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(ErrorOf([&] { PasteRect(c.x, c.y, block, PasteMode::Copy); }), c.error) << c.x << "," << c.y;
  // 5 is one past Xor, the highest mode.
  EXPECT_EQ(ErrorOf([&] { PasteRect(0, 0, block, static_cast<PasteMode>(5)); }), 5);
}

TEST_F(ShapesTest, ShapesChargeTheirCosts) {
  // VirtualNanos is a running total, so each cost is measured as the difference across one call.
  int64_t before = VirtualNanos;
  DrawCircle(160, 100, 0, 1);
  // Radius 0 is a single point: the setup cost and one point.
  EXPECT_EQ(VirtualNanos - before, Cost.circleSetup + Cost.circlePoint);
  before = VirtualNanos;
  DrawCircle(-1, 100, 0, 1);
  // A point off the screen is charged as a skip instead of a point.
  EXPECT_EQ(VirtualNanos - before, Cost.circleSetup + Cost.circleSkip);
  uint8_t block[600];
  before = VirtualNanos;
  CopyRect(0, 0, 50, 10, block, sizeof block);
  // 51 * 11 = 561: the pixels are charged, the 4 header bytes are not.
  EXPECT_EQ(VirtualNanos - before, 561 * Cost.copyByte);
  before = VirtualNanos;
  PasteRect(0, 0, block, PasteMode::Or);
  EXPECT_EQ(VirtualNanos - before, 561 * Cost.copyByte);
}

}  // namespace
