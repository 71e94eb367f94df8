// The starfield, the logo glyphs, the title scene and the sample grid: their
// arithmetic and pictures, the row cues, and the scenes run in-process on the
// headless platform with the songs of the build.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/trace.h"
#include "scenes/glyphs.h"
#include "scenes/sample_grid.h"
#include "scenes/scroller.h"
#include "scenes/starfield.h"
#include "scenes/title.h"
#include "show/startup.h"
#include "show/timeline.h"
#include "sound/engine.h"
#include "sound/resources.h"
#include "surface/graphics.h"
#include "surface/text.h"

namespace {

HeadlessOptions AtTime(int64_t hundredths) {
  HeadlessOptions options;
  options.startHundredths = hundredths;
  return options;
}

int Pixel(int x, int y) { return GraphicsScreen[y * ScreenWidth + x]; }
std::vector<uint8_t> Picture() { return std::vector<uint8_t>(GraphicsScreen, GraphicsScreen + 64000); }

struct Box {
  int x1, y1, x2, y2;
  bool Contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

// Pixels that satisfy `is`, as their bounding box (x1 > x2 when none).
Box BoundsOf(const std::function<bool(int)>& is) {
  Box b{ScreenWidth, ScreenHeight, -1, -1};
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x)
      if (is(Pixel(x, y))) b = {std::min(b.x1, x), std::min(b.y1, y), std::max(b.x2, x), std::max(b.y2, y)};
  return b;
}

// Text on the graphics grid: every pixel of each cell is `ink` where the
// font has a dot, else 0.
void ExpectGraphicsText(int row, int col, const std::string& text, int ink) {
  for (size_t i = 0; i < text.size(); ++i) {
    const int x0 = 8 * (col - 1 + static_cast<int>(i)), y0 = 8 * (row - 1);
    const uint8_t* glyph = Font8x8[static_cast<uint8_t>(text[i])];
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(Pixel(x0 + x, y0 + y), (glyph[y] & (0x80 >> x)) ? ink : 0)
            << "'" << text[i] << "' of \"" << text << "\" at " << x0 + x << "," << y0 + y;
  }
}

void BlankGraphicsScreen() {
  SetGraphicsMode();
  while (!PollKey().empty()) {
  }
}

void WhiteGraphicsScreen() {
  SetGraphicsMode();
  FloodFill(0, 0, 15, 15);
}

// The generator's step, written out here to check the draws of the scenes.
uint32_t NextSeed(uint32_t seed) { return (seed * 16598013u + 12820163u) & 0xFFFFFFu; }
long double SeedValue(uint32_t seed) { return seed / 16777216.0L; }

long double Nearest(long double v) { return std::nearbyint(v); }

// ---- Sample grid ----

class SampleGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHeadlessPlatform(HeadlessOptions{});
    SetGraphicsMode();
    std::memset(SampleGrid, 0, sizeof SampleGrid);
  }
};

TEST_F(SampleGridTest, OnlyTheTopLeftPixelOfEachBlockIsRead) {
  WritePixelByte(5 + 320 * 9, 200);
  SnapshotScreen(1);
  for (int i = 0; i < 4000; ++i) ASSERT_EQ(SampleGrid[i].Sample[0], 0) << i;

  WritePixelByte(316 + 320 * 196, 9);
  SnapshotScreen(1);
  EXPECT_EQ(SampleGrid[3999].Sample[0], 9);
  for (int i = 0; i < 3999; ++i) ASSERT_EQ(SampleGrid[i].Sample[0], 0) << i;
}

TEST_F(SampleGridTest, EachLayerHoldsItsOwnPicture) {
  for (int i = 0; i < 64000; ++i) GraphicsScreen[i] = static_cast<uint8_t>((i * 7 + i / 320 * 13) & 255);
  for (int i = 0; i < 4000; ++i) SampleGrid[i].Sample[4] = 77;
  std::vector<int> layers;
  TraceSink = [&](const TraceEvent& e) {
    if (e.event == "snapshot") layers.push_back(e.value);
  };
  const int64_t before = VirtualNanos;
  SnapshotScreen(3);
  const int64_t spent = VirtualNanos - before;
  TraceSink = nullptr;
  EXPECT_EQ(layers, std::vector<int>{3});
  EXPECT_EQ(spent, 4000 * Cost.pixelRead);
  for (int row = 0; row < 50; ++row)
    for (int col = 0; col < 80; ++col) {
      const GridCell& cell = SampleGrid[row * 80 + col];
      ASSERT_EQ(cell.Sample[2], Pixel(4 * col, 4 * row)) << row << "," << col;
      ASSERT_EQ(cell.Sample[4], 77);
      ASSERT_EQ(cell.Sample[0], 0);
    }
}

// ---- Starfield ----

class StarfieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineForTesting();  // no song: every row query reads 0
    StartHeadlessPlatform(options_);
    BlankGraphicsScreen();
    std::fill(std::begin(StarTable), std::end(StarTable), Star{});
    PassCount = 0;
  }
  void TearDown() override { TraceSink = nullptr; }
  HeadlessOptions options_;
};

