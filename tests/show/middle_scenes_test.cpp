// The scroller, tunnel, word flashes and bobs: their tables and rules, and
// the scenes run on the headless platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/render.h"
#include "platform/trace.h"
#include "tests/support/support.h"
#include "scenes/bobs.h"
#include "scenes/lens.h"
#include "scenes/sample_grid.h"
#include "scenes/scroller.h"
#include "scenes/tunnel.h"
#include "scenes/word_flash.h"
#include "sound/engine.h"
#include "sound/resources.h"
#include "surface/graphics.h"
#include "surface/text.h"

namespace {

// Checks four scenes at two levels: their tables, rules and drawing calls directly, then whole
// scenes played against a real song. The direct tests start a headless platform where they need a
// screen, set the scenes' global variables, call one function and read back cells, pixels or
// globals. The scene tests load driver and song from the built program, seek to an order and row,
// queue keys, and run the scene until a trace event names the next one. Scene state is global and
// outlives a test, so tests reset the values they depend on before running.
class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { StartHeadlessPlatform(HeadlessOptions{}); }
};

// ---- Tunnel ----

class TunnelTest : public SurfaceTest {
 protected:
  // The tables are globals, so they are zeroed before filling. Without that, the check that cells
  // outside the top-left quadrant stay 0 could see values left by something earlier.
  void SetUp() override {
    SurfaceTest::SetUp();
    std::fill(std::begin(TunnelPattern), std::end(TunnelPattern), 0);
    std::fill(std::begin(AngleTable), std::end(AngleTable), 0);
    std::fill(std::begin(DepthTable), std::end(DepthTable), 0);
    TunnelFrame = 0;
    FillTunnelPattern();
    FillTunnelTables();
  }
  // Rows and columns are set after the mode and the clear, giving the 80 x 50 cells that Cells()
  // walks.
  static void ShowTextScreen() {
    SetTextMode();
    ClearScreen();
    SetTextGeometry(80, 50);
  }
  // Takes a copy of the cell codes in row order, so cell (r, c) counted from 0 is at r * 80 + c.
  // Being a copy, it survives the next frame being drawn over the screen.
  static std::vector<int> Cells() {
    std::vector<int> codes;
    for (int r = 1; r <= 50; ++r)
      for (int c = 1; c <= 80; ++c) codes.push_back(ReadCellCode(r, c));
    return codes;
  }
};

// One expected table entry. The offsets noted beside the cases are dx = col - 41 and dy = row -
// 26, so they run up to -1 and are never 0 in this quadrant.
struct TableCase {
  int row, col;  // 1-based text cell of the top-left quadrant
  int angle, depth;
};

TEST_F(TunnelTest, TableValues) {
  const TableCase cases[] = {
      {1, 1, 8, 8},      // dx -40, dy -25
      {1, 40, 22, 15},   // dx -1, dy -25
      {25, 1, 0, 9},     // dx -40, dy -1
      {25, 40, 12, 265},
      // 3-4-5 cells, where the exact distance gives a half: the angle is
      // stored in single precision before its cosine is taken.
      {18, 35, 14, 38},  // dx -6, dy -8
      {8, 17, 9, 13},    // dx -24, dy -18
  };
  for (const TableCase& t : cases) {
    // The tables have a stride of 80 although a 40 x 25 quadrant is filled: row 25, column 40 is
    // entry 24 * 80 + 39 = 1959.
    int i = (t.row - 1) * 80 + (t.col - 1);
    EXPECT_EQ(AngleTable[i], t.angle) << "row " << t.row << " col " << t.col;
    EXPECT_EQ(DepthTable[i], t.depth) << "row " << t.row << " col " << t.col;
  }
  for (int row = 0; row < 50; ++row) {
    for (int col = 0; col < 80; ++col) {
      int i = row * 80 + col;
      // The bounds are the extremes of the quadrant: angle 0 at (25, 1) and 22 at (1, 40), depth 8
      // at the far corner (1, 1) and 265 at (25, 40) next to the centre. Everything else must
      // still hold the 0 from SetUp.
      if (row < 25 && col < 40) {
        EXPECT_TRUE(AngleTable[i] >= 0 && AngleTable[i] <= 22) << i;
        EXPECT_TRUE(DepthTable[i] >= 8 && DepthTable[i] <= 265) << i;
      } else {
        EXPECT_EQ(AngleTable[i], 0) << i;
        EXPECT_EQ(DepthTable[i], 0) << i;
      }
    }
  }
}

TEST_F(TunnelTest, PatternFollowsBitmap) {
  // Six rows of ten, stored row after row. Moving by one row is a step of 10 in the index, which
  // is how the tunnel appears to move from frame to frame.
  const char* expected[6] = {"0011000101", "0100100101", "0100100101",
                             "0101100101", "0011100010", "0000000000"};
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 10; ++c)
      EXPECT_EQ(TunnelPattern[r * 10 + c], expected[r][c] - '0') << r << "," << c;
}

