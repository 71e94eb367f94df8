// The text grids (printing, pending wrap, line ends, scrolling, clearing,
// geometry, colours, cell reads), the key queue and the clock.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/trace.h"
#include "surface/graphics.h"
#include "surface/text.h"
#include "tests/support/support.h"

namespace {

// Checks printing, scrolling, key polling and clock reading by calling the surface functions on a
// headless platform and comparing the global state they leave: cells, pixels, cursor, colour and
// virtual time. EnterGrid puts that state at a known point, so a test calls it before it touches
// the screen or cursor; the starting screen has a setup of its own. The table of print cases runs
// through one parameterised test, which fills the grid with row markers, prints once, then works
// out what each cell should hold and lets CheckCell compare it. Costs are measured as the
// difference in VirtualNanos around a call, so setup stays outside the measured span.
enum class Grid { Text80x25, Text80x50, Text40x25, Graphics };

const char* GridName(Grid grid) {
  switch (grid) {
    case Grid::Text80x25: return "80x25";
    case Grid::Text80x50: return "80x50";
    case Grid::Text40x25: return "40x25 text";
    case Grid::Graphics: return "graphics";
  }
  return "";
}

int Cols(Grid grid) { return grid == Grid::Text80x25 || grid == Grid::Text80x50 ? 80 : 40; }
int Rows(Grid grid) { return grid == Grid::Text80x50 ? 50 : 25; }

// Sets up a grid the way the show does.
void EnterGrid(Grid grid) {
  // The platform is started afresh, then graphics come before text: a text screen entered from
  // graphics is 40 x 25, which is the size the geometry calls below start from.
  StartHeadlessPlatform(HeadlessOptions{});
  SetGraphicsMode();
  if (grid == Grid::Graphics) return;
  SetTextMode();
  // Only the 80-column grids need a geometry call; 40 x 25 is what SetTextMode has just left. The
  // -1 keeps the 25 rows.
  if (grid == Grid::Text80x25) SetTextGeometry(80, -1);
  if (grid == Grid::Text80x50) SetTextGeometry(80, 50);
}

// The program's start: the blank 80 x 25 text screen it was started from.
void EnterStartingScreen() {
  // The globals are written directly because the mode functions would not give this state:
  // SetTextMode leaves 40 columns, and after it the screen no longer counts as the starting one.
  ShownScreen = ScreenKind::Text;
  StartingTextScreen = true;
  TextCols = 80;
  TextRows = 25;
  for (TextCell& cell : TextScreen) cell = {32, 7};
  CursorRow = CursorCol = 1;
  TextColour = 7;
}

// Every row of the grid is filled with a marker of its own, so a scroll shows.
uint8_t Marker(int row) { return static_cast<uint8_t>(100 + row); }

// Marker codes run from 101 (row 1) to 150 (row 50), so they fit a byte and differ from the
// blank's 32 and from black pixels. Some are also letters: row 20 has 120, which is 'x'. On text
// screens the attribute tells the two apart, as markers have 7 and the print cases use another
// one.
void FillMarkers(Grid grid) {
  if (grid == Grid::Graphics) {
    // A text row is 8 pixel rows high, so y / 8 + 1 gives its number: y 0 to 7 get row 1's marker
    // 101, and y 192 to 199 get row 25's marker 125.
    for (int y = 0; y < 200; ++y) std::memset(GraphicsScreen + 320 * y, Marker(y / 8 + 1), 320);
    return;
  }
  // The size comes from the current geometry, not from the argument, so the grid must have been
  // entered before this is called.
  for (int row = 1; row <= TextRows; ++row)
    for (int col = 1; col <= TextCols; ++col) TextScreen[(row - 1) * TextCols + col - 1] = {Marker(row), 7};
}

// What a cell should show: a row's marker, a blank, or a printed character.
struct Expected {
  // The kind decides how value is read: a row number for MarkerOf, a character code for Character,
  // and nothing for Blank.
  enum Kind { MarkerOf, Blank, Character } kind;
  int value;
};

// Describes how a cell differs; empty when it is as expected.
std::string CheckCell(Grid grid, int row, int col, Expected want) {
  if (grid == Grid::Graphics) {
    // Points at the cell's top left pixel. Row 2, column 3 starts at 1 * 8 * 320 + 2 * 8 = 2576.
    const uint8_t* cell = GraphicsScreen + (row - 1) * 8 * 320 + (col - 1) * 8;
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const uint8_t pixel = cell[y * 320 + x];
        uint8_t expect = 0;
        if (want.kind == Expected::MarkerOf) expect = Marker(want.value);
        // A glyph has one byte per pixel row with the leftmost pixel in the highest bit, so x = 0
        // tests 0x80 and x = 7 tests 0x01. Pixels outside the glyph must be 0, which means that
        // printing also overwrites the cell's background.
        if (want.kind == Expected::Character)
          expect = (Font8x8[want.value][y] & (0x80 >> x)) ? static_cast<uint8_t>(TextColour) : 0;
        if (pixel != expect)
          return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is " + std::to_string(pixel) +
                 ", not " + std::to_string(expect);
      }
    }
    return {};
  }
  const TextCell cell = TextScreen[(row - 1) * TextCols + col - 1];
  // A blank is expected in the current colour, not in 7: the row that a scroll frees takes the
  // attribute in force at the time of the print.
  TextCell expect = {32, static_cast<uint8_t>(TextColour)};
  if (want.kind == Expected::MarkerOf) expect = {Marker(want.value), 7};
  if (want.kind == Expected::Character) expect = {static_cast<uint8_t>(want.value), static_cast<uint8_t>(TextColour)};
  if (cell.code != expect.code || cell.attribute != expect.attribute)
    return "code " + std::to_string(cell.code) + " attribute " + std::to_string(cell.attribute) + ", not " +
           std::to_string(expect.code) + " attribute " + std::to_string(expect.attribute);
  return {};
}