TEST_F(StarfieldTest, FirstStarFromTheStartSeedAndTheNoonClock) {
  StartHeadlessPlatform(AtTime(12 * 360000));
  RandomSeed = 327680;
  InitStars();
  // Seeded from 43200.0 (0x40E5180000000000): bits 8-23 become 0x40E5 ^ 0x1800.
  uint32_t seed = 0x58E5 << 8;
  uint32_t draws[4];
  for (uint32_t& d : draws) d = seed = NextSeed(seed);
  ASSERT_EQ(draws[0], 9236419u);  // the generator step, worked out by hand
  const Star& s = StarTable[1];
  EXPECT_EQ(s.X, 16);       // floor(0.5505 * 320) - 160
  EXPECT_EQ(s.Y, 2);        // floor(0.5141 * 200) - 100
  EXPECT_EQ(s.Depth, static_cast<float>(SeedValue(draws[2]) * 3));
  EXPECT_EQ(s.Colour, 8);   // floor(0.3968 * 3) + 1 = 2
  // First plot: the whole number nearest to 16 x 0.2719 (4.35) halved is 2;
  // 2 x 0.2719 (0.54) gives 1, halved 0. The exact half would be (162.18, 100.27).
  EXPECT_EQ(Pixel(162, 100), 8);
  EXPECT_EQ(ShownScreen, ScreenKind::Graphics);
  for (int i = 1; i <= StarCount; ++i) {
    const Star& t = StarTable[i];
    ASSERT_TRUE(t.X == std::floor(t.X) && t.X >= -160 && t.X <= 159) << i;
    ASSERT_TRUE(t.Y == std::floor(t.Y) && t.Y >= -100 && t.Y <= 99) << i;
    ASSERT_TRUE(t.Depth >= 0 && t.Depth < 3) << i;
    ASSERT_TRUE(t.Colour == 7 || t.Colour == 8 || t.Colour == 15) << i;
  }
  // Every first dot, in star order: the product rounded (halves to even),
  // then halved towards zero (-5 gives -2, not -3).
  std::vector<uint8_t> dots(64000, 0);
  int negativeOdd = 0;
  for (int i = 1; i <= StarCount; ++i) {
    const Star& t = StarTable[i];
    const int px = static_cast<int>(Nearest(t.X * static_cast<long double>(t.Depth)));
    const int py = static_cast<int>(Nearest(t.Y * static_cast<long double>(t.Depth)));
    negativeOdd += (px < 0 && px % 2 != 0) + (py < 0 && py % 2 != 0);
    const int x = px / 2 + 160, y = py / 2 + 100;
    if (x >= 0 && x < 320 && y >= 0 && y < 200) dots[x + 320 * y] = static_cast<uint8_t>(t.Colour);
  }
  EXPECT_GT(negativeOdd, 0);
  EXPECT_EQ(Picture(), dots);
}

TEST_F(StarfieldTest, FirstDotStaysWhereTheHalvingRuleMissesTheExactHalf) {
  StartHeadlessPlatform(AtTime(12 * 360000));
  RandomSeed = 327680;
  InitStars();
  // A star whose first dot (rounded product, halved) differs from the exact
  // half that every later erase uses.
  int found = 0;
  int dotX = 0, dotY = 0;
  for (int i = 1; i <= StarCount && !found; ++i) {
    const Star& s = StarTable[i];
    const long double px = s.X * static_cast<long double>(s.Depth), py = s.Y * static_cast<long double>(s.Depth);
    const int hx = static_cast<int>(Nearest(px)) / 2 + 160, hy = static_cast<int>(Nearest(py)) / 2 + 100;
    if (hx != static_cast<int>(Nearest(px / 2 + 160)) && hy == static_cast<int>(Nearest(py / 2 + 100)) &&
        Pixel(hx, hy) == s.Colour && hx != 160) {
      found = i;
      dotX = hx;
      dotY = hy;
    }
  }
  ASSERT_NE(found, 0);
  const int colour = static_cast<int>(StarTable[found].Colour);
  for (int n = 0; n < 3; ++n) StepStar(found);
  EXPECT_EQ(Pixel(dotX, dotY), colour) << "star " << found;
}

struct StepCase {
  const char* name;
  float x, y, depth, passes;
  bool respawn;
  bool wraps;  // the depth falls back to 0
};

