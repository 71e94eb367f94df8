// The greetings list and lens, the exploding letter and the credits: their
// tables and rules, and the scenes run on the headless platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/machine.h"
#include "tests/support/support.h"
#include "platform/platform.h"
#include "platform/trace.h"
#include "scenes/bobs.h"
#include "scenes/credits.h"
#include "scenes/lens.h"
#include "scenes/letter_burst.h"
#include "scenes/sample_grid.h"
#include "sound/engine.h"
#include "sound/resources.h"
#include "surface/graphics.h"
#include "surface/text.h"

namespace {

int Pixel(int x, int y) { return GraphicsScreen[y * ScreenWidth + x]; }

// Reads back text from the graphics grid: each 8 x 8 cell is matched against
// the font (glyph pixels are those not 0). `ink` gets the colour of the glyph
// pixels, -1 if a cell holds none or several colours.
std::string ReadGraphicsText(int row, int col, int length, int* ink = nullptr) {
  std::string text;
  std::set<int> colours;
  for (int i = 0; i < length; ++i) {
    int x0 = 8 * (col - 1 + i), y0 = 8 * (row - 1);
    uint8_t bits[8] = {};
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        if (int v = Pixel(x0 + x, y0 + y)) {
          bits[y] |= 0x80 >> x;
          colours.insert(v);
        }
    char found = '?';
    for (int code = 32; code < 127; ++code)
      if (std::memcmp(Font8x8[code], bits, 8) == 0) {
        found = static_cast<char>(code);
        break;
      }
    text += found;
  }
  if (ink) *ink = colours.size() == 1 ? *colours.begin() : -1;
  return text;
}

class LastScenesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHeadlessPlatform(HeadlessOptions{});
    SetGraphicsMode();
  }
};

// ---- Greetings list and lens ----

class LensTest : public LastScenesTest {
 protected:
  static float Entry(int squareX, int squareY) { return LensTable[squareY * LensSize + squareX]; }
  static void PlaceLens(int row, int col) {
    LensRow = static_cast<int16_t>(row);
    LensCol = static_cast<int16_t>(col);
  }
};

TEST_F(LensTest, GreetingLinesOnTheRightHalf) {
  const std::pair<int, std::string> expected[] = {
      {1, "quox greetsquox"},  {3, "toquox  pondquox"}, {5, "marlquox quoxie"}, {7, "quox lumquox"},
      {9, "quoxumbra qquox8"}, {11, "quembyquox"},      {13, "quox 1997"},
  };
  SetTextColour(15);
  PrintGreetingLines();
  for (const auto& [row, text] : expected) {
    int ink = 0;
    EXPECT_EQ(ReadGraphicsText(row, 23, static_cast<int>(text.size()), &ink), text) << "row " << row;
    EXPECT_EQ(ink, 15) << "row " << row;
    EXPECT_EQ(ReadGraphicsText(row, 23 + static_cast<int>(text.size()), 1), " ") << "row " << row;
  }
  // Nothing left of pixel column 176 (text column 23).
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 176; ++x) ASSERT_EQ(Pixel(x, y), 0) << x << "," << y;
}

TEST_F(LensTest, Gradient) {
  PaintGradient();
  struct Case {
    int x, y, colour;
  } cases[] = {{0, 0, 0}, {100, 20, 120}, {159, 96, 255}, {159, 97, 0}, {159, 129, 32},
               {160, 0, 0}, {0, 130, 0}, {10, 129, 139}};
  for (const Case& c : cases) EXPECT_EQ(Pixel(c.x, c.y), c.colour) << c.x << "," << c.y;
}

// At any position the lens centre shows gradient colour 22 from its corner,
// the square's corner its own colour, and the two border pixels that lie on
// the circle 21 (their own gradient colour is 12).
TEST_F(LensTest, TableAtPositions) {
  for (int k : {0, 1, 37, 104}) {
    PlaceLens(k, k);
    ComputeLensTable();
    int base = 2 * k;
    EXPECT_EQ(Entry(12, 12), 22 + base) << k;
    EXPECT_EQ(Entry(0, 0), 0 + base) << k;
    EXPECT_EQ(Entry(23, 23), 46 + base) << k;
    EXPECT_EQ(Entry(12, 0), 21 + base) << k;
    EXPECT_EQ(Entry(0, 12), 21 + base) << k;
  }
  // Row and column enter separately: (row 10, column 30).
  PlaceLens(10, 30);
  ComputeLensTable();
  EXPECT_EQ(Entry(12, 12), 62);
  EXPECT_EQ(Entry(0, 0), 40);
}