struct Segment {
  int row, col;
  std::string text;
};

// One call of PrintText: the cursor before it, the text, and the cursor and cells after it.
// Segments give positions after any scroll, so a text printed on row 24 that then scrolls is
// listed on row 23.
struct PrintCase {
  const char* name;
  Grid grid;
  int row, col;  // col may be cols + 1: a pending wrap
  std::string text;
  bool lineEnd;
  // The column may be cols + 1 here too, when the text ends exactly in the last column and the
  // wrap stays pending.
  int wantRow, wantCol;
  bool scrolls;                   // the view moved up by one row
  std::vector<Segment> segments;  // where the text ends up
};

std::string Repeat(const std::string& unit, int count) {
  std::string s;
  while (count-- > 0) s += unit;
  return s;
}

const std::string Line80 = Repeat("0123456789", 8);
const std::string Line40 = Repeat("abcdefghij", 4);
// Code 219, whose glyph has all 64 pixels set.
const std::string Block = "\xDB";

// The cases rest on three rules. The view is every row but the last: a line end on its last row or
// on the grid's last row scrolls the view and leaves the cursor on row rows - 1, while the last
// row stays put. A text that does not fit in the rest of the row but fits in a whole one moves
// down first: five characters at column 77 would need column 81, so they start at row 4, column 1.
// A longer text is split at the row's end.
const PrintCase PrintCases[] = {
    {"quox on the last row scrolls the view only", Grid::Text80x25, 25, 74, "quox!", true, 24, 1, true,
     {{25, 74, "quox!"}}},
    {"filling the last column leaves the wrap pending", Grid::Text80x25, 3, 76, "abcde", false, 3, 81, false,
     {{3, 76, "abcde"}}},
    {"no room left ends the line first", Grid::Text80x25, 3, 77, "abcde", false, 4, 6, false, {{4, 1, "abcde"}}},
    {"the pending wrap is resolved by the next character", Grid::Text80x25, 3, 81, "x", false, 4, 2, false,
     {{4, 1, "x"}}},
    {"an empty text leaves a pending wrap alone", Grid::Text80x25, 3, 81, "", false, 3, 81, false, {}},
    {"a pending wrap and a line end make one line end", Grid::Text80x25, 3, 76, "abcde", true, 4, 1, false,
     {{3, 76, "abcde"}}},
    {"a text longer than a row wraps from column 1", Grid::Text80x25, 2, 1, Line80 + "tail", false, 3, 5, false,
     {{2, 1, Line80}, {3, 1, "tail"}}},
    {"a line end on the view's last row scrolls", Grid::Text80x25, 24, 1, "hi", true, 24, 1, true,
     {{23, 1, "hi"}}},
    {"a wrap on the view's last row scrolls", Grid::Text80x25, 24, 1, Line80 + "ab", false, 24, 3, true,
     {{23, 1, Line80}, {24, 1, "ab"}}},
    {"a wrap on the last row goes to the view's last row", Grid::Text80x25, 25, 1, Line80 + "ab", false, 24, 3,
     true, {{25, 1, Line80}, {24, 1, "ab"}}},
    {"the bottom right cell without a line end", Grid::Text80x25, 25, 80, Block, false, 25, 81, false,
     {{25, 80, Block}}},
    {"the block at row 50 column 80 changes one cell", Grid::Text80x50, 50, 80, Block, false, 50, 81, false,
     {{50, 80, Block}}},
    {"a line end on row 50 scrolls rows 1 to 49", Grid::Text80x50, 50, 1, "x", true, 49, 1, true,
     {{50, 1, "x"}}},
    {"a line end on row 49 scrolls", Grid::Text80x50, 49, 3, "x", true, 49, 1, true, {{48, 3, "x"}}},
    {"a line end in the middle of 80x50", Grid::Text80x50, 30, 3, "x", true, 31, 1, false, {{30, 3, "x"}}},
    {"40 columns: quox on the last row", Grid::Text40x25, 25, 36, "quox!", true, 24, 1, true,
     {{25, 36, "quox!"}}},
    {"40 columns: a 41-character text wraps", Grid::Text40x25, 1, 1, Line40 + "z", false, 2, 2, false,
     {{1, 1, Line40}, {2, 1, "z"}}},
    {"40 columns: no room left ends the line first", Grid::Text40x25, 5, 38, "abcdef", false, 6, 7, false,
     {{6, 1, "abcdef"}}},
    {"graphics: a full row with a line end", Grid::Graphics, 22, 1, Line40, true, 23, 1, false, {{22, 1, Line40}}},
    {"graphics: six characters at column 38 go to the next row", Grid::Graphics, 18, 38, "abcdef", false, 19, 7,
     false, {{19, 1, "abcdef"}}},
    {"graphics: a line end on row 24 scrolls the pixels", Grid::Graphics, 24, 1, "x", true, 24, 1, true,
     {{23, 1, "x"}}},
    {"graphics: the last row does not scroll", Grid::Graphics, 25, 5, "bottom", true, 24, 1, true,
     {{25, 5, "bottom"}}},
    {"graphics: the bottom right cell leaves the wrap pending", Grid::Graphics, 25, 40, Block, false, 25, 41,
     false, {{25, 40, Block}}},
    {"graphics: a wrap on the view's last row", Grid::Graphics, 24, 39, "abc", false, 24, 4, true,
     {{24, 1, "abc"}}},
};