TEST_F(StarfieldTest, StepStarBandsWrapAndRespawn) {
  const std::vector<StepCase> cases = {
      {"inside", 10, 10, 1, 0, false, false},
      {"sx 360 leaves on the right", 100, 0, 4, 200, true, false},
      {"sx 359.5 stays", 100, 0, 3.99f, 200, false, false},
      {"sx -40.5 rounds to -40", -401, 0, 1, 200, true, false},
      {"sx -39.5 rounds to -40", -399, 0, 1, 200, true, false},
      {"sx -38.5 rounds to -38", -397, 0, 1, 200, false, false},
      {"sy -40 leaves at the top", 0, -280, 1, 200, true, false},
      {"sy -39.5 stays", 0, -279, 1, 200, false, false},
      {"sy 219.5: 279.5 rounds to 280", 0, 239, 1, 200, true, false},
      {"sy 220.5: 280.5 rounds to 280", 0, 241, 1, 200, true, false},
      {"sy 219 stays", 0, 238, 1, 200, false, false},
      {"both bands: respawned once", 100, 239, 4, 200, true, false},
      {"depth over 3 wraps before pass 100", 10, 10, 2.9f, 99, false, true},
      {"depth over 3 keeps from pass 100", 10, 10, 2.9f, 100, false, false},
      {"depth of exactly 3 keeps", 10, 10, 2.8f, 0, false, false},
  };
  ASSERT_EQ(static_cast<float>(2.8f + static_cast<long double>(0.2f)), 3.0f);
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    BlankGraphicsScreen();
    const uint32_t seed = 123456;
    RandomSeed = seed;
    PassCount = c.passes;
    StarTable[7] = {c.x, c.y, 15, c.depth};
    const long double oldX = Nearest(c.x * static_cast<long double>(c.depth) / 2 + 160);
    const long double oldY = Nearest(c.y * static_cast<long double>(c.depth) / 2 + 100);
    if (oldX >= 0 && oldX < 320 && oldY >= 0 && oldY < 200) PlotPoint(oldX, oldY, 15);
    StepStar(7);
    const Star& s = StarTable[7];
    EXPECT_EQ(s.Colour, 15);
    float x = c.x, y = c.y;
    float depth = c.wraps ? 0 : static_cast<float>(c.depth + static_cast<long double>(0.2f));
    if (c.respawn) {
      const uint32_t r1 = NextSeed(seed), r2 = NextSeed(r1);
      EXPECT_EQ(RandomSeed, r2);  // two draws, once
      x = static_cast<float>(std::floor(SeedValue(r1) * 320) - 160);
      y = static_cast<float>(std::floor(SeedValue(r2) * 200) - 100);
      depth = 0.2f;
    } else {
      EXPECT_EQ(RandomSeed, seed);
    }
    EXPECT_EQ(s.X, x);
    EXPECT_EQ(s.Y, y);
    EXPECT_EQ(s.Depth, depth);
    const long double newX = Nearest(x * static_cast<long double>(depth) / 2 + 160);
    const long double newY = Nearest(y * static_cast<long double>(depth) / 2 + 100);
    const bool shown = newX >= 0 && newX < 320 && newY >= 0 && newY < 200;
    if (shown) {
      EXPECT_EQ(Pixel(static_cast<int>(newX), static_cast<int>(newY)), 15);
    }
    if (oldX >= 0 && oldX < 320 && oldY >= 0 && oldY < 200 && !(oldX == newX && oldY == newY)) {
      EXPECT_EQ(Pixel(static_cast<int>(oldX), static_cast<int>(oldY)), 0);  // erased
    }
  }
}

TEST_F(StarfieldTest, StarAtTheCentreStaysForEver) {
  StarTable[1] = {0, 0, 7, 0.5f};
  PassCount = 250;
  RandomSeed = 99;
  for (int n = 0; n < 2000; ++n) StepStar(1);
  EXPECT_EQ(StarTable[1].X, 0);
  EXPECT_EQ(StarTable[1].Y, 0);
  EXPECT_GT(StarTable[1].Depth, 400);
  EXPECT_EQ(RandomSeed, 99u);  // never placed anew
  EXPECT_EQ(Pixel(160, 100), 7);
}

TEST_F(StarfieldTest, EscCutsOnlyThePassShort) {
  struct Stop {};
  options_.onFrame = [](int64_t frame) {
    if (frame >= 4) throw Stop{};
  };
  StartHeadlessPlatform(options_);
  for (int i = 1; i <= StarCount; ++i) StarTable[i] = {0, 0, 15, 0};
  PassCount = 100;  // no early wrap: the depth counts the steps
  PushKey("a");     // taken after star 1 and dropped
  PushKey("\x1b");  // taken after star 2: the pass ends
  std::vector<std::string> scenes;
  TraceSink = [&](const TraceEvent& e) {
    if (e.event == "scene") scenes.push_back(e.name);
  };
  EXPECT_THROW(RunStarfield(), Stop);
  TraceSink = nullptr;
  EXPECT_EQ(scenes, std::vector<std::string>{"RunStarfield"});
  EXPECT_EQ(PollKey(), "");

  // Steps of each star, from its depth (0.2 added in single precision).
  std::vector<float> depths{0};
  for (int n = 0; n < 100; ++n) depths.push_back(static_cast<float>(depths.back() + static_cast<long double>(0.2f)));
  auto steps = [&](int i) {
    auto at = std::find(depths.begin(), depths.end(), StarTable[i].Depth);
    return at == depths.end() ? -1 : static_cast<int>(at - depths.begin());
  };
  const int passes = static_cast<int>(PassCount) - 100;  // the short one included
  ASSERT_GE(passes, 2);
  // Stars 1 and 2 were moved in every pass, the others in all but the first;
  // the pass under way has moved stars 1 to k.
  int previous = 1;
  for (int i = 1; i <= StarCount; ++i) {
    const int extra = steps(i) - (i <= 2 ? passes : passes - 1);
    ASSERT_TRUE(extra == 0 || extra == 1) << "star " << i << " steps " << steps(i);
    ASSERT_LE(extra, previous) << "star " << i;
    previous = extra;
  }
  EXPECT_EQ(Pixel(160, 100), 15);
}

TEST_F(StarfieldTest, KeyboardIsPolledAfterEveryStarButTheLast) {
  struct Stop {};
  for (int i = 1; i <= StarCount; ++i) StarTable[i] = {0, 0, 15, 0};
  PassCount = 100;  // no early wrap: the depth counts the steps
  for (int i = 1; i < StarCount; ++i) PushKey("a");
  PushKey("b");
  // 499 keys fill the polls of the first pass; the next key is taken after
  // star 1 of the second pass, not after star 500 of the first.
  TraceSink = [](const TraceEvent& e) {
    if (e.event == "key" && e.name == "b") throw Stop{};
  };
  EXPECT_THROW(RunStarfield(), Stop);
  TraceSink = nullptr;
  EXPECT_EQ(PassCount, 101);
  const float one = static_cast<float>(0 + static_cast<long double>(0.2f));
  const float two = static_cast<float>(one + static_cast<long double>(0.2f));
  EXPECT_EQ(StarTable[1].Depth, two);
  for (int i = 2; i <= StarCount; ++i) ASSERT_EQ(StarTable[i].Depth, one) << i;
  EXPECT_EQ(PollKey(), "");
}