TEST_F(TunnelTest, TopRightQuadrantCellOnFirstTwoFrames) {
  // Row 1, column 40: depth 15, angle 22.
  EXPECT_EQ(TunnelPatternIndex(DepthTable[39], AngleTable[39], 0), 32);
  // The next frame is one pattern row further, 32 + 10 = 42. Entry 32 (row 3, column 2) is 0 and
  // entry 42 (row 4, column 2) is 1. The cell shows a block for the 0 and a space for the 1, so
  // the pattern's ones are the gaps.
  EXPECT_EQ(TunnelPatternIndex(DepthTable[39], AngleTable[39], 1), 42);
  ShowTextScreen();
  DrawTunnelFrame();
  SaveTestPicture("tunnel_frame0");
  EXPECT_EQ(ReadCellCode(1, 40), FullBlock);
  TunnelFrame = 1;
  DrawTunnelFrame();
  // This 32 is the character code of a space, not the pattern index 32 used above.
  EXPECT_EQ(ReadCellCode(1, 40), 32);
}

// The pattern has six rows and a frame moves it by one, so frame 6 must equal frame 0. Thirteen
// frames, 0 to 12, let the comparison run through a whole period and into the next. Neighbouring
// frames must differ, or a tunnel that stands still would pass as well.
TEST_F(TunnelTest, FramesAreMirroredAndRepeatEverySix) {
  ShowTextScreen();
  std::vector<std::vector<int>> frames;
  for (int f = 0; f < 13; ++f) {
    TunnelFrame = static_cast<float>(f);
    DrawTunnelFrame();
    frames.push_back(Cells());
  }
  for (int f = 0; f < 13; ++f) {
    const std::vector<int>& s = frames[f];
    std::set<int> codes(s.begin(), s.end());
    EXPECT_EQ(codes, (std::set<int>{32, FullBlock})) << "frame " << f;
    for (int r = 0; r < 50; ++r)
      for (int c = 0; c < 80; ++c) {
        // Left and right mirror about the middle, column 0 with column 79, and the next check does
        // the same for top and bottom, row 0 with row 49. Only one quadrant is in the tables, so
        // the drawing has to supply the other three.
        ASSERT_EQ(s[r * 80 + c], s[r * 80 + (79 - c)]) << "frame " << f << " " << r << "," << c;
        ASSERT_EQ(s[r * 80 + c], s[(49 - r) * 80 + c]) << "frame " << f << " " << r << "," << c;
      }
    if (f >= 6) {
      EXPECT_EQ(frames[f], frames[f - 6]) << "frame " << f;
    }
    if (f >= 1) {
      EXPECT_NE(frames[f], frames[f - 1]) << "frame " << f;
    }
  }
}

TEST_F(TunnelTest, SampleHoldsBlocksOfTheSampledRows) {
  ShowTextScreen();
  DrawTunnelFrame();
  // Layer 4 is cleared first because the sample covers grid rows 0 to 39. Rows 40 to 49 are
  // expected to keep the 0 written here.
  for (GridCell& g : SampleGrid) g.Sample[3] = 0;
  FillTunnelSample();
  for (int gy = 0; gy < 50; ++gy) {
    for (int gx = 0; gx < 80; ++gx) {
      int v = SampleGrid[gy * 80 + gx].Sample[3];
      if (gy >= 40) {
        ASSERT_EQ(v, 0) << gy << "," << gx;
      } else {
        // Forty grid rows stand for fifty text rows, so one text row in five is passed over: grid
        // row 3 takes text row 4, grid row 4 takes 4 * 5 / 4 + 1 = 6, and grid row 39 takes 49.
        // The integer division does the skipping.
        int textRow = gy * 5 / 4 + 1;
        ASSERT_EQ(v, ReadCellCode(textRow, gx + 1) == FullBlock ? 7 : 0) << gy << "," << gx;
      }
    }
  }
}

// ---- Scroller ----

TEST(ScrollerTest, TextAndWindow) {
  ScrollText = GreetingsText;
  EXPECT_EQ(ScrollText.size(), 130u);
  EXPECT_EQ(ScrollWindowText(1), " greetings to GLIMMERSKAFTEN and quox bu");
  EXPECT_EQ(ScrollWindowText(91).size(), 40u);
  EXPECT_EQ(ScrollWindowText(92).size(), 39u);
  EXPECT_EQ(ScrollWindowText(123), "qV8    !");
  EXPECT_EQ(ScrollWindowText(130), "!");
  EXPECT_EQ(ScrollWindowText(131), "");
  EXPECT_EQ(ScrollWindowText(500), "");
}