TEST_F(LensTest, TableShowsAMagnifiedPatch) {
  PlaceLens(0, 0);
  ComputeLensTable();
  int inside = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      int q = x - 12, p = y - 12;
      float e = Entry(x, y);
      ASSERT_EQ(e, static_cast<int>(e)) << x << "," << y;
      if (q * q + p * p > 144) {
        ASSERT_EQ(e, x + y) << x << "," << y;
      } else {
        ++inside;
        // u and v lie within 8.4 and 17.4: floor(u) + floor(v) from 16 to 34.
        ASSERT_GE(e, 16) << x << "," << y;
        ASSERT_LE(e, 34) << x << "," << y;
      }
    }
  EXPECT_EQ(inside, 439);
  // The ends of the middle row: u = 8.4, v = 13.85 at q = -12; u = 17.29,
  // v = 13.04 at q = 11.
  EXPECT_EQ(Entry(0, 12), 21);
  EXPECT_EQ(Entry(23, 12), 30);
}

TEST_F(LensTest, ValuesFitAPixelOnTheWholePath) {
  for (int k = 0; k <= 104; ++k) {
    PlaceLens(k, k);
    ComputeLensTable();
    auto [lo, hi] = std::minmax_element(std::begin(LensTable), std::end(LensTable));
    ASSERT_GE(*lo, 0) << k;
    ASSERT_LE(*hi, 254) << k;
  }
}

TEST_F(LensTest, FirstFrameDrawn) {
  PaintGradient();
  PlaceLens(0, 0);
  ComputeLensTable();
  DrawLens();
  EXPECT_EQ(Pixel(12, 12), 22);
  EXPECT_EQ(Pixel(0, 0), 0);
  EXPECT_EQ(Pixel(12, 0), 21);
  EXPECT_EQ(Pixel(0, 12), 21);
  EXPECT_EQ(Pixel(24, 0), 24);  // beside the square: the gradient
  EXPECT_EQ(Pixel(0, 24), 24);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) ASSERT_EQ(Pixel(x, y), Entry(x, y)) << x << "," << y;
}

TEST_F(LensTest, MovesDiagonallyAndTurnsAtZeroAnd104) {
  PlaceLens(0, 0);
  LensDir = 0;
  // Expected column after each move: up to 104, back to 0, up again.
  for (int step = 1; step <= 2 * 104 + 10; ++step) {
    MoveLens();
    int expected = step <= 104 ? step : step <= 208 ? 208 - step : step - 208;
    ASSERT_EQ(LensCol, expected) << "step " << step;
    ASSERT_EQ(LensRow, expected) << "step " << step;
    ASSERT_EQ(LensDir, step >= 105 && step <= 208 ? 1 : 0) << "step " << step;
  }
}

// The square is redrawn only where it stands: the border pixels on the
// circle stay behind as a trail.
TEST_F(LensTest, LeavesATrail) {
  PaintGradient();
  PlaceLens(0, 0);
  LensDir = 0;
  for (int frame = 0; frame < 3; ++frame) {
    ComputeLensTable();
    DrawLens();
    MoveLens();
  }
  // (12, 0) of the first frame lies outside the later squares.
  EXPECT_EQ(Pixel(12, 0), 21);
  EXPECT_EQ(Pixel(0, 12), 21);
}

// ---- Exploding letter ----

class LetterBurstTest : public LastScenesTest {
 protected:
  void SetUp() override {
    LastScenesTest::SetUp();
    for (GridCell& g : SampleGrid) g.Sample[7] = 0;
  }
};

TEST_F(LetterBurstTest, LetterParameters) {
  std::vector<float> ts = LetterParameters();
  ASSERT_EQ(ts.size(), 215u);
  EXPECT_EQ(ts.front(), 1.0f);
  EXPECT_EQ(ts[1], 1.02f);
  EXPECT_LT(ts.back(), 5.28f);
  EXPECT_NEAR(ts.back(), 5.28, 1e-4);
  EXPECT_GT(ts.back() + 0.02f, 5.28f);
}