class PrintTextTest : public testing::TestWithParam<PrintCase> {};

TEST_P(PrintTextTest, LeavesTextCursorAndRows) {
  const PrintCase& c = GetParam();
  EnterGrid(c.grid);
  // On text screens colour 20 becomes attribute 0x84, which differs from the markers' 7. A printed
  // 'x' can therefore not pass for row 20's marker, nor an untouched cell for a blanked one.
  SetTextColour(c.grid == Grid::Graphics ? 14 : 20);
  FillMarkers(c.grid);
  // The cursor is set directly because MoveCursor rejects column cols + 1, which the pending wrap
  // cases start from.
  CursorRow = c.row;
  CursorCol = c.col;
  PrintText(c.text, c.lineEnd);
  EXPECT_EQ(CursorRow, c.wantRow);
  EXPECT_EQ(CursorCol, c.wantCol);

  const int cols = Cols(c.grid), rows = Rows(c.grid);
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= cols; ++col) {
      // The expectation is built in layers, the later ones winning: the row's own marker, then the
      // effect of a scroll, then the printed text. After a scroll on 25 rows, row 1 shows marker
      // 102, row 23 shows 124, row 24 is blank and row 25 still shows 125.
      Expected want{Expected::MarkerOf, row};
      if (c.scrolls && row < rows - 1) want = {Expected::MarkerOf, row + 1};
      if (c.scrolls && row == rows - 1) want = {Expected::Blank, 0};
      // The character goes through uint8_t because char may be signed: 0xDB would otherwise become
      // negative and index in front of the font table.
      for (const Segment& s : c.segments)
        if (row == s.row && col >= s.col && col < s.col + static_cast<int>(s.text.size()))
          want = {Expected::Character, static_cast<uint8_t>(s.text[col - s.col])};
      const std::string fault = CheckCell(c.grid, row, col, want);
      if (!fault.empty()) {
        ADD_FAILURE() << "cell (" << row << "," << col << "): " << fault;
        // Stops at the first wrong cell, since one misplaced row would otherwise report a failure
        // for each of its cells.
        return;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Grids, PrintTextTest, testing::ValuesIn(PrintCases),
                         [](const testing::TestParamInfo<PrintCase>& param) {
                           // The index keeps the names unique, as many cases share a grid; the
                           // first case becomes "0_80x25".
                           std::string name = std::to_string(param.index) + "_" + GridName(param.param.grid);
                           // GoogleTest does not accept spaces in a parameter name, so the one in
                           // "40x25 text" has to be replaced.
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(PrintText, GraphicsCharacterReplacesItsWholeCell) {
  EnterGrid(Grid::Graphics);
  FillBox(0, 0, 319, 199, 15);
  // Black on a white screen makes glyph and background pixels both 0, so a single white pixel left
  // in the cell would show that only the glyph had been drawn. The pixels just right of and just
  // below the cell must stay 15.
  SetTextColour(0);
  PrintText("A", false);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(GraphicsScreen[y * 320 + x], 0) << x << "," << y;
  EXPECT_EQ(GraphicsScreen[8], 15);
  EXPECT_EQ(GraphicsScreen[8 * 320], 15);
  EXPECT_EQ(DrawColour, 0);
}

TEST(PrintText, SeveralPrintsContinueOnTheRow) {
  EnterGrid(Grid::Text80x25);
  PrintText("ab", false);
  PrintText("cd", false);
  // An empty text with a line end writes no cell but still moves to row 2, column 1, which is
  // index 80.
  PrintText("", true);
  PrintText("e", false);
  EXPECT_EQ(TextScreen[0].code, 'a');
  EXPECT_EQ(TextScreen[3].code, 'd');
  EXPECT_EQ(TextScreen[80].code, 'e');
  EXPECT_EQ(CursorRow, 2);
  EXPECT_EQ(CursorCol, 2);
}

TEST(PrintText, ChargesCellsCallAndScrolledRows) {
  EnterGrid(Grid::Text80x25);
  MoveCursor(25, 74);
  const int64_t before = VirtualNanos;
  PrintText("quox!", true);
  // Five cells are printed, and the line end on row 25 moves rows 2 to 24 up by one, which makes
  // 23 scrolled rows.
  EXPECT_EQ(VirtualNanos - before, Cost.textCall + 5 * Cost.textCell + 23 * Cost.scrollRow);
}

TEST(PrintText, StartingScreenTextGoesToThePlatform) {
  std::vector<std::pair<std::string, bool>> seen;
  HeadlessOptions options;
  options.onStartupText = [&](const std::string& text, bool lineEnd) { seen.emplace_back(text, lineEnd); };
  StartHeadlessPlatform(options);
  EnterStartingScreen();
  PrintText("Analyzing system quox factor....", true);
  PrintText("no end", false);
  EXPECT_EQ(TextScreen[0].code, 'A');
  EXPECT_EQ(TextScreen[80].code, 'n');
  EXPECT_EQ(CursorRow, 2);
  // The size is asserted, not just expected, because the lines below index the vector.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, "Analyzing system quox factor....");
  EXPECT_TRUE(seen[0].second);
  EXPECT_FALSE(seen[1].second);

  // After the graphics start, text screens are no longer the starting one.
  seen.clear();
  SetGraphicsMode();
  SetTextMode();
  PrintText("closing", true);
  EXPECT_TRUE(seen.empty());
  // Starts the platform again with default options, because the callback above refers to the local
  // `seen`, which ends with this test.
  StartHeadlessPlatform(HeadlessOptions{});
}

TEST(TextMode, SwitchesFromGraphicsTo40x25Blank) {
  EnterGrid(Grid::Graphics);
  // Colour and cursor are moved away from their defaults first, so that the checks for 7 and for
  // row 1, column 1 prove a reset.
  SetTextColour(99);
  MoveCursor(5, 5);
  const int64_t before = VirtualNanos;
  SetTextMode();
  EXPECT_EQ(VirtualNanos - before, Cost.modeSwitch);
  EXPECT_EQ(ShownScreen, ScreenKind::Text);
  EXPECT_EQ(TextCols, 40);
  EXPECT_EQ(TextRows, 25);
  EXPECT_EQ(CursorRow, 1);
  EXPECT_EQ(CursorCol, 1);
  EXPECT_EQ(TextColour, 7);
  for (int i = 0; i < 40 * 25; ++i) {
    ASSERT_EQ(TextScreen[i].code, 32) << i;
    ASSERT_EQ(TextScreen[i].attribute, 7) << i;
  }
}

TEST(TextGeometry, ChangeBlanksCellsAndHomesCursorKeepingColour) {
  EnterGrid(Grid::Text80x25);
  SetTextColour(20);
  MoveCursor(3, 3);
  PrintText("xyz", false);
  const int64_t before = VirtualNanos;
  SetTextGeometry(80, 50);
  EXPECT_EQ(VirtualNanos - before, Cost.modeSwitch);
  EXPECT_EQ(TextCols, 80);
  EXPECT_EQ(TextRows, 50);
  EXPECT_EQ(CursorRow, 1);
  EXPECT_EQ(CursorCol, 1);
  EXPECT_EQ(TextColour, 0x84);
  // The new cells are blanked in attribute 7 although the current colour stays 0x84, unlike
  // ClearScreen, which uses the current one.
  for (int i = 0; i < 80 * 50; ++i) ASSERT_EQ(TextScreen[i].attribute, 7) << i;
  EXPECT_EQ(ReadCellCode(3, 4), 32);
  EXPECT_EQ(ReadCellCode(50, 80), 32);
}

TEST(TextGeometry, MinusOneKeepsRowsAndTheSameGeometryDoesNothing) {
  EnterGrid(Grid::Text40x25);
  SetTextGeometry(80, -1);
  EXPECT_EQ(TextCols, 80);
  EXPECT_EQ(TextRows, 25);
  MoveCursor(4, 4);
  PrintText("keep", false);
  const int64_t before = VirtualNanos;
  SetTextGeometry(80, 25);
  // Asking for the size already in use charges no mode switch and keeps both the cells and the
  // cursor: "keep" from column 4 leaves it at column 8.
  EXPECT_EQ(VirtualNanos, before);
  EXPECT_EQ(ReadCellCode(4, 4), 'k');
  EXPECT_EQ(CursorCol, 8);
}

TEST(TextGeometry, OnlyTheTextScreenSizesAreAllowed) {
  const struct {
    Grid grid;
    int cols, rows;
  } bad[] = {{Grid::Text80x25, 81, 25}, {Grid::Text80x25, 80, 43}, {Grid::Text80x25, 40, 50},
             {Grid::Text80x25, 0, -1},  {Grid::Text80x25, -1, 25}, {Grid::Graphics, 80, 25},
             {Grid::Graphics, 80, -1},  {Grid::Graphics, 40, 50}};
  for (const auto& b : bad) {
    // The grid is entered anew for each size, so that one wrongly accepted cannot change the start
    // of the next.
    EnterGrid(b.grid);
    EXPECT_EQ(ErrorOf([&] { SetTextGeometry(b.cols, b.rows); }), 5)
        << GridName(b.grid) << " " << b.cols << "x" << b.rows;
  }
  EnterGrid(Grid::Graphics);
  // In graphics the only size accepted is the one it already has, 40 columns with the rows kept,
  // and the call must not leave the graphics screen.
  EXPECT_EQ(ErrorOf([] { SetTextGeometry(40, -1); }), 0);
  EXPECT_EQ(ShownScreen, ScreenKind::Graphics);
}

TEST(ClearScreen, TextBlanksTheViewInTheCurrentAttribute) {
  EnterGrid(Grid::Text80x50);
  FillMarkers(Grid::Text80x50);
  SetTextColour(20);
  MoveCursor(10, 10);
  ClearScreen();
  EXPECT_EQ(CursorRow, 1);
  EXPECT_EQ(CursorCol, 1);
  for (int i = 0; i < 80 * 49; ++i) {
    ASSERT_EQ(TextScreen[i].code, 32) << i;
    ASSERT_EQ(TextScreen[i].attribute, 0x84) << i;
  }
  // Row 50 lies outside the view, so its markers survive the clearing.
  for (int i = 80 * 49; i < 80 * 50; ++i) ASSERT_EQ(TextScreen[i].code, Marker(50)) << i;
}

TEST(ClearScreen, GraphicsBlacksEveryPixelAndKeepsThePalette) {
  EnterGrid(Grid::Graphics);
  FillBox(0, 0, 319, 199, 9);
  SetPaletteEntry(9, 1, 2, 3);
  MoveCursor(7, 7);
  ClearScreen();
  // Graphics differ from text here: all 200 pixel rows are cleared, the last text row included.
  for (int i = 0; i < 64000; ++i) ASSERT_EQ(GraphicsScreen[i], 0) << i;
  EXPECT_EQ(Palette[9][0], 1);
  EXPECT_EQ(Palette[9][2], 3);
  EXPECT_EQ(CursorRow, 1);
  EXPECT_EQ(CursorCol, 1);
}

TEST(MoveCursor, RejectsCellsOutsideTheGrid) {
  const struct {
    Grid grid;
    int row, col, error;
  } cases[] = {{Grid::Text80x25, 25, 80, 0}, {Grid::Text80x25, 0, 1, 5},  {Grid::Text80x25, 26, 1, 5},
               {Grid::Text80x25, 1, 0, 5},   {Grid::Text80x25, 1, 81, 5}, {Grid::Text80x50, 50, 80, 0},
               {Grid::Text80x50, 51, 1, 5},  {Grid::Text40x25, 1, 41, 5}, {Grid::Graphics, 25, 40, 0},
               {Grid::Graphics, 1, 41, 5},   {Grid::Graphics, 26, 1, 5}};
  for (const auto& c : cases) {
    EnterGrid(c.grid);
    EXPECT_EQ(ErrorOf([&] { MoveCursor(c.row, c.col); }), c.error) << GridName(c.grid) << " " << c.row << "," << c.col;
    if (c.error == 0) {
      // Row and column are compared as one number, which is unambiguous because columns stay below
      // 100: row 25, column 80 gives 2580.
      EXPECT_EQ(CursorRow * 100 + CursorCol, c.row * 100 + c.col);
    }
  }
}

TEST(SetTextColour, TextScreenAttributes) {
  const struct {
    // The colour's low four bits replace the attribute's low four, its 16 becomes bit 7, and bits
    // 4 to 6 are kept. So 0x17 with 31 (16 + 15) gives 0x80 + 0x10 + 0x0F = 0x9F, and 0x84 with 7
    // loses bit 7 and gives 0x07.
    int before, colour, after;
  } cases[] = {{0x07, 7, 0x07}, {0x07, 20, 0x84}, {0x84, 7, 0x07}, {0x07, 16, 0x80}, {0x17, 4, 0x14},
               {0x17, 31, 0x9F}};
  EnterGrid(Grid::Text80x25);
  for (const auto& c : cases) {
    // Set directly, as SetTextColour keeps bits 4 to 6 and so could not produce the 0x17 that two
    // cases start from.
    TextColour = c.before;
    SetTextColour(c.colour);
    EXPECT_EQ(TextColour, c.after) << c.before << " + " << c.colour;
  }
  EXPECT_EQ(ErrorOf([] { SetTextColour(32); }), 5);
  EXPECT_EQ(ErrorOf([] { SetTextColour(-1); }), 5);
}

TEST(SetTextColour, GraphicsColourIsAlsoTheDrawColour) {
  EnterGrid(Grid::Graphics);
  SetTextColour(250);
  EXPECT_EQ(TextColour, 250);
  EXPECT_EQ(DrawColour, 250);
  EXPECT_EQ(ErrorOf([] { SetTextColour(256); }), 5);
  EXPECT_EQ(ErrorOf([] { SetTextColour(-1); }), 5);
}

TEST(ReadCellCode, TextCellsCodeZeroAndBounds) {
  EnterGrid(Grid::Text80x50);
  MoveCursor(50, 80);
  PrintText(Block, false);
  EXPECT_EQ(ReadCellCode(50, 80), 219);
  EXPECT_EQ(ReadCellCode(1, 1), 32);
  // Index 5 is row 1, column 6. A stored code 0 is read back as a space.
  TextScreen[5] = {0, 7};
  EXPECT_EQ(ReadCellCode(1, 6), 32);
  EXPECT_EQ(ErrorOf([] { ReadCellCode(51, 1); }), 5);
  EXPECT_EQ(ErrorOf([] { ReadCellCode(1, 81); }), 5);
  EXPECT_EQ(ErrorOf([] { ReadCellCode(0, 1); }), 5);
}

TEST(ReadCellCode, GraphicsCellsAreMatchedByTheirGlyph) {
  EnterGrid(Grid::Graphics);
  SetTextColour(14);
  PrintText("q" + Block, false);
  EXPECT_EQ(ReadCellCode(1, 1), 'q');
  EXPECT_EQ(ReadCellCode(1, 2), 219);
  // The glyphs of codes 0 and 32 are both empty, so an empty cell matches either; 32 is the answer
  // required.
  EXPECT_EQ(ReadCellCode(1, 3), 32);
  EXPECT_EQ(ErrorOf([] { ReadCellCode(1, 41); }), 5);
}

TEST(Font, HoldsTheRomGlyphs) {
  const uint8_t letterA[8] = {0x30, 0x78, 0xCC, 0xCC, 0xFC, 0xCC, 0xCC, 0x00};
  const uint8_t letterQ[8] = {0x00, 0x00, 0x76, 0xCC, 0xCC, 0x7C, 0x0C, 0x1E};
  EXPECT_EQ(std::memcmp(Font8x8['A'], letterA, 8), 0);
  EXPECT_EQ(std::memcmp(Font8x8['q'], letterQ, 8), 0);
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(Font8x8[219][y], 0xFF) << y;
    EXPECT_EQ(Font8x8[32][y], 0x00) << y;
    EXPECT_EQ(Font8x8[0][y], 0x00) << y;
  }
  // Every printable ASCII character has pixels.
  for (int code = 33; code < 127; ++code) {
    // Joins the eight pixel rows with OR, so the result is zero only for a glyph without a single
    // pixel.
    int bits = 0;
    for (int y = 0; y < 8; ++y) bits |= Font8x8[code][y];
    EXPECT_NE(bits, 0) << code;
  }
}

// The key queue.
struct KeyCase {
  // One byte for a plain key, or a zero byte and a second code for an extended one. Those with a
  // zero are built with an explicit length, since a plain literal would end at the zero and give
  // an empty string, which is what PollKey returns for no key.
  std::string key;
  const char* name;
};

TEST(PollKey, ReturnsEachKeyOnceInOrderAndTracesItsName) {
  const KeyCase keys[] = {{"\x1b", "esc"},
                          {"\r", "enter"},
                          {" ", "space"},
                          {"q", "q"},
                          {"1", "1"},
                          {std::string("\0\x3B", 2), "f1"},
                          {std::string("\0\x44", 2), "f10"},
                          {std::string("\0\x85", 2), "f11"},
                          {std::string("\0\x86", 2), "f12"},
                          {std::string("\0\x48", 2), "up"},
                          {std::string("\0\x50", 2), "down"},
                          {std::string("\0\x4B", 2), "left"},
                          {std::string("\0\x4D", 2), "right"},
                          {"\x01", "code-1"},
                          {std::string("\0\x53", 2), "code-0-83"}};
  std::vector<std::string> traced;
  // Collects the names of key events only. The polls of the empty queue, before and after the
  // keys, must add none, or the count checked below would be too high.
  TraceSink = [&](const TraceEvent& e) {
    if (e.event == "key") traced.push_back(e.name);
  };
  EXPECT_EQ(PollKey(), "");
  for (const KeyCase& k : keys) PushKey(k.key);
  for (const KeyCase& k : keys) EXPECT_EQ(PollKey(), k.key) << k.name;
  EXPECT_EQ(PollKey(), "");
  // The sink refers to the local `traced`, so it is removed before the assertion below, which
  // returns from the test when it fails.
  TraceSink = nullptr;
  ASSERT_EQ(traced.size(), std::size(keys));
  for (size_t i = 0; i < traced.size(); ++i) EXPECT_EQ(traced[i], keys[i].name);
}

TEST(PollKey, ChargesAPollWithOrWithoutAKey) {
  const int64_t before = VirtualNanos;
  PollKey();
  EXPECT_EQ(VirtualNanos - before, Cost.keyPoll);
}

TEST(ReadClock, SecondsSinceMidnightWithHundredths) {
  HeadlessOptions options;
  options.startHundredths = 372345;  // 01:02:03.45
  StartHeadlessPlatform(options);
  EXPECT_EQ(ReadClock(), 3723.45f);
  // Adds 0.999 s, which makes 3724.449 s. The expected 3724.44 shows that hundredths are cut off,
  // not rounded.
  Charge(999'000'000);
  EXPECT_EQ(ReadClock(), 3724.44f);
  StartHeadlessPlatform(HeadlessOptions{});
}

TEST(ReadClock, FallsBackToZeroAtMidnight) {
  HeadlessOptions options;
  // That is 8639990 hundredths, a tenth of a second before midnight; the charge of 100,000,000 ns
  // below covers just that tenth.
  options.startHundredths = 24 * 360000 - 10;  // 23:59:59.90
  StartHeadlessPlatform(options);
  const float late = ReadClock();
  // Bounds are used instead of an exact value because a float near 86400 has steps of 1/128 s,
  // close to a whole hundredth.
  EXPECT_GT(late, 86399.8f);
  EXPECT_LT(late, 86400.0f);
  Charge(100'000'000);
  const float early = ReadClock();
  EXPECT_GE(early, 0.0f);
  EXPECT_LT(early, 0.1f);
  StartHeadlessPlatform(HeadlessOptions{});
}

}  // namespace