// The cases fit this rule: an advance is due when rowA is at least 4 past the last row, or when
// rowB is below it, meaning the pattern has started over. From 60, row 63 is too early, but 0 in
// rowB is due. The rows are separate arguments because the song can move between two reads, as in
// 63 then 0.
TEST(ScrollerTest, AdvanceRule) {
  struct Case {
    int last, rowA, rowB;
    bool due;
  } cases[] = {
      {0, 0, 0, false},  {0, 3, 3, false},  {0, 4, 4, true},   {0, 3, 4, false},
      {0, 5, 5, true},   {4, 7, 8, false},  {4, 8, 8, true},   {60, 63, 63, false},
      {60, 63, 0, true}, {60, 0, 0, true},  {8, 12, 3, true},  {8, 3, 8, false},
  };
  for (const Case& c : cases) {
    LastScrollRow = static_cast<int16_t>(c.last);
    EXPECT_EQ(ScrollDue(c.rowA, c.rowB), c.due) << c.last << " " << c.rowA << " " << c.rowB;
  }
  // LastScrollRow is global, so it goes back to 0 for whatever runs next.
  LastScrollRow = 0;
}

class BurstTest : public SurfaceTest {};

// Fixes both the number of random draws and what each one is used for. The expected picture is
// drawn by hand from six numbers, then the seed is rewound and DrawBurst must give the same pixels
// and leave the same seed. Taking the numbers in another order would change the picture, and one
// draw more or fewer would shift every later random number.
TEST_F(BurstTest, SixDrawsInOrder) {
  SetGraphicsMode();
  std::vector<uint8_t> drawn(GraphicsScreen, GraphicsScreen + 64000);
  const uint32_t seeds[] = {0, 1, 327680, 11837123, 0x7fffff, 0xffffff, 4242, 777777};
  for (uint32_t seed : seeds) {
    ClearScreen();
    RandomSeed = seed;
    // The numbers are kept as long double so the products are formed in wide precision before
    // rounding. A narrower type could round to another coordinate than the scene does.
    long double r[6];
    for (long double& v : r) v = Random();
    uint32_t after = RandomSeed;

    // The burst drawn by hand from the six numbers.
    MoveCursor(RoundToInteger(10 + 5 * r[0]), RoundToInteger(5 + 5 * r[1]));
    SetTextColour(RoundToInteger(15 * r[2]));
    PrintText("quox!", true);
    DrawCircle(160, 100, 60 * r[3], -1);
    SetTextColour(RoundToInteger(r[4]));
    DrawCircle(160, 100, 100 + 40 * r[5], -1);
    std::vector<uint8_t> expected(GraphicsScreen, GraphicsScreen + 64000);

    ClearScreen();
    RandomSeed = seed;
    DrawBurst();
    EXPECT_EQ(RandomSeed, after) << "seed " << seed;
    std::copy(GraphicsScreen, GraphicsScreen + 64000, drawn.begin());
    EXPECT_EQ(drawn, expected) << "seed " << seed;
  }
}

TEST_F(BurstTest, Ranges) {
  SetGraphicsMode();
  RandomSeed = 12345;
  std::set<int> rows, colours;
  for (int n = 0; n < 3000; ++n) {
    DrawBurst();
    rows.insert(CursorRow);  // the line end puts the cursor below the text row
    colours.insert(DrawColour);
  }
  SaveTestPicture("bursts");
  // The text row is 10 + 5 * r rounded, so 10 to 15, and the line end moves the cursor one
  // further, 11 to 16. The colour seen afterwards is the one set for the second circle, r rounded,
  // hence 0 or 1 and not the 0 to 15 of the text.
  EXPECT_EQ(rows, (std::set<int>{11, 12, 13, 14, 15, 16}));
  EXPECT_EQ(colours, (std::set<int>{0, 1}));
}

// ---- Word flashes ----

TEST(WordFlashTest, WordListSplit) {
  EXPECT_EQ(SplitWordList(WordItems), (std::vector<std::string>{"werd", "woop", "quox", "qv8!", "meb",
                                                                 "system", "quox", "phat"}));
  // A space after a comma belongs to the separator and not to the word: " c" becomes "c".
  EXPECT_EQ(SplitWordList("a,b, c"), (std::vector<std::string>{"a", "b", "c"}));
}

// Unlike the scroller's rule, the cases fit an equality: due when rowA is exactly last + 4, or
// when rowB is below last. With last 0, row 5 is therefore not due, and a beat that is missed
// waits until the pattern starts over. From 60 the sum is 64, which a pattern ending at row 63
// does not reach, so there the restart brings the beat.
TEST(WordFlashTest, BeatRule) {
  struct Case {
    float last;
    int rowA, rowB;
    bool due;
  } cases[] = {
      {0, 4, 4, true},    {0, 3, 4, false},  {0, 5, 5, false},  {0, 5, 6, false},
      {4, 8, 9, true},    {4, 9, 9, false},  {4, 9, 0, true},   {4, 3, 3, true},
      {60, 63, 63, false}, {60, 0, 0, true}, {60, 64, 64, true}, {8, 12, 12, true},
  };
  for (const Case& c : cases) {
    LastFlashRow = c.last;
    EXPECT_EQ(FlashBeatDue(c.rowA, c.rowB), c.due) << c.last << " " << c.rowA << " " << c.rowB;
  }
  LastFlashRow = 0;
}