// The q stands left of "uox" (pixels x 152..175, y 96..103), within 40 pixels of
// the centre, its bowl on the text's baseline and its stem going below it.
TEST_F(LetterBurstTest, LetterFrame) {
  long double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (float t : LetterParameters()) {
    ScreenPoint p = LetterPoint(t);
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  EXPECT_GE(minX, 120);
  EXPECT_LT(maxX, 152);
  EXPECT_GE(minY, 60);
  EXPECT_LE(maxY, 140);
  EXPECT_LT(minY, 96);   // reaches above the text
  EXPECT_GT(maxY, 106);  // and has a descender
}

// The picture of the word: one PNG to look at, and the pixels the text and
// the letter share are none.
TEST_F(LetterBurstTest, WordPicture) {
  SetPaletteEntry(50, 50, 50, 50);
  SetTextColour(50);
  ClearScreen();
  MoveCursor(13, 20);
  PrintText("uox", false);
  std::vector<uint8_t> text(GraphicsScreen, GraphicsScreen + 64000);
  DrawLetter(50);
  SaveTestPicture("letter_word");
  int letterPixels = 0;
  for (int i = 0; i < 64000; ++i) {
    if (GraphicsScreen[i] != text[i]) {
      ++letterPixels;
      ASSERT_LT(i % 320, 152);
    }
    ASSERT_TRUE(GraphicsScreen[i] == 0 || GraphicsScreen[i] == 50);
  }
  EXPECT_GT(letterPixels, 80);
  // Erasing with the same points leaves only the text.
  DrawLetter(0);
  EXPECT_TRUE(std::equal(text.begin(), text.end(), GraphicsScreen));
}

TEST_F(LetterBurstTest, SparkStartValuesInRandomOrder) {
  for (uint32_t seed : {0u, 327680u, 0xffffffu, 123457u}) {
    RandomSeed = seed;
    std::vector<long double> r;
    for (int i = 0; i < 3 * 161; ++i) r.push_back(Random());
    RandomSeed = seed;
    InitSparks();
    for (int n = FirstSpark; n <= LastSpark; ++n) {
      const long double* s = &r[3 * (n - FirstSpark)];
      ASSERT_EQ(SparkDX[n], static_cast<int>(std::floor(320 * s[0])) - 160) << n;
      ASSERT_EQ(SparkDY[n], static_cast<int>(std::floor(200 * s[1])) - 100) << n;
      ASSERT_EQ(SparkSpeed[n], static_cast<float>(s[2] / 20 + 0.1f)) << n;
      ASSERT_EQ(SparkTravel[n], 0.0f) << n;
      ASSERT_TRUE(SparkDX[n] >= -160 && SparkDX[n] <= 159) << n;
      ASSERT_TRUE(SparkDY[n] >= -100 && SparkDY[n] <= 99) << n;
      ASSERT_TRUE(SparkSpeed[n] >= 0.1f && SparkSpeed[n] < 0.15f) << n;
    }
  }
}

TEST_F(LetterBurstTest, SparkDisplacement) {
  struct Case {
    int dx, dy;
    float travel;
    int hx, hy;
  } cases[] = {
      {-159, 0, 0.1f, -8, 0},   // nearest(-15.9) = -16, \ 2 = -8
      {159, -100, 0.1f, 8, -5},
      {-15, 15, 0.1f, -1, 1},   // nearest(-1.5) = -2 (halves to even), \ 2 truncates to -1
      {5, 7, 0.5f, 1, 2},       // 2.5 -> 2, 3.5 -> 4: halves to even
      {-7, 3, 1.0f, -3, 1},     // -7 \ 2 = -3: towards zero
      {100, 0, 0.0f, 0, 0},
  };
  const int n = 120;
  ScreenPoint origin = LetterPoint(n / 40.0L);
  for (const Case& c : cases) {
    SparkDX[n] = static_cast<int16_t>(c.dx);
    SparkDY[n] = static_cast<int16_t>(c.dy);
    SparkTravel[n] = c.travel;
    ScreenPoint p = SparkPosition(n);
    EXPECT_EQ(p.x - origin.x, c.hx) << c.dx << " x " << c.travel;
    EXPECT_EQ(p.y - origin.y, c.hy) << c.dy << " x " << c.travel;
  }
}

TEST_F(LetterBurstTest, FirstFrameMovesEachSparkBySpeed) {
  RandomSeed = 4711;
  InitSparks();
  SparkDX[40] = -159;
  SparkDY[40] = 0;
  SparkSpeed[40] = 0.1f;
  StepSparks();
  for (int n = FirstSpark; n <= LastSpark; ++n) ASSERT_EQ(SparkTravel[n], SparkSpeed[n]) << n;
  ScreenPoint start = LetterPoint(1);
  ScreenPoint p = SparkPosition(40);
  EXPECT_EQ(p.x - start.x, -8);
  EXPECT_EQ(Pixel(RoundToInteger(p.x), RoundToInteger(p.y)), 50);
  // Only ink and black on the screen; the sparks left no trail behind.
  int drawn = 0;
  for (int i = 0; i < 64000; ++i) {
    ASSERT_TRUE(GraphicsScreen[i] == 0 || GraphicsScreen[i] == 50) << i;
    drawn += GraphicsScreen[i] == 50;
  }
  StepSparks();
  int after = 0;
  for (int i = 0; i < 64000; ++i) after += GraphicsScreen[i] == 50;
  EXPECT_LE(after, 161);
  EXPECT_GT(after, 100);
  EXPECT_LE(drawn, 161);
}

TEST_F(LetterBurstTest, BurstSampleTakenOnceOnTheFourthOrFifthFrame) {
  for (uint32_t seed : {1u, 99u, 327680u, 0xabcdefu, 777u}) {
    ClearScreen();
    for (GridCell& g : SampleGrid) g.Sample[7] = 0;
    RandomSeed = seed;
    InitSparks();
    BurstTaken = false;
    int takenAt = 0;
    for (int frame = 1; frame <= 8; ++frame) {
      StepSparks();
      TakeBurstSample();
      if (BurstTaken && !takenAt) takenAt = frame;
    }
    EXPECT_TRUE(takenAt == 4 || takenAt == 5) << seed << ": " << takenAt;
    EXPECT_EQ(takenAt, SparkSpeed[40] >= 0.125f ? 4 : 5) << seed;
    std::set<int> values;
    for (const GridCell& g : SampleGrid) values.insert(g.Sample[7]);
    EXPECT_EQ(values, (std::set<int>{0, 7})) << seed;
  }
}

TEST_F(LetterBurstTest, BurstSampleReadsTopLeftPixelOfEachBlock) {
  ClearScreen();
  PlotPoint(8, 12, 50);    // block (2, 3): sampled
  PlotPoint(13, 12, 50);   // not a top-left pixel
  PlotPoint(316, 196, 50); // last block
  PlotPoint(40, 40, 49);   // another colour
  SparkTravel[40] = 0.49f;
  BurstTaken = false;
  TakeBurstSample();
  EXPECT_FALSE(BurstTaken);
  EXPECT_EQ(SampleGrid[3 * 80 + 2].Sample[7], 0);
  SparkTravel[40] = 0.5f;
  TakeBurstSample();
  EXPECT_TRUE(BurstTaken);
  for (int i = 0; i < 4000; ++i) {
    bool ink = i == 3 * 80 + 2 || i == 49 * 80 + 79;
    ASSERT_EQ(SampleGrid[i].Sample[7], ink ? 7 : 0) << i;
  }
  // Taken once only.
  PlotPoint(0, 0, 50);
  TakeBurstSample();
  EXPECT_EQ(SampleGrid[0].Sample[7], 0);
}

TEST_F(LetterBurstTest, FadeRule) {
  SetPaletteEntry(50, 50, 50, 50);
  FadeLevel = 50;
  // Outside order 13+ / row 16+ nothing happens.
  const std::pair<int, int> paused[] = {{12, 40}, {13, 15}, {20, 0}, {12, 63}};
  for (auto [order, row] : paused) {
    EXPECT_FALSE(StepFade(order, row));
    EXPECT_EQ(FadeLevel, 50);
  }
  for (int level = 49; level >= 1; --level) {
    ASSERT_FALSE(StepFade(level % 2 ? 13 : 15, 16 + level % 40)) << level;
    ASSERT_EQ(FadeLevel, level);
    ASSERT_EQ(Palette[50][0], level);
    ASSERT_EQ(Palette[50][1], level);
    ASSERT_EQ(Palette[50][2], level);
    EXPECT_FALSE(StepFade(14, 15));  // a later order's first rows pause it
  }
  EXPECT_TRUE(StepFade(13, 16));  // the 50th step ends the loop, no palette write
  EXPECT_EQ(FadeLevel, 0);
  EXPECT_EQ(Palette[50][0], 1);
}

// ---- Credits ----

class CreditsTest : public LastScenesTest {
 protected:
  void SetUp() override {
    LastScenesTest::SetUp();
    // Each layer k: the value k * 10 + (cell % 7) in every cell.
    for (int i = 0; i < 4000; ++i)
      for (int k = 0; k < 9; ++k) SampleGrid[i].Sample[k] = static_cast<uint8_t>((k + 1) * 10 + i % 7);
  }
};

struct PageCase {
  int page;
  const char* lines[3];
};

const PageCase Pages[] = {
    {1, {"cODE: pondlark", "gfX: pondlark", "vOICE: evk"}},
    {2, {"cODE: pondlark", "dESIGN: pondlark", "mUSICS: marlown"}},
    {3, {"cODE: tovani", "sCROLLtEXT: tovani", "mUSICS: mlw again"}},
    {4, {"cODE: quembyv", "tEXTURE: quembyv", "mUSICS: still mlw"}},
    {5, {"cODE: marlown", "lYRICS: marlown", "mUSICS: guess who"}},
    {6, {"cODE: tovani", "pALETTE: tovani", "mUSICS: surprise, mlw"}},
    {7, {"cODE: quembyv", "gREETS: quembyv", "mUSICS: you know"}},
    {8, {"cODE: marlown", "sPECIAL fX: marlown", "mUSICS: same guy"}},
    {9, {"cODE: marlown", "fC rIPOFF: marlown", "mUSICS: finally over"}},
};

TEST_F(CreditsTest, WaitRows) {
  const int rows[9] = {30, 16, 0, 48, 30, 16, 0, 48, 30};
  for (int p = 0; p < 9; ++p) {
    EXPECT_EQ(CreditPages[p].waitRow, rows[p]) << "page " << p + 1;
    EXPECT_EQ(CreditPages[p].layer, p + 1);
  }
}

// Pages drawn one after the other, as the scene does: texts, colours (14 from
// page 1 on, carried over), thumbnails, warning of page 5.
TEST_F(CreditsTest, PagesInTurn) {
  SetTextColour(3);
  for (const PageCase& c : Pages) {
    DrawCreditsPage(c.page);
    for (int i = 0; i < 3; ++i) {
      std::string line = c.lines[i];
      int ink = 0;
      EXPECT_EQ(ReadGraphicsText(15 + i, 13, static_cast<int>(line.size()), &ink), line) << "page " << c.page;
      EXPECT_EQ(ink, 14) << "page " << c.page << " line " << i;
    }
    for (int gx = 0; gx < 80; ++gx)
      for (int gy = 0; gy < 50; ++gy)
        ASSERT_EQ(Pixel(120 + gx, 30 + gy), SampleGrid[gy * 80 + gx].Sample[c.page - 1])
            << "page " << c.page << " " << gx << "," << gy;
    // Nothing else above the lines, outside the thumbnail.
    for (int y = 0; y < 112; ++y)
      for (int x = 0; x < 320; ++x)
        if (x < 120 || x >= 200 || y < 30 || y >= 80) {
          ASSERT_EQ(Pixel(x, y), 0) << "page " << c.page;
        }
    int ink = 0;
    if (c.page == 5) {
      EXPECT_EQ(ReadGraphicsText(20, 16, 7, &ink), "wARnINg");
      EXPECT_EQ(ink, 12);
      EXPECT_EQ(ReadGraphicsText(21, 1, 39, &ink), "this part may cause ePiLeCTiC SeiZuReS!");
      EXPECT_EQ(ink, 7);
      EXPECT_EQ(TextColour, 7);
    } else {
      EXPECT_EQ(ReadGraphicsText(20, 16, 7), "       ") << "page " << c.page;
    }
  }
}

TEST_F(CreditsTest, PaletteOfPagesSixAndSeven) {
  SetPaletteEntry(14, 1, 2, 3);
  SetPaletteEntry(50, 1, 1, 1);
  for (int page = 1; page <= 5; ++page) DrawCreditsPage(page);
  EXPECT_EQ(Palette[50][0], 1);  // the letter's faded entry is kept
  EXPECT_EQ(Palette[14][2], 3);
  DrawCreditsPage(6);
  for (int c = 1; c <= 255; ++c) {
    if (c == 14) continue;
    int rgb[3];
    BobsRampEntry(c, rgb);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(Palette[c][k], rgb[k]) << c;
  }
  EXPECT_EQ(Palette[14][0], 1);
  EXPECT_EQ(Palette[14][1], 2);
  EXPECT_EQ(Palette[14][2], 3);
  DrawCreditsPage(7);
  for (int c = 0; c <= 255; ++c) {
    uint8_t rgb[3];
    DefaultPaletteEntry(c, rgb);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(Palette[c][k], rgb[k]) << c;
  }
}

TEST_F(CreditsTest, ClosingScreen) {
  ShowClosingScreen();
  EXPECT_EQ(ShownScreen, ScreenKind::Text);
  EXPECT_EQ(TextCols, 80);
  EXPECT_EQ(TextRows, 25);
  std::string sentence = ClosingSentence;
  EXPECT_EQ(sentence, "This intro was brought to you by the letters Q and V, and the number 8.");
  for (int i = 0; i < 5; ++i) {
    const TextCell& cell = TextScreen[24 * 80 + 73 + i];
    EXPECT_EQ(cell.code, static_cast<uint8_t>("quox!"[i]));
    EXPECT_EQ(cell.attribute, 0x84) << i;  // red, blinking
  }
  for (size_t i = 0; i < sentence.size(); ++i) {
    const TextCell& cell = TextScreen[i];
    EXPECT_EQ(cell.code, static_cast<uint8_t>(sentence[i])) << i;
    EXPECT_EQ(cell.attribute, 7) << i;
  }
  // Everything else is blank; rows 2..24 were scrolled by "quox!"'s line end.
  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      bool used = (r == 1 && c <= static_cast<int>(sentence.size())) || (r == 25 && c >= 74 && c <= 78);
      if (!used) {
        ASSERT_EQ(ReadCellCode(r, c), 32) << r << "," << c;
      }
    }
  EXPECT_EQ(CursorRow, 2);
  EXPECT_EQ(CursorCol, 1);
}

