// Greetings scroller and random bursts.
#include "scenes/scroller.h"

#include <algorithm>
#include <iterator>

#include "platform/trace.h"
#include "scenes/sample_grid.h"
#include "scenes/tunnel.h"
#include "sound/engine.h"
#include "surface/graphics.h"
#include "surface/text.h"

const char* const GreetingsText =
    " greetings to GLIMMERSKAFTEN and quox buckets across ALL WORLD, we love you and your frothy "
    "quox.. QUOX MEB INVASION 1997 qV8    !";
std::string ScrollText;
int16_t ScrollPos = 0;
int16_t LastScrollRow = 0;

void ResetScroller() {
  ScrollText.clear();
  ScrollPos = 0;
  LastScrollRow = 0;
}

namespace {
constexpr int ScrollRow = 22;
constexpr int ScrollWidth = 40;
constexpr int ScrollColour = 15;
}  // namespace

// The row number drops when a new pattern starts, so a text last moved on row 60 never sees row
// 64: it moves when rowB falls below 60.
bool ScrollDue(int16_t rowA, int16_t rowB) {
  return rowA >= LastScrollRow + 4 || rowB < LastScrollRow;
}

// Position 0 gives an empty string, and near the end the window shrinks: of 130 characters,
// position 130 shows one and 131 none.
std::string ScrollWindowText(int pos) {
  if (pos < 1 || static_cast<size_t>(pos) > ScrollText.size()) return std::string();
  return ScrollText.substr(static_cast<size_t>(pos) - 1, ScrollWidth);
}

// The row is queried again here, so the next four rows count from this advance and not from the
// queries that allowed it. One call moves one character, however many rows have gone by.
void AdvanceScroller() {
  LastScrollRow = SongRow();
  ++ScrollPos;
  SetTextColour(ScrollColour);
  MoveCursor(ScrollRow, 1);
  PrintText(ScrollWindowText(ScrollPos), true);
}

void DrawBurst() {
  // Six draws in this order: row, column, text colour, small radius,
  // large-circle colour, large radius.
  int row = RoundToInteger(10 + 5 * static_cast<long double>(Random()));
  int col = RoundToInteger(5 + 5 * static_cast<long double>(Random()));
  MoveCursor(row, col);
  SetTextColour(RoundToInteger(15 * static_cast<long double>(Random())));
  PrintText("quox!", true);
  // Passing -1 names no colour, so the circle takes the one set last by SetTextColour.
  DrawCircle(160, 100, 60 * static_cast<long double>(Random()), -1);
  SetTextColour(RoundToInteger(static_cast<long double>(Random())));
  DrawCircle(160, 100, 100 + 40 * static_cast<long double>(Random()), -1);
}

void RunScrollerScene() {
  TraceScene("RunScrollerScene");
  ClearScreen();
  ResetPalette();
  ScrollPos = 0;
  ScrollText = GreetingsText;
  SeedRandom(ReadClock());
  for (;;) {
    CountPass();
    int16_t rowA = SongRow();
    int16_t rowB = SongRow();
    if (ScrollDue(rowA, rowB)) AdvanceScroller();
    DrawBurst();
    int16_t order = SongOrder(255);
    int16_t row = SongRow();
    if (order == 7 && row >= 16) break;
    if (PollKey() == "\x1b") break;
  }
  // The picture must be taken before the tunnel starts, since that scene switches to text mode and
  // does not come back.
  SnapshotScreen(3);
  RunTunnelScene();
}