// Times are in hundredths of a second since midnight, 360000 to the hour. The limits allow one
// hundredth of spread.
struct FlashClockCase {
  int64_t startHundredths;
  int64_t minHundredths, maxHundredths;
};

TEST(WordFlashTest, FlashWaitsOnTheClock) {
  const FlashClockCase cases[] = {
      {12 * 360000, 5, 6},
      {12 * 360000 + 3, 5, 6},
      // Three hundredths before midnight: the clock falls back to 0.
      {24 * 360000 - 3, 3, 4},
  };
  for (const FlashClockCase& c : cases) {
    HeadlessOptions options;
    options.startHundredths = c.startHundredths;
    StartHeadlessPlatform(options);
    int64_t before = TimeOfDayHundredths();
    WaitFlash();
    // Adding a day before the remainder keeps the difference right across midnight: from 8639997
    // to 0 gives 3, not a negative number. The wait ends early there because the clock has dropped
    // below its start.
    int64_t waited = (TimeOfDayHundredths() - before + 24 * 360000) % (24 * 360000);
    EXPECT_GE(waited, c.minHundredths) << c.startHundredths;
    EXPECT_LE(waited, c.maxHundredths) << c.startHundredths;
  }
}

// ---- Bobs ----

TEST(BobsTest, Ramp) {
  struct Case {
    int c, r, g, b;
  } cases[] = {
      {1, 0, 0, 0},      {2, 0, 0, 0},      {6, 1, 0, 2},     {10, 2, 1, 2},
      {128, 26, 11, 32}, {250, 50, 21, 62}, {254, 51, 21, 63}, {255, 51, 21, 63},
  };
  for (const Case& t : cases) {
    int rgb[3];
    BobsRampEntry(t.c, rgb);
    EXPECT_EQ(rgb[0], t.r) << t.c;
    EXPECT_EQ(rgb[1], t.g) << t.c;
    EXPECT_EQ(rgb[2], t.b) << t.c;
  }
}

// The spiral runs off the screen, so points are counted after rounding. The same 1572 is the upper
// limit for spiral pixels in the scene test further down.
TEST(BobsTest, SpiralPointsOnScreen) {
  int shown = 0;
  for (int a = 0; a < SpiralPoints; ++a) {
    long double x, y;
    SpiralPoint(a, x, y);
    int px = RoundToInteger(x), py = RoundToInteger(y);
    if (px >= 0 && px < 320 && py >= 0 && py < 200) ++shown;
  }
  EXPECT_EQ(shown, 1572);
}

class BobStampTest : public SurfaceTest {
 protected:
  void SetUp() override {
    SurfaceTest::SetUp();
    SetGraphicsMode();
    FillRowStart();
  }
};

// Pixels are bytes and wrap: 13 stamps give 260, stored as 4, and 64 stamps give 1280 = 5 * 256,
// back to 0. So 64 stamps must also leave a starting value of 77 unchanged. The centre (100.4,
// 99.6) rounds to the same pixels as (100, 100).
TEST_F(BobStampTest, BobsAddTwenty) {
  for (int n = 0; n < 13; ++n) StampBob(100, 100);
  EXPECT_EQ(GraphicsScreen[100 * 320 + 100], 4);
  for (int n = 13; n < 64; ++n) StampBob(100, 100);
  for (int y = 90; y <= 110; ++y)
    for (int x = 90; x <= 110; ++x) ASSERT_EQ(GraphicsScreen[y * 320 + x], 0) << x << "," << y;
  GraphicsScreen[100 * 320 + 100] = 77;
  for (int n = 0; n < 64; ++n) StampBob(100.4f, 99.6f);
  EXPECT_EQ(GraphicsScreen[100 * 320 + 100], 77);
}

// A bob reaches 8 pixels to each side of its centre, so 17 * 17 = 289 pixels, each raised by 20
// once.
TEST_F(BobStampTest, SquareOfSeventeen) {
  StampBob(100, 60);
  int count = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (GraphicsScreen[y * 320 + x] != 0) {
        ++count;
        EXPECT_EQ(GraphicsScreen[y * 320 + x], 20);
        EXPECT_TRUE(x >= 92 && x <= 108 && y >= 52 && y <= 68) << x << "," << y;
      }
  EXPECT_EQ(count, 289);
}