// ---- The scenes run on the headless platform with the second song ----

// Thrown by the trace sink when the next scene begins.
struct NextScene {
  std::string name;
};

struct PageStart {
  int page;
  SongPosition position;
  int64_t nanos;
};

class LastScenesRunTest : public LastScenesTest {
 protected:
  void SetUp() override {
    exe_ = std::string(QUOX_BINARY_DIR) + "/QUOX.EXE";
    ASSERT_EQ(access(exe_.c_str(), R_OK), 0) << exe_ << " not built";
    LastScenesTest::SetUp();
    ResourceBase = ReadResourceBaseOf(exe_.c_str());
    handle_ = open(exe_.c_str(), O_RDONLY);
    ASSERT_GE(handle_, 0);
    int16_t port = 0, irq = 0, dma = 0;
    LoadDriver(exe_.c_str(), ResourceBase + Sb16DriverOffset, 45, 4096, port, irq, dma);
    int16_t flag = 0;
    uint8_t header[157];
    LoadSong(handle_, ResourceBase + Module2Offset, flag, header);
    ASSERT_EQ(flag, 0);
    int16_t channels = 0;
    for (int i = 0; i < 32; ++i) channels += header[81 + i] != 255;
    OpenMixer(channels, 0);
    PlaySong();
  }
  void TearDown() override {
    TraceSink = nullptr;
    FreeDriver();
    if (handle_ >= 0) close(handle_);
  }
  // Runs `scene` from the song position given until the next scene begins
  // (its name is returned) or the program ends (status in `ended`).
  std::string Run(void (*scene)(), const char* name, int order, int row, int* ended = nullptr) {
    SeekSongForTesting(order, row);
    passesBefore_ = ScenePasses;
    TraceSink = [this, name](const TraceEvent& e) {
      if (e.event == "scene" && e.name != name) {
        stopPosition_ = PeekSongPosition();
        throw NextScene{e.name};
      }
      if (e.event == "page") {
        pages_.push_back({e.value, PeekSongPosition(), VirtualNanos});
        if (onPage_) onPage_(e.value);
      }
    };
    try {
      scene();
    } catch (const NextScene& next) {
      TraceSink = nullptr;
      return next.name;
    } catch (const ProgramEnd& end) {
      TraceSink = nullptr;
      if (ended) *ended = end.status;
      return "";
    }
    TraceSink = nullptr;
    return "returned";
  }
  int64_t Passes() const { return ScenePasses - passesBefore_; }
  static void ExpectSnapshotOfScreen(int layer) {
    for (int gy = 0; gy < 50; ++gy)
      for (int gx = 0; gx < 80; ++gx)
        ASSERT_EQ(SampleGrid[gy * 80 + gx].Sample[layer - 1], Pixel(4 * gx, 4 * gy)) << gx << "," << gy;
  }