TEST_F(StarfieldTest, RowCuesAskTheRowFourTimes) {
  // Off the cue rows nothing is drawn: one call is four row queries.
  const int64_t before = VirtualNanos;
  PollRowCues();
  EXPECT_EQ(VirtualNanos - before, 4 * Cost.songQuery);
}

// ---- Logo glyphs ----

const Box Glyph1Cell{103, 75, 135, 125};
const Box Glyph2Cell{140, 91, 160, 125};
const Box Glyph3Cell{165, 78, 205, 125};
const Box CaptionRow{0, 136, 319, 143};

class GlyphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHeadlessPlatform(HeadlessOptions{});
    BlankGraphicsScreen();
  }
};

struct GlyphCase {
  const char* name;
  void (*draw)();
  const GlyphStrokes* strokes;
  Box cell;
  int captionCol;
  const char* caption;
};

const GlyphCase Glyphs[] = {
    {"q", DrawGlyph1, &Glyph1, Glyph1Cell, 11, "quemby"},
    {"V", DrawGlyph2, &Glyph2, Glyph2Cell, 18, "velloran"},
    {"8", DrawGlyph3, &Glyph3, Glyph3Cell, 27, "ocht"},
};

TEST_F(GlyphTest, EachGlyphStaysInItsCellWithItsCaption) {
  for (const GlyphCase& g : Glyphs) {
    SCOPED_TRACE(g.name);
    BlankGraphicsScreen();
    g.draw();
    ExpectGraphicsText(18, g.captionCol, g.caption, 15);
    for (int y = 0; y < ScreenHeight; ++y)
      for (int x = 0; x < ScreenWidth; ++x) {
        const int v = Pixel(x, y);
        if (CaptionRow.Contains(x, y)) continue;
        if (g.cell.Contains(x, y)) {
          ASSERT_TRUE(v == 0 || v == 7 || v == 15) << x << "," << y;
        } else {
          ASSERT_EQ(v, 0) << "outside the cell at " << x << "," << y;
        }
      }
    // Outline strokes and solid parts are both there.
    const Box grey = BoundsOf([](int v) { return v == 7; });
    EXPECT_LE(grey.x1, grey.x2);
    const Box white = BoundsOf([](int v) { return v == 15; });
    EXPECT_LT(white.y1, CaptionRow.y1);
  }
}

TEST_F(GlyphTest, DrawingAgainGivesTheSamePicture) {
  for (const GlyphCase& g : Glyphs) {
    SCOPED_TRACE(g.name);
    BlankGraphicsScreen();
    g.draw();
    const std::vector<uint8_t> once = Picture();
    g.draw();
    g.draw();
    EXPECT_EQ(Picture(), once);
  }
}

TEST_F(GlyphTest, OnlyGlyphTwoIsFilled) {
  DrawGlyph2();
  EXPECT_EQ(Pixel(145, 108), 15);
  // The body is closed: its fill stays inside the cell (checked above), and
  // every white pixel of the cell touches only white or grey.
  for (int y = Glyph2Cell.y1; y <= Glyph2Cell.y2; ++y)
    for (int x = Glyph2Cell.x1; x <= Glyph2Cell.x2; ++x)
      if (Pixel(x, y) == 15) {
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
          ASSERT_NE(Pixel(x + dx, y + dy), 0) << x << "," << y;
      }

  // Glyph 3's fill starts on its own grey outline and paints nothing.
  BlankGraphicsScreen();
  DrawGlyph3();
  const std::vector<uint8_t> filled = Picture();
  EXPECT_EQ(Pixel(205, 108), 7);
  BlankGraphicsScreen();
  MoveCursor(18, 27);
  PrintText("ocht", true);
  DrawStrokes(Glyph3, 15, 7);
  EXPECT_EQ(Picture(), filled);
}

TEST_F(GlyphTest, UncoveredPixelsOfGlyphsOneAndThreeKeepTheirColour) {
  for (const GlyphCase& g : {Glyphs[0], Glyphs[2]}) {
    SCOPED_TRACE(g.name);
    BlankGraphicsScreen();
    g.draw();
    const std::vector<uint8_t> strokes = Picture();
    // A background of colours 1 to 6 (no grey, no white).
    BlankGraphicsScreen();
    for (int i = 0; i < 64000; ++i) GraphicsScreen[i] = static_cast<uint8_t>(1 + (i * 5 + i / 320) % 6);
    const std::vector<uint8_t> background = Picture();
    g.draw();
    for (int y = g.cell.y1; y <= g.cell.y2; ++y)
      for (int x = g.cell.x1; x <= g.cell.x2; ++x) {
        const int i = y * 320 + x;
        ASSERT_EQ(GraphicsScreen[i], strokes[i] ? strokes[i] : background[i]) << x << "," << y;
      }
  }
}