TEST_F(BobStampTest, HalfwayCentreRoundsEachPixelToEven) {
  // Each pixel address is rounded on its own: from x 100.5 the columns
  // 92.5 .. 108.5 round to 92, 94, 94, 96, 96, ..., 108, 108.
  StampBob(100.5f, 60.5f);
  // Pixels hit twice collect twice the amount. Column 94 is reached from 93.5 and 94.5, so with
  // row 52, reached once, it holds 40, and with row 54, also reached twice, 2 * 2 * 20 = 80. Odd
  // columns and rows are not reached at all.
  struct Case {
    int x, y, value;
  } cases[] = {{92, 52, 20}, {94, 52, 40}, {92, 54, 40}, {94, 54, 80},
               {108, 68, 80}, {93, 54, 0},  {94, 53, 0},  {109, 68, 0}};
  for (const Case& c : cases) EXPECT_EQ(GraphicsScreen[c.y * 320 + c.x], c.value) << c.x << "," << c.y;
}

// Centres lie in 75 to 175 and 50 to 150, so with 8 pixels to each side the marks must span 67 to
// 183 and 42 to 158. The corner stamps make sure the limits are reached whatever the random
// numbers were.
TEST_F(BobStampTest, RandomBobsStayInBounds) {
  RandomSeed = 99;
  int minX = 320, maxX = -1, minY = 200, maxY = -1;
  for (int n = 0; n < 20000; ++n) {
    BobX = static_cast<float>(100 * static_cast<long double>(Random()) + 75);
    BobY = static_cast<float>(100 * static_cast<long double>(Random()) + 50);
    StampBob(BobX, BobY);
  }
  // Extremes of the centre ranges as well.
  StampBob(75, 50);
  // The ranges exclude their upper end, so the largest centre is the float just below 175 and 150.
  // Its outermost pixels still round to 183 and 158.
  StampBob(std::nextafter(175.0f, 0.0f), std::nextafter(150.0f, 0.0f));
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (GraphicsScreen[y * 320 + x] != 0) {
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
      }
  EXPECT_EQ(minX, 67);
  EXPECT_EQ(maxX, 183);
  EXPECT_EQ(minY, 42);
  EXPECT_EQ(maxY, 158);
}

// ---- The scenes on the headless platform with the real second song ----

struct SceneEnded {
  std::string next;
};

// Runs one scene in-process: song 2 from QUOX.EXE of the build, stopped by a
// trace sink when the next scene begins.
class SceneRunTest : public ::testing::Test {
 protected:
  // The resource base is read from the program file first because the driver and song offsets are
  // relative to it. The engine is reset since its state is global and an earlier test may have
  // left a song playing.
  void SetUp() override {
    path_ = std::string(QUOX_BINARY_DIR) + "/QUOX.EXE";
    fd_ = open(path_.c_str(), O_RDONLY);
    ASSERT_GE(fd_, 0) << "no " << path_;
    ResourceBase = ReadResourceBaseOf(path_.c_str());
    ASSERT_NE(ResourceBase, 0u) << "no resource base in " << path_;
    ResetEngineForTesting();
    StartHeadlessPlatform(options_);
    ScenePasses = 0;
  }
  void TearDown() override {
    TraceSink = nullptr;
    // TearDown also runs when SetUp has failed, and fd_ is then still -1 if the file did not open.
    if (fd_ >= 0) {
      FreeDriver();
      close(fd_);
    }
  }
  // Call before StartSong to watch every frame.
  void OnFrame(std::function<void(int64_t)> f) {
    options_.onFrame = std::move(f);
    StartHeadlessPlatform(options_);
  }
  // Loads the driver, then the song, opens the mixer and starts playing before it seeks, so the
  // position is moved in a song that is already running. Order 0, row 0 needs no seek.
  void StartSong(int order, int row) {
    int16_t port = 0, irq = 0, dma = 0;
    ASSERT_EQ(LoadDriver(path_.c_str(), ResourceBase + Sb16DriverOffset, 45, 4096, port, irq, dma),
              DriverReady);
    int16_t flag = 0;
    uint8_t header[157];
    LoadSong(fd_, ResourceBase + Module2Offset, flag, header);
    ASSERT_EQ(flag, SongLoaded);
    OpenMixer(8, 0);
    PlaySong();
    if (order != 0 || row != 0) SeekSongForTesting(order, row);
  }
  // Runs `scene` until the next scene begins; returns that scene's name.
  std::string RunScene(void (*scene)(), const std::string& name) {
    TraceSink = [name](const TraceEvent& e) {
      if (e.event == "scene" && e.name != name) throw SceneEnded{e.name};
    };
    try {
      scene();
    } catch (const SceneEnded& e) {
      TraceSink = nullptr;
      return e.next;
    }
    return "";
  }
  // Sample layer k (1-based) against the top-left pixels of the 4 x 4 blocks.
  static void ExpectSampleOfScreen(int k) {
    for (int gy = 0; gy < 50; ++gy)
      for (int gx = 0; gx < 80; ++gx)
        ASSERT_EQ(SampleGrid[gy * 80 + gx].Sample[k - 1], GraphicsScreen[(4 * gy) * 320 + 4 * gx])
            << "layer " << k << " cell " << gy << "," << gx;
  }
  // Converts seconds to the nanoseconds that ScheduleKey takes: 0.6 becomes 600000000.
  static int64_t Seconds(double s) { return static_cast<int64_t>(s * 1e9); }