  std::string exe_;
  int handle_ = -1;
  int64_t passesBefore_ = 0;
  SongPosition stopPosition_{};
  std::vector<PageStart> pages_;
  std::function<void(int)> onPage_;
};

TEST_F(LastScenesRunTest, LensRunsToOrder12Row40) {
  EXPECT_EQ(Run(RunLensScene, "RunLensScene", 12, 20), "RunLetterBurstScene");
  EXPECT_EQ(stopPosition_.order, 12);
  EXPECT_GE(stopPosition_.row, 40);
  EXPECT_LE(stopPosition_.row, 42);
  // One pass per frame; the lens stands where that many moves take it.
  int64_t frames = Passes();
  EXPECT_GT(frames, 20);
  int64_t k = frames % 208;
  int expected = static_cast<int>(k <= 104 ? k : 208 - k);
  EXPECT_EQ(LensCol, expected);
  EXPECT_EQ(LensRow, expected);
  EXPECT_EQ(ReadGraphicsText(13, 23, 9), "quox 1997");
  EXPECT_EQ(Pixel(159, 129), 32);
  ExpectSnapshotOfScreen(7);
  SaveTestPicture("lens_last");
}

TEST_F(LastScenesRunTest, LensEndsOnEscAfterOtherKeys) {
  int64_t start = VirtualNanos;
  ScheduleKey(start + 100'000'000, "a");
  ScheduleKey(start + 200'000'000, std::string("\0H", 2));
  ScheduleKey(start + 500'000'000, "\x1b");
  EXPECT_EQ(Run(RunLensScene, "RunLensScene", 11, 0), "RunLetterBurstScene");
  EXPECT_EQ(stopPosition_.order, 11);
  EXPECT_GE(VirtualNanos - start, 500'000'000);
  EXPECT_LT(VirtualNanos - start, 700'000'000);
  ExpectSnapshotOfScreen(7);
  EXPECT_EQ(PollKey(), "");
}

