// The text grids: the separate text screen of character cells and the 40 x 25
// grid of 8 x 8 cells drawn into the graphics screen's pixels, with the
// cursor, colour, printing, line ends and scrolling.
#include "surface/text.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/machine.h"
#include "platform/platform.h"
#include "surface/graphics.h"

namespace {

constexpr uint8_t BlankCode = 32;
constexpr uint8_t StartAttribute = 7;
constexpr int GraphicsCols = 40, GraphicsRows = 25;
constexpr int CellPixels = 8;

void BlankCells(TextCell* first, int count, uint8_t attribute) {
  std::fill(first, first + count, TextCell{BlankCode, attribute});
}

bool OnGraphics() { return ShownScreen == ScreenKind::Graphics; }
int GridCols() { return OnGraphics() ? GraphicsCols : TextCols; }
int GridRows() { return OnGraphics() ? GraphicsRows : TextRows; }

// Scrolls the view (every row but the last) up by one text row; the view's
// last row becomes blank.
void ScrollView() {
  const int rows = GridRows();
  if (OnGraphics()) {
    const int viewPixelRows = (rows - 1) * CellPixels;  // pixel rows 0..191
    std::memmove(GraphicsScreen, GraphicsScreen + CellPixels * ScreenWidth,
                 static_cast<size_t>(viewPixelRows - CellPixels) * ScreenWidth);
    std::memset(GraphicsScreen + (viewPixelRows - CellPixels) * ScreenWidth, 0,
                static_cast<size_t>(CellPixels) * ScreenWidth);
  } else {
    const int cols = TextCols;
    std::memmove(TextScreen, TextScreen + cols, sizeof(TextCell) * cols * (rows - 2));
    BlankCells(TextScreen + cols * (rows - 2), cols, static_cast<uint8_t>(TextColour));
  }
  Charge(Cost.scrollRow * (rows - 2));
}

// Column 1 of the next row; from the view's last row or the grid's last row
// the view scrolls and the cursor ends on the view's last row.
void EndLine() {
  const int viewRows = GridRows() - 1;
  if (CursorRow < viewRows) {
    ++CursorRow;
  } else {
    CursorRow = viewRows;
    ScrollView();
  }
  CursorCol = 1;
}

void DrawGlyph(int row, int col, uint8_t code) {
  const uint8_t colour = static_cast<uint8_t>(TextColour);
  uint8_t* pixel = GraphicsScreen + (row - 1) * CellPixels * ScreenWidth + (col - 1) * CellPixels;
  for (int y = 0; y < CellPixels; ++y, pixel += ScreenWidth) {
    const uint8_t bits = Font8x8[code][y];
    for (int x = 0; x < CellPixels; ++x) pixel[x] = (bits & (0x80 >> x)) ? colour : 0;
  }
}

void WriteCell(uint8_t code) {
  if (OnGraphics())
    DrawGlyph(CursorRow, CursorCol, code);
  else
    TextScreen[(CursorRow - 1) * TextCols + (CursorCol - 1)] = {code, static_cast<uint8_t>(TextColour)};
  Charge(Cost.textCell);
}

// The code whose glyph a graphics cell shows (set pixels are those not 0).
int MatchGlyph(int row, int col) {
  uint8_t cell[CellPixels] = {};
  const uint8_t* pixel = GraphicsScreen + (row - 1) * CellPixels * ScreenWidth + (col - 1) * CellPixels;
  for (int y = 0; y < CellPixels; ++y, pixel += ScreenWidth)
    for (int x = 0; x < CellPixels; ++x)
      if (pixel[x] != 0) cell[y] |= static_cast<uint8_t>(0x80 >> x);
  for (int code = 0; code < 256; ++code)
    if (std::memcmp(Font8x8[code], cell, sizeof cell) == 0) return code;
  return 0;
}

bool IsTextGeometry(int cols, int rows) {
  return (cols == 80 && (rows == 25 || rows == 50)) || (cols == 40 && rows == 25);
}

}  // namespace

int TextColour = StartAttribute;

void ResetTextColour() { TextColour = StartAttribute; }

void SetTextMode() {
  if (!OnGraphics()) return;  // already on the text screen
  ShownScreen = ScreenKind::Text;
  StartingTextScreen = false;
  TextCols = GraphicsCols;
  TextRows = GraphicsRows;
  BlankCells(TextScreen, static_cast<int>(std::size(TextScreen)), StartAttribute);
  CursorRow = CursorCol = 1;
  TextColour = StartAttribute;
  Charge(Cost.modeSwitch);
}

void SetTextGeometry(int cols, int rows) {
  if (rows == -1) rows = GridRows();
  if (!IsTextGeometry(cols, rows)) RaiseError(ErrorIllegalCall);
  if (OnGraphics()) {
    // The graphics screen has only its 40 x 25 grid.
    if (cols != GraphicsCols || rows != GraphicsRows) RaiseError(ErrorIllegalCall);
    return;
  }
  if (cols == TextCols && rows == TextRows) return;
  TextCols = cols;
  TextRows = rows;
  BlankCells(TextScreen, static_cast<int>(std::size(TextScreen)), StartAttribute);
  CursorRow = CursorCol = 1;
  Charge(Cost.modeSwitch);
}

void ClearScreen() {
  if (OnGraphics())
    std::memset(GraphicsScreen, 0, static_cast<size_t>(ScreenWidth) * ScreenHeight);
  else
    BlankCells(TextScreen, TextCols * (TextRows - 1), static_cast<uint8_t>(TextColour));
  CursorRow = CursorCol = 1;
  Charge(Cost.clearScreen);
}

void MoveCursor(int row, int col) {
  Charge(Cost.moveCursor);
  if (row < 1 || row > GridRows() || col < 1 || col > GridCols()) RaiseError(ErrorIllegalCall);
  CursorRow = row;
  CursorCol = col;
}

void SetTextColour(int colour) {
  Charge(Cost.setColour);
  if (OnGraphics()) {
    if (colour < 0 || colour > 255) RaiseError(ErrorIllegalCall);
    TextColour = colour;
    DrawColour = colour;
  } else {
    if (colour < 0 || colour > 31) RaiseError(ErrorIllegalCall);
    // Foreground and blink change; the background stays.
    TextColour = (TextColour & 0x70) | (colour & 0x0F) | (colour >= 16 ? 0x80 : 0);
  }
}

void PrintText(std::string_view text, bool lineEnd) {
  Charge(Cost.textCall);
  if (StartingTextScreen && !OnGraphics()) OnStartupText(std::string(text), lineEnd);
  const int cols = GridCols();
  if (CursorCol != 1 && static_cast<long>(text.size()) > cols - CursorCol + 1) EndLine();
  for (char c : text) {
    if (CursorCol > cols) EndLine();  // the pending wrap
    WriteCell(static_cast<uint8_t>(c));
    ++CursorCol;
  }
  if (lineEnd) EndLine();
}

int ReadCellCode(int row, int col) {
  Charge(Cost.readCell);
  if (row < 1 || row > GridRows() || col < 1 || col > GridCols()) RaiseError(ErrorIllegalCall);
  const int code = OnGraphics() ? MatchGlyph(row, col) : TextScreen[(row - 1) * TextCols + (col - 1)].code;
  return code == 0 ? BlankCode : code;
}