  std::string path_;
  int fd_ = -1;
  HeadlessOptions options_;
};

class ScrollerSceneTest : public SceneRunTest {
 protected:
  // Cells of text row 22 that no circle of a burst can cross (columns 16 to 25),
  // compared with the text printed alone.
  static void ExpectScrollRowShows(const std::string& text) {
    std::vector<uint8_t> shown(GraphicsScreen + 168 * 320, GraphicsScreen + 176 * 320);
    // The screen is needed for the reference print, so it is saved here and put back at the end.
    // Callers compare the sample layer with the screen afterwards.
    std::vector<uint8_t> keep(GraphicsScreen, GraphicsScreen + 65536);
    ClearScreen();
    SetTextColour(15);
    MoveCursor(22, 1);
    PrintText(text, true);
    for (int y = 168; y < 176; ++y)
      for (int x = 120; x <= 199; ++x)
        ASSERT_EQ(shown[(y - 168) * 320 + x], GraphicsScreen[y * 320 + x]) << x << "," << y;
    std::copy(keep.begin(), keep.end(), GraphicsScreen);
  }
};

TEST_F(ScrollerSceneTest, FirstAdvanceAndSnapshotOnEsc) {
  StartSong(2, 0);
  SetGraphicsMode();
  LastScrollRow = 0;
  // Row 4 comes at 0.48 s; ESC a little later.
  ScheduleKey(Seconds(0.6), "\x1b");
  EXPECT_EQ(RunScene(RunScrollerScene, "RunScrollerScene"), "RunTunnelScene");
  EXPECT_EQ(ScrollPos, 1);
  EXPECT_EQ(PeekSongPosition().order, 2);
  // Row 4 at 0.48 s means 0.12 s a row, so ESC at 0.6 s falls around row 5, before the second
  // advance at row 8.
  EXPECT_GE(LastScrollRow, 4);
  EXPECT_LT(LastScrollRow, 6);
  SaveTestPicture("scroller_first_advance");
  ExpectScrollRowShows(" greetings to GLIMMERSKAFTEN and quox bu");
  ExpectSampleOfScreen(3);
}

TEST_F(ScrollerSceneTest, WaitingKeysAreReadOnePerPass) {
  StartSong(2, 0);
  SetGraphicsMode();
  LastScrollRow = 0;
  PushKey("a");
  // The length is given because the key begins with a zero byte, where a plain C string would end.
  PushKey(std::string("\0;", 2));  // F1
  PushKey("\x1b");
  EXPECT_EQ(RunScene(RunScrollerScene, "RunScrollerScene"), "RunTunnelScene");
  EXPECT_EQ(ScenePasses, 3);
  EXPECT_EQ(ScrollPos, 0);
  ExpectSampleOfScreen(3);
}

TEST_F(ScrollerSceneTest, SixteenAdvancesPerPattern) {
  // ESC once the song is on row 2 of the next pattern.
  bool sent = false;
  OnFrame([&sent](int64_t) {
    SongPosition p = PeekSongPosition();
    if (p.order == 3 && p.row >= 2 && !sent) {
      PushKey("\x1b");
      sent = true;
    }
  });
  StartSong(2, 0);
  SetGraphicsMode();
  LastScrollRow = 0;
  EXPECT_EQ(RunScene(RunScrollerScene, "RunScrollerScene"), "RunTunnelScene");
  SaveTestPicture("scroller_pattern");
  // Rows 4, 8, up to 60 make fifteen advances, and the restart at the next pattern makes the
  // sixteenth. ESC on row 2 comes before row 4 could add another.
  EXPECT_EQ(ScrollPos, 16);
  EXPECT_LT(LastScrollRow, 4);
  ExpectScrollRowShows(ScrollWindowText(16));
}

TEST_F(ScrollerSceneTest, EndsOnOrderSevenRowSixteen) {
  StartSong(7, 8);
  SetGraphicsMode();
  LastScrollRow = 0;
  EXPECT_EQ(RunScene(RunScrollerScene, "RunScrollerScene"), "RunTunnelScene");
  SongPosition p = PeekSongPosition();
  EXPECT_EQ(p.order, 7);
  EXPECT_GE(p.row, 16);
  // The position is tested once a pass, so the song may have moved on by a row when the scene
  // notices.
  EXPECT_LE(p.row, 17);
  SaveTestPicture("scroller_end");
  ExpectSampleOfScreen(3);
}

// Where the end position has come, the pass ends before its key poll: an ESC
// already waiting stays in the queue for the next scene.
struct EndBeforeKeyCase {
  const char* scene;
  void (*run)();
  const char* next;
  int order, row;
};