// On order 12, row 40 the frame ends before its key poll: an ESC already
// waiting stays in the queue.
TEST_F(LastScenesRunTest, LensEndPositionComesBeforeTheKeyPoll) {
  PushKey("\x1b");
  EXPECT_EQ(Run(RunLensScene, "RunLensScene", 12, 40), "RunLetterBurstScene");
  EXPECT_EQ(Passes(), 1);
  EXPECT_EQ(PollKey(), "\x1b");
  EXPECT_EQ(PollKey(), "");
}

TEST_F(LastScenesRunTest, LetterBurstFadesAndHandsOverOnRow48) {
  for (GridCell& g : SampleGrid) g.Sample[7] = 0;
  EXPECT_EQ(Run(RunLetterBurstScene, "RunLetterBurstScene", 12, 44), "RunCreditsScene");
  EXPECT_EQ(stopPosition_.order, 13);
  EXPECT_EQ(stopPosition_.row, 48);
  EXPECT_EQ(FadeLevel, 0);
  EXPECT_EQ(Palette[50][0], 1);
  EXPECT_EQ(Palette[50][1], 1);
  EXPECT_EQ(Palette[50][2], 1);
  EXPECT_TRUE(BurstTaken);
  std::set<int> values;
  for (const GridCell& g : SampleGrid) values.insert(g.Sample[7]);
  EXPECT_EQ(values, (std::set<int>{0, 7}));
  // The word is gone: only sparks are left, one pixel each.
  EXPECT_EQ(ReadGraphicsText(13, 19, 4), "    ");
  int ink = 0;
  for (int i = 0; i < 64000; ++i) ink += GraphicsScreen[i] == 50;
  EXPECT_LE(ink, 161);
  EXPECT_GE(Passes(), 50);
}