TEST_F(GlyphTest, InvertedLogoIsBlackOnWhite) {
  WhiteGraphicsScreen();
  DrawLogoInverted();
  EXPECT_EQ(TextColour, 0);
  EXPECT_EQ(DrawColour, 0);
  EXPECT_EQ(Pixel(145, 108), 0);  // glyph 2 solid
  EXPECT_EQ(Pixel(205, 108), 0);
  // The caption line: one solid band of 20 cells.
  for (int y = 0; y < ScreenHeight; ++y)
    for (int x = 0; x < ScreenWidth; ++x) {
      const bool band = x >= 80 && x <= 239 && y >= 136 && y <= 143;
      const bool glyph = Glyph1Cell.Contains(x, y) || Glyph2Cell.Contains(x, y) || Glyph3Cell.Contains(x, y);
      if (band) {
        ASSERT_EQ(Pixel(x, y), 0) << x << "," << y;
      } else if (!glyph) {
        ASSERT_EQ(Pixel(x, y), 15) << x << "," << y;
      }
    }
  // The same strokes as the first drawing, in black; the bodies of q and 8
  // stay white.
  for (const GlyphCase& g : Glyphs) {
    SCOPED_TRACE(g.name);
    const std::vector<uint8_t> inverted = Picture();
    BlankGraphicsScreen();
    g.draw();
    for (int y = g.cell.y1; y <= g.cell.y2; ++y)
      for (int x = g.cell.x1; x <= g.cell.x2; ++x)
        ASSERT_EQ(inverted[y * 320 + x], Pixel(x, y) ? 0 : 15) << x << "," << y;
    WhiteGraphicsScreen();
    DrawLogoInverted();
  }
}

// ---- Title letters ----

const Box LetterCells[4] = {{80, 83, 117, 117}, {123, 85, 153, 115}, {155, 83, 192, 117}, {200, 83, 220, 116}};

TEST(TitleLetters, EachLetterStaysInItsCell) {
  StartHeadlessPlatform(HeadlessOptions{});
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n + 1);
    WhiteGraphicsScreen();
    DrawStrokes(TitleLetter[n], 0, 0);
    EXPECT_TRUE(TitleLetter[n].boxes.empty());  // lines and arcs only
    const Box ink = BoundsOf([](int v) { return v != 15; });
    EXPECT_GE(ink.x1, LetterCells[n].x1);
    EXPECT_LE(ink.x2, LetterCells[n].x2);
    EXPECT_GE(ink.y1, LetterCells[n].y1);
    EXPECT_LE(ink.y2, LetterCells[n].y2);
    // Every stroke pixel is colour 0.
    for (int i = 0; i < 64000; ++i) ASSERT_TRUE(GraphicsScreen[i] == 0 || GraphicsScreen[i] == 15);
  }
}

// ---- Scenes with the songs of the build ----

struct SceneBegan {
  std::string name;
};

class SongTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe_ = std::string(QUOX_BINARY_DIR) + "/QUOX.EXE";
    fd_ = open(exe_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd_, 0) << "no " << exe_;
    ResourceBase = ReadResourceBaseOf(exe_.c_str());
    ASSERT_NE(ResourceBase, 0u) << "no resource base in " << exe_;
    ResetEngineForTesting();
    Start();
    ScenePasses = 0;
  }
  void TearDown() override {
    TraceSink = nullptr;
    if (fd_ >= 0) {
      FreeDriver();
      close(fd_);
    }
    ShowFile = {0, -1};
  }
  void Start() {
    StartHeadlessPlatform(options_);
    while (!PollKey().empty()) {
    }
  }
  // Song 1 playing from the given row, as start-up leaves it.
  void StartSongOne(int row) {
    int16_t port = -1, irq = 255, dma = 255;
    ASSERT_EQ(LoadDriver(exe_.c_str(), ResourceBase + GusDriverOffset, 45, 4096, port, irq, dma), DriverReady);
    ShowFile = {1, fd_};
    UseExpandedMemory = 0;
    LoadSong(fd_, ResourceBase + Module1Offset, UseExpandedMemory, ModuleHeader);
    ASSERT_EQ(UseExpandedMemory, SongLoaded);
    ChannelCount = CountChannels();
    OpenMixer(ChannelCount, 0);
    PlaySong();
    if (row != 0) SeekSongForTesting(0, row);
  }
  // Runs `scene` until the scene `next` begins; `watch` sees every event.
  void RunUntil(void (*scene)(), const std::string& next,
                std::function<void(const TraceEvent&)> watch = nullptr) {
    TraceSink = [next, watch](const TraceEvent& e) {
      if (watch) watch(e);
      if (e.event == "scene" && e.name == next) throw SceneBegan{e.name};
    };
    try {
      scene();
      ADD_FAILURE() << "the scene returned";
    } catch (const SceneBegan&) {
    }
    TraceSink = nullptr;
  }

  std::string exe_;
  int fd_ = -1;
  HeadlessOptions options_;
};