void PrintTo(const EndBeforeKeyCase& c, std::ostream* os) { *os << c.scene << " from " << c.order << "/" << c.row; }

class EndBeforeKeyTest : public SceneRunTest, public ::testing::WithParamInterface<EndBeforeKeyCase> {};

TEST_P(EndBeforeKeyTest, WaitingEscIsNotRead) {
  const EndBeforeKeyCase& c = GetParam();
  StartSong(c.order, c.row);
  SetGraphicsMode();
  LastScrollRow = 0;
  PushKey("\x1b");
  EXPECT_EQ(RunScene(c.run, c.scene), c.next);
  // One pass shows that the end was seen at once. The first poll must then return the ESC, and the
  // second shows that nothing else was queued.
  EXPECT_EQ(ScenePasses, 1);
  EXPECT_EQ(PollKey(), "\x1b");
  EXPECT_EQ(PollKey(), "");
}

// Each case starts exactly on its scene's end position. The scene name serves as test name, which
// has to be made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Scenes, EndBeforeKeyTest,
    ::testing::Values(EndBeforeKeyCase{"RunScrollerScene", RunScrollerScene, "RunTunnelScene", 7, 16},
                      EndBeforeKeyCase{"RunTunnelScene", RunTunnelScene, "RunWordFlashScene", 9, 0},
                      EndBeforeKeyCase{"RunBobsScene", RunBobsScene, "RunLensScene", 11, 32}),
    [](const ::testing::TestParamInfo<EndBeforeKeyCase>& param) { return std::string(param.param.scene); });

TEST_F(SceneRunTest, TunnelEndsOnOrderNine) {
  StartSong(8, 40);
  for (GridCell& g : SampleGrid) g.Sample[3] = 0;
  TunnelFrame = 0;
  EXPECT_EQ(RunScene(RunTunnelScene, "RunTunnelScene"), "RunWordFlashScene");
  EXPECT_EQ(PeekSongPosition().order, 9);
  SaveTestPicture("tunnel_end");
  // The frame counter goes up by one a pass, which holds here because it was set to 0 before the
  // scene.
  EXPECT_EQ(TunnelFrame, static_cast<float>(ScenePasses));
  std::set<int> values;
  for (int i = 0; i < 4000; ++i) values.insert(SampleGrid[i].Sample[3]);
  EXPECT_EQ(values, (std::set<int>{0, 7}));
  for (int i = 40 * 80; i < 4000; ++i) ASSERT_EQ(SampleGrid[i].Sample[3], 0) << i;
}

// The order test is an equality: begun past order 9, the tunnel runs on until
// the song is on order 9 again (here moved back there after a second).
TEST_F(SceneRunTest, TunnelBegunPastOrderNineWaitsForNineAgain) {
  bool moved = false;
  OnFrame([&moved](int64_t frame) {
    if (frame >= 70 && !moved) {
      moved = true;
      SeekSongForTesting(9, 0);
    }
  });
  StartSong(10, 0);
  EXPECT_EQ(RunScene(RunTunnelScene, "RunTunnelScene"), "RunWordFlashScene");
  EXPECT_TRUE(moved);
  EXPECT_EQ(PeekSongPosition().order, 9);
  EXPECT_GT(ScenePasses, 5);
}

TEST_F(SceneRunTest, TunnelEndsOnEsc) {
  StartSong(7, 20);
  for (GridCell& g : SampleGrid) g.Sample[3] = 0;
  TunnelFrame = 0;
  ScheduleKey(Seconds(0.5), "a");
  ScheduleKey(Seconds(0.6), "\x1b");
  EXPECT_EQ(RunScene(RunTunnelScene, "RunTunnelScene"), "RunWordFlashScene");
  // Still on order 7, so it was the key and not the song position that ended the scene.
  EXPECT_EQ(PeekSongPosition().order, 7);
  EXPECT_GT(ScenePasses, 2);
  int blocks = 0;
  for (int i = 0; i < 4000; ++i) blocks += SampleGrid[i].Sample[3] == 7;
  EXPECT_GT(blocks, 1000);
}