// An ESC waiting in the queue ends the burst loop on its first frame; the
// wait for row 48 still follows, in the next pattern.
TEST_F(LastScenesRunTest, LetterBurstEscEndsTheLoopNotTheWait) {
  ScheduleKey(VirtualNanos, "\x1b");
  EXPECT_EQ(Run(RunLetterBurstScene, "RunLetterBurstScene", 12, 56), "RunCreditsScene");
  EXPECT_EQ(Passes(), 1);
  EXPECT_EQ(FadeLevel, 50);
  EXPECT_EQ(Palette[50][0], 50);
  EXPECT_FALSE(BurstTaken);
  EXPECT_EQ(stopPosition_.order, 13);
  EXPECT_EQ(stopPosition_.row, 48);
}

class CreditsRunTest : public LastScenesRunTest {
 protected:
  void SetUp() override {
    LastScenesRunTest::SetUp();
    if (IsSkipped()) return;
    for (int i = 0; i < 4000; ++i)
      for (int k = 0; k < 9; ++k) SampleGrid[i].Sample[k] = static_cast<uint8_t>(16 + k * 8 + i % 5);
  }
  // Sample9 holds page 1: the thumbnail of Sample1 (the credit lines below
  // pixel row 112 are not compared).
  static void ExpectSample9HoldsPage1() {
    for (int gy = 0; gy < 28; ++gy)
      for (int gx = 0; gx < 80; ++gx) {
        int x = 4 * gx, y = 4 * gy;
        int expected = 0;
        if (x >= 120 && x < 200 && y >= 30 && y < 80) expected = SampleGrid[(y - 30) * 80 + (x - 120)].Sample[0];
        ASSERT_EQ(SampleGrid[gy * 80 + gx].Sample[8], expected) << gx << "," << gy;
      }
  }
  void ExpectClosingScreen() {
    EXPECT_EQ(ShownScreen, ScreenKind::Text);
    EXPECT_EQ(TextCols, 80);
    EXPECT_EQ(TextRows, 25);
    EXPECT_EQ(ReadCellCode(25, 74), 'q');
    EXPECT_EQ(TextScreen[24 * 80 + 73].attribute, 0x84);
    EXPECT_EQ(ReadCellCode(1, 1), 'T');
    EXPECT_EQ(TextScreen[0].attribute, 7);
  }
};