TEST_F(SongTest, RowCuesDrawTheGlyphsAndLeaveOnRow40) {
  StartSongOne(0);
  SetGraphicsMode();
  struct Case {
    int row;
    int captionCol;  // 0: nothing drawn
    const char* caption;
  };
  const Case cases[] = {{9, 0, ""}, {10, 11, "quemby"}, {11, 0, ""}, {20, 18, "velloran"},
                        {30, 27, "ocht"}, {39, 0, ""}, {50, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    ClearScreen();
    SeekSongForTesting(0, c.row);
    ASSERT_EQ(SongRow(), c.row);
    PollRowCues();
    if (c.captionCol) {
      ExpectGraphicsText(18, c.captionCol, c.caption, 15);
    } else {
      EXPECT_EQ(Picture(), std::vector<uint8_t>(64000, 0));
    }
  }
  // A cue fires at every call that finds its row.
  SeekSongForTesting(0, 20);
  for (int n = 0; n < 3; ++n) {
    ClearScreen();
    PollRowCues();
    ExpectGraphicsText(18, 18, "velloran", 15);
    EXPECT_EQ(Pixel(145, 108), 15);
  }
  ClearScreen();
  SeekSongForTesting(0, 40);
  RunUntil(PollRowCues, "RunTitleScene");
  EXPECT_EQ(PeekSongPosition().row, 40);
}

TEST_F(SongTest, EachRowCheckAsksTheSongAnew) {
  // The song reaches `row` between the first `before` checks of one call and
  // the next one: checks in the order 10, 20, 30, 40 each see the row of the
  // moment they ask.
  struct Case {
    int row;
    int before;  // checks that still see row - 1
    const char* drawn;  // caption shown afterwards, "" none
    bool title;         // the title scene begins
  };
  const Case cases[] = {
      {20, 1, "velloran", false},
      {30, 3, "", false},  // the row-30 check saw row 29, the row-40 check 30
      {40, 3, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    // The time after the seek at which the row begins, to 100 ns.
    auto seek = [&] {
      ResetEngineForTesting();
      Start();
      SetGraphicsMode();
      StartSongOne(0);
      SeekSongForTesting(0, c.row - 1);
      return VirtualNanos;
    };
    const int64_t seekedAt = seek();
    while (PeekSongPosition().row != c.row) CountDelay(1);
    const int64_t rowBegins = VirtualNanos;
    FreeDriver();

    ASSERT_EQ(seek(), seekedAt);
    const int64_t lastBefore = rowBegins - 100;  // still row - 1 there
    CountDelay((lastBefore - c.before * Cost.songQuery - VirtualNanos) / 100);
    ASSERT_EQ(PeekSongPosition().row, c.row - 1);
    bool title = false;
    TraceSink = [&](const TraceEvent& e) {
      if (e.event == "scene" && e.name == "RunTitleScene") throw SceneBegan{e.name};
    };
    try {
      PollRowCues();
    } catch (const SceneBegan&) {
      title = true;
    }
    TraceSink = nullptr;
    EXPECT_EQ(PeekSongPosition().row, c.row);
    EXPECT_EQ(title, c.title);
    if (*c.drawn) {
      ExpectGraphicsText(18, 18, c.drawn, 15);
      ExpectGraphicsText(18, 11, "      ", 15);  // no glyph 1
    } else if (!title) {
      EXPECT_EQ(Picture(), std::vector<uint8_t>(64000, 0));
    }
    FreeDriver();
  }
}

TEST_F(SongTest, OnRow40TheTitleBeginsBeforeAnyStarMoves) {
  StartSongOne(0);
  InitStars();
  std::vector<Star> before(std::begin(StarTable), std::end(StarTable));
  SeekSongForTesting(0, 40);
  RunUntil(RunStarfield, "RunTitleScene");
  for (int i = 1; i <= StarCount; ++i) {
    ASSERT_EQ(StarTable[i].X, before[i].X) << i;
    ASSERT_EQ(StarTable[i].Y, before[i].Y) << i;
    ASSERT_EQ(StarTable[i].Depth, before[i].Depth) << i;
  }
}

TEST_F(SongTest, TitleSceneFromRow40ToTheScroller) {
  // What each frame shows: when each title letter is first whole, with the
  // song position then.
  std::vector<std::vector<int>> letterInk(4);
  {
    SetGraphicsMode();
    std::vector<uint8_t> logo;
    for (int n = 0; n < 4; ++n) {
      WhiteGraphicsScreen();
      DrawStrokes(TitleLetter[n], 0, 0);
      for (int i = 0; i < 64000; ++i)
        if (GraphicsScreen[i] == 0) letterInk[n].push_back(i);
    }
  }
  std::map<int, SongPosition> letterSeen;
  options_.onFrame = [&](int64_t) {
    const SongPosition p = PeekSongPosition();
    if (p.song != 2 || GraphicsScreen[10 + 320 * 10] != 15) return;
    for (int n = 0; n < 4; ++n) {
      if (letterSeen.count(n)) continue;
      bool whole = true;
      for (int i : letterInk[n]) whole = whole && GraphicsScreen[i] == 0;
      if (whole) letterSeen[n] = p;
    }
  };
  Start();
  StartSongOne(40);
  CalibrationCount = 200000;
  std::memset(SampleGrid, 0, sizeof SampleGrid);

  // The starfield's picture on entry.
  SetGraphicsMode();
  for (int i = 0; i < 64000; i += 97) GraphicsScreen[i] = static_cast<uint8_t>(7 + (i % 3) * 4);
  DrawGlyph1();
  DrawGlyph2();
  DrawGlyph3();
  const std::vector<uint8_t> entry = Picture();
  PushKey("\x1b");  // the scene reads no keys

  std::map<std::string, SongPosition> marks;
  std::vector<int> snapshots;
  bool outlineWhole = false, outsideWhite = false;
  int fadeStartLevel = -1, fadeEndLevel = -1;
  RunUntil(RunTitleScene, "RunScrollerScene", [&](const TraceEvent& e) {
    if (e.event == "mark") marks[e.name] = PeekSongPosition();
    if (e.event == "snapshot") snapshots.push_back(e.value);
    if (e.event == "mark" && e.name == "frame-trace-end") {
      outlineWhole = true;
      for (int x = 68; x <= 238; ++x) outlineWhole = outlineWhole && Pixel(x, 75) == 0 && Pixel(x, 125) == 0;
      for (int y = 75; y <= 125; ++y) outlineWhole = outlineWhole && Pixel(68, y) == 0 && Pixel(238, y) == 0;
      // Nothing next to the outline, outside or inside, is touched.
      outsideWhite = true;
      for (int x = 67; x <= 239; ++x)
        for (int y : {74, 76, 124, 126})
          if ((x >= 69 && x <= 237) || y == 74 || y == 126) outsideWhite = outsideWhite && Pixel(x, y) == 15;
      for (int y = 74; y <= 126; ++y)
        for (int x : {67, 69, 237, 239})
          if ((y >= 76 && y <= 124) || x == 67 || x == 239) outsideWhite = outsideWhite && Pixel(x, y) == 15;
    }
    if (e.event == "mark" && e.name == "fade") fadeStartLevel = Palette[15][0];
    if (e.event == "mark" && e.name == "fade-end") fadeEndLevel = Palette[15][0];
    if (e.event == "scene" && e.name == "RunScrollerScene") marks["scroller"] = PeekSongPosition();
  });

  // Layer 1: the starfield with its glyphs, as it was on entry.
  for (int row = 0; row < 50; ++row)
    for (int col = 0; col < 80; ++col)
      ASSERT_EQ(SampleGrid[row * 80 + col].Sample[0], entry[4 * row * 320 + 4 * col]) << row << "," << col;
  EXPECT_EQ(snapshots, (std::vector<int>{1, 2}));

  // The second song plays with its own channels.
  EXPECT_EQ(ChannelCount, 9);
  EXPECT_EQ(UseExpandedMemory, SongLoaded);
  ASSERT_EQ(letterSeen.size(), 4u);
  const int letterRows[4] = {0, 16, 32, 48};
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n + 1);
    EXPECT_EQ(letterSeen[n].order, 0);
    EXPECT_EQ(letterSeen[n].row, letterRows[n]);
  }
  ASSERT_TRUE(marks.count("frame-trace") && marks.count("frame-trace-end"));
  EXPECT_EQ(marks["frame-trace"].song, 2);
  EXPECT_EQ(marks["frame-trace"].order, 1);
  EXPECT_EQ(marks["frame-trace"].row, 0);
  EXPECT_TRUE(outlineWhole);
  EXPECT_TRUE(outsideWhite);
  // The frame trace ends before row 52, the fade after it.
  EXPECT_LT(marks["frame-trace-end"].row, 52);
  EXPECT_EQ(marks["fade"].order, 1);
  EXPECT_GE(marks["fade"].row, 52);
  EXPECT_EQ(fadeStartLevel, 63);
  EXPECT_EQ(fadeEndLevel, 1);
  EXPECT_EQ(Palette[15][0], 1);
  EXPECT_EQ(Palette[15][1], 1);
  EXPECT_EQ(Palette[15][2], 1);
  EXPECT_EQ(marks["scroller"].song, 2);
  EXPECT_EQ(marks["scroller"].order, 2);

  // Layer 2: the frame shows only by its left edge (column 17, rows 19 to
  // 31); every other cell is 0 exactly where a letter's stroke covers its
  // top-left pixel, else 15.
  std::vector<bool> ink(64000, false);
  for (const std::vector<int>& letter : letterInk)
    for (int i : letter) ink[i] = true;
  for (int row = 0; row < 50; ++row)
    for (int col = 0; col < 80; ++col) {
      const bool leftEdge = col == 17 && row >= 19 && row <= 31;
      const int expected = leftEdge || ink[4 * row * 320 + 4 * col] ? 0 : 15;
      ASSERT_EQ(SampleGrid[row * 80 + col].Sample[1], expected) << row << "," << col;
    }

  // The key pressed during the scene is still waiting.
  EXPECT_EQ(PollKey(), "\x1b");
}