TEST_F(SceneRunTest, WordFlashesFirstFlashAndEnd) {
  int64_t savedPass = 0;
  OnFrame([&savedPass](int64_t) {
    // Saves one picture for each of the first three passes, at a moment when the corner pixel is
    // white. savedPass keeps later frames of the same pass from saving again.
    if (ScenePasses > savedPass && ScenePasses <= 3 && ShownScreen == ScreenKind::Graphics &&
        GraphicsScreen[0] == 15) {
      savedPass = ScenePasses;
      SaveTestPicture("word_flash_" + std::to_string(savedPass));
    }
  });
  StartSong(9, 0);
  EXPECT_EQ(RunScene(RunWordFlashScene, "RunWordFlashScene"), "RunBobsScene");
  SongPosition p = PeekSongPosition();
  EXPECT_EQ(p.order, 10);
  EXPECT_EQ(p.row, 32);
  // 16 words in order 9 (the 16th waits for the pattern to start over), 8 in order 10.
  EXPECT_EQ(ScenePasses, 24);
  EXPECT_EQ(LastFlashRow, 32);
  // The screen ends black.
  EXPECT_TRUE(std::all_of(GraphicsScreen, GraphicsScreen + 64000, [](uint8_t v) { return v == 0; }));
  // Sample5: white, with "werd" in black at (140, 90).
  for (int gy = 0; gy < 50; ++gy)
    for (int gx = 0; gx < 80; ++gx) {
      int x = 4 * gx - 140, y = 4 * gy - 90;
      bool ink = false;
      // Four letters of 8 pixels make the 32 x 8 box. The leftmost pixel is the highest bit of a
      // font row, hence 7 - x % 8. Grid cell (23, 35) is pixel (140, 92), so column 0 of row 2 of
      // the "w".
      if (x >= 0 && x < 32 && y >= 0 && y < 8) ink = (Font8x8[static_cast<uint8_t>("werd"[x / 8])][y] >> (7 - x % 8)) & 1;
      ASSERT_EQ(SampleGrid[gy * 80 + gx].Sample[4], ink ? 0 : 15) << gy << "," << gx;
    }
}

TEST_F(SceneRunTest, WordFlashEndsOnEscAfterTheWait) {
  StartSong(9, 20);
  ScheduleKey(Seconds(0.01), "\x1b");
  EXPECT_EQ(RunScene(RunWordFlashScene, "RunWordFlashScene"), "RunBobsScene");
  // The first word waits for row 4 of the next pattern: 44 rows.
  SongPosition p = PeekSongPosition();
  EXPECT_EQ(p.order, 10);
  EXPECT_EQ(p.row, 4);
  // The ESC was there almost from the start, yet one word is still flashed: the key is looked at
  // after the wait for the beat.
  EXPECT_EQ(ScenePasses, 1);
}

TEST_F(SceneRunTest, BobsEndOnOrderElevenRowThirtyTwo) {
  StartSong(11, 24);
  SetGraphicsMode();  // as the word flashes leave it
  EXPECT_EQ(RunScene(RunBobsScene, "RunBobsScene"), "RunLensScene");
  SongPosition p = PeekSongPosition();
  EXPECT_EQ(p.order, 11);
  EXPECT_GE(p.row, 32);
  EXPECT_LE(p.row, 33);
  for (int c = 1; c < 256; ++c) {
    int rgb[3];
    BobsRampEntry(c, rgb);
    ASSERT_EQ(Palette[c][0], rgb[0]) << c;
    ASSERT_EQ(Palette[c][1], rgb[1]) << c;
    ASSERT_EQ(Palette[c][2], rgb[2]) << c;
  }
  SaveTestPicture("bobs_end");
  ExpectSampleOfScreen(6);
}

TEST_F(SceneRunTest, BobsSpiralAndCaption) {
  StartSong(11, 0);
  ScheduleKey(0, "\x1b");  // one bob, then ESC
  SetGraphicsMode();
  RandomSeed = 5;
  EXPECT_EQ(RunScene(RunBobsScene, "RunBobsScene"), "RunLensScene");
  EXPECT_EQ(ScenePasses, 1);
  // One random number for every spiral point, on the screen or not, and two
  // for the bob.
  uint32_t seed = 5;
  // Repeats the random generator's step by hand. Unsigned overflow does no harm, since the low 24
  // bits that are kept do not depend on the bits lost.
  for (int n = 0; n < SpiralPoints + 2; ++n) seed = (seed * 16598013u + 12820163u) & 0xFFFFFFu;
  EXPECT_EQ(RandomSeed, seed);
  SaveTestPicture("bobs_first");
  // Outside the bob's square: the spiral's points in 100..200 and the caption in 250.
  int spiral = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      int v = GraphicsScreen[y * 320 + x];
      // The scene leaves the last bob's centre in BobX and BobY. Its square is left out because
      // the stamp adds 20 to whatever was there, spiral and caption included.
      bool inBob = std::abs(x - RoundToInteger(BobX)) <= 8 && std::abs(y - RoundToInteger(BobY)) <= 8;
      bool inCaption = x >= 152 && x <= 295 && y >= 152 && y <= 159;
      if (inBob) continue;
      if (inCaption) {
        ASSERT_TRUE(v == 0 || v == 250 || (v >= 100 && v <= 200)) << x << "," << y;
      } else if (v != 0) {
        ASSERT_TRUE(v >= 100 && v <= 200) << x << "," << y;
        ++spiral;
      }
    }
  // Later points overwrite earlier ones where they meet; at most 1572 remain.
  EXPECT_GT(spiral, 1000);
  EXPECT_LE(spiral, 1572);
}

}  // namespace