TEST_F(CreditsRunTest, NinePagesInTimeThenTheClosingScreen) {
  int status = -1;
  EXPECT_EQ(Run(RunCreditsScene, "RunCreditsScene", 13, 48, &status), "");
  EXPECT_EQ(status, 0);
  ASSERT_EQ(pages_.size(), 9u);
  for (int p = 0; p < 9; ++p) EXPECT_EQ(pages_[p].page, p + 1);
  // Each page after the first begins as the wait of the page before ends.
  for (int p = 1; p < 9; ++p) {
    int wait = CreditPages[p - 1].waitRow;
    int row = pages_[p].position.row;
    EXPECT_TRUE(row == wait || row == (wait + 1) % 64) << "page " << p + 1 << " row " << row;
  }
  // Page 9 begins on row 48 of order 19 and waits for row 30 of order 20.
  EXPECT_EQ(pages_[8].position.order, 19);
  ExpectSample9HoldsPage1();
  ExpectClosingScreen();
  EXPECT_EQ(LoadedOutputForm().rate, 0);  // FreeDriver released the driver
}

TEST_F(CreditsRunTest, EscEndsOnlyThePageWait) {
  onPage_ = [](int page) {
    if (page == 3) ScheduleKey(VirtualNanos + 1'000'000, "\x1b");
    if (page == 4) ScheduleKey(VirtualNanos + 1'000'000, "x");
  };
  int status = -1;
  EXPECT_EQ(Run(RunCreditsScene, "RunCreditsScene", 13, 48, &status), "");
  EXPECT_EQ(status, 0);
  ASSERT_EQ(pages_.size(), 9u);
  // Page 3 waits for row 0 but ends on the ESC, a fraction of a second later.
  EXPECT_LT(pages_[3].nanos - pages_[2].nanos, 300'000'000);
  EXPECT_NE(pages_[3].position.row, 0);
  // Page 4 drops the other key and waits for its row as usual.
  EXPECT_TRUE(pages_[4].position.row == 48 || pages_[4].position.row == 49) << pages_[4].position.row;
  ExpectClosingScreen();
}

TEST_F(CreditsRunTest, NineEscapesPassAllPages) {
  int64_t start = VirtualNanos;
  for (int i = 0; i < 9; ++i) ScheduleKey(start, "\x1b");
  int status = -1;
  EXPECT_EQ(Run(RunCreditsScene, "RunCreditsScene", 13, 50, &status), "");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(pages_.size(), 9u);
  EXPECT_LT(VirtualNanos - start, 3'000'000'000);
  ExpectSample9HoldsPage1();  // taken after page 1's wait, ESC or not
  ExpectClosingScreen();
}

// The key is polled only after a read that misses the page's row: when page 1
// finds row 30 at once, a waiting ESC is left for page 2, whose first read
// (still row 30) misses row 16, so page 3 follows at once.
TEST_F(CreditsRunTest, KeyPolledOnlyAfterAMissedRow) {
  PushKey("\x1b");
  onPage_ = [](int page) {
    if (page == 3) throw NextScene{"page 3"};
  };
  EXPECT_EQ(Run(RunCreditsScene, "RunCreditsScene", 13, 30), "page 3");
  ASSERT_EQ(pages_.size(), 3u);
  for (const PageStart& p : pages_) {
    EXPECT_EQ(p.position.order, 13) << "page " << p.page;
    EXPECT_EQ(p.position.row, 30) << "page " << p.page;
  }
  EXPECT_EQ(PollKey(), "");
  ExpectSample9HoldsPage1();
}

}  // namespace