// The frame trace as the pen sets it: the outline pixels in the order they
// first turn black, the number of them set before each of the 440 delays, and
// the number of points plotted.
struct FrameTrace {
  std::vector<int> order;        // pixel addresses
  std::vector<size_t> atDelay;   // distinct pixels set when each delay begins
  std::vector<size_t> afterPlot; // distinct pixels set after each point
  int plots = 0;
};

FrameTrace ExpectedFrameTrace() {
  FrameTrace t;
  std::vector<bool> set(64000, false);
  auto plot = [&](int x, int y) {
    ++t.plots;
    if (!set[x + 320 * y]) t.order.push_back(x + 320 * y);
    set[x + 320 * y] = true;
    t.afterPlot.push_back(t.order.size());
  };
  auto delay = [&] { t.atDelay.push_back(t.order.size()); };
  int x = 68, y = 75;
  for (int n = 0; n < 50; ++n) plot(x, y), delay(), plot(x, y + 1), ++y;
  for (int n = 0; n < 170; ++n) plot(x + 1, y), delay(), ++x;
  for (int n = 0; n < 50; ++n) plot(x, y - 1), delay(), --y;
  for (int n = 0; n < 170; ++n) plot(x - 1, y), delay(), --x;
  return t;
}

TEST_F(SongTest, SlowDelaysShowTheTraceAndFadeStepByStep) {
  // Each delay of the trace (CalibrationCount \ 2 = 150,001 steps, 15 ms)
  // outlasts a frame (1/70 s), so the frames show every step of the pen and
  // every fade level. The trace then runs past row 52 of order 1.
  const int32_t calibration = 300003;  // halved and rounded it would be 150,002
  const FrameTrace expected = ExpectedFrameTrace();
  ASSERT_EQ(expected.order.size(), 440u);
  ASSERT_EQ(expected.atDelay.size(), 440u);
  std::vector<int> onOutline(64000, -1);
  for (size_t n = 0; n < expected.order.size(); ++n) onOutline[expected.order[n]] = static_cast<int>(n);

  enum Phase { Before, Trace, Fade, After } phase = Before;
  std::vector<size_t> traceSeen;  // black outline pixels per frame of the trace
  bool tracePrefix = true;
  std::vector<int> fadeSeen;
  bool fadeGrey = true;
  options_.onFrame = [&](int64_t) {
    if (phase == Trace) {
      std::vector<bool> black(440, false);
      size_t count = 0;
      for (int i : expected.order)
        if (GraphicsScreen[i] == 0) black[onOutline[i]] = true, ++count;
      for (size_t n = 0; n < 440; ++n) tracePrefix = tracePrefix && black[n] == (n < count);
      if (traceSeen.empty() || traceSeen.back() != count) traceSeen.push_back(count);
    } else if (phase == Fade) {
      fadeGrey = fadeGrey && Palette[15][0] == Palette[15][1] && Palette[15][1] == Palette[15][2];
      if (fadeSeen.empty() || fadeSeen.back() != Palette[15][0]) fadeSeen.push_back(Palette[15][0]);
    }
  };
  Start();
  StartSongOne(40);
  CalibrationCount = calibration;
  SetGraphicsMode();

  struct Stop {};
  std::map<std::string, SongPosition> at;
  std::map<std::string, int64_t> when;
  try {
    TraceSink = [&](const TraceEvent& e) {
      const std::string name = e.event == "snapshot" ? "snapshot" + std::to_string(e.value) : e.name;
      at[name] = PeekSongPosition();
      when[name] = VirtualNanos;
      if (name == "frame-trace") phase = Trace;
      if (name == "frame-trace-end") phase = After;
      if (name == "fade") phase = Fade;
      if (name == "fade-end") throw Stop{};
    };
    RunTitleScene();
    ADD_FAILURE() << "the scene returned";
  } catch (const Stop&) {
  }
  TraceSink = nullptr;

  // The pen's pixels in order: the frames show the outline growing one
  // pixel at a time, and every delay shows the pixels set before it.
  EXPECT_TRUE(tracePrefix);
  EXPECT_TRUE(std::is_sorted(traceSeen.begin(), traceSeen.end()));
  for (size_t n : traceSeen)
    ASSERT_TRUE(n == 0 || std::count(expected.afterPlot.begin(), expected.afterPlot.end(), n)) << n;
  for (size_t n : expected.atDelay)
    ASSERT_TRUE(std::count(traceSeen.begin(), traceSeen.end(), n)) << "no frame shows " << n << " pixels";
  EXPECT_EQ(when["frame-trace-end"] - when["frame-trace"],
            440LL * (calibration / 2) * Cost.countStep + expected.plots * Cost.plotPoint);

  // Row 52 or more: the snapshot follows the trace at once.
  ASSERT_EQ(at["frame-trace-end"].order, 1);
  ASSERT_GE(at["frame-trace-end"].row, 52);
  EXPECT_EQ(at["snapshot2"].order, 1);
  EXPECT_EQ(at["snapshot2"].row, at["frame-trace-end"].row);

  // Every fade level from 63 down to 1, one delay of CalibrationCount each.
  std::vector<int> levels;
  for (int c = 63; c >= 1; --c) levels.push_back(c);
  EXPECT_TRUE(fadeGrey);
  EXPECT_EQ(fadeSeen, levels);
  EXPECT_EQ(when["fade-end"] - when["fade"], 63LL * (calibration * Cost.countStep + Cost.paletteWrite));
}

// ---- From start-up to the title ----

class ShowTest : public SongTest {
 protected:
  void SetUp() override {
    SongTest::SetUp();
    if (IsSkipped()) return;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ASSERT_EQ(chdir(QUOX_BINARY_DIR), 0);
    if (const char* v = std::getenv("ULTRASND")) ultrasnd_ = v;
    setenv("ULTRASND", "0,1,1,5,5", 1);
    ShownScreen = ScreenKind::Text;
    StartingTextScreen = true;
    CalibrationCount = 0;
    PassCount = 0;
  }
  void TearDown() override {
    if (ShowFile.handle >= 0 && ShowFile.handle != fd_) close(ShowFile.handle);
    if (ultrasnd_)
      setenv("ULTRASND", ultrasnd_->c_str(), 1);
    else
      unsetenv("ULTRASND");
    if (!cwd_.empty() && chdir(cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << cwd_;
    SongTest::TearDown();
  }
  std::string cwd_;
  std::optional<std::string> ultrasnd_;
};

TEST_F(ShowTest, StarfieldRunsUntilRow40DespiteEsc) {
  std::vector<std::string> scenes, keys;
  int64_t starfieldBegan = -1;
  ScheduleKey(3'000'000'000, "\x1b");
  RunUntil(RunShow, "RunTitleScene", [&](const TraceEvent& e) {
    if (e.event == "scene") {
      scenes.push_back(e.name);
      if (e.name == "RunStarfield") starfieldBegan = VirtualNanos;
    }
    if (e.event == "key") keys.push_back(e.name);
  });
  EXPECT_EQ(scenes, (std::vector<std::string>{"RunStarfield", "RunTitleScene"}));
  EXPECT_EQ(keys, std::vector<std::string>{"esc"});
  const SongPosition p = PeekSongPosition();
  EXPECT_EQ(p.song, 1);
  EXPECT_EQ(p.order, 0);
  EXPECT_EQ(p.row, 40);
  EXPECT_EQ(ShownScreen, ScreenKind::Graphics);
  EXPECT_GT(starfieldBegan, 1'000'000'000);  // after the speed test
  // The glyphs were drawn and the stars went on over them (in the passes
  // counted while the song played rows 0 to 40).
  EXPECT_GT(ScenePasses, 50);
  EXPECT_GT(PassCount, 50);
}

}  // namespace
