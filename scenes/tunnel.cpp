// Block-character tunnel: a two-letter pattern wrapped around the screen
// centre by angle and inverse distance, mirrored into the four quadrants.
#include "scenes/tunnel.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/trace.h"
#include "scenes/sample_grid.h"
#include "scenes/word_flash.h"
#include "sound/engine.h"
#include "surface/text.h"

const char* const TunnelBitmap[TunnelBitmapRows] = {
    "  xx   x x  ",
    " x  x  x x  ",
    " x  x  x x  ",
    " x xx  x x  ",
    "  xxx   x   ",
    "            ",
};
int16_t TunnelPattern[60];
int16_t AngleTable[4000];
int16_t DepthTable[4000];
float TunnelFrame = 0;

void ResetTunnel() {
  std::fill(std::begin(TunnelPattern), std::end(TunnelPattern), int16_t(0));
  std::fill(std::begin(AngleTable), std::end(AngleTable), int16_t(0));
  std::fill(std::begin(DepthTable), std::end(DepthTable), int16_t(0));
  TunnelFrame = 0;
}

namespace {
constexpr float AngleScale = 14.642266f;
constexpr int DepthFactorA = 25;
constexpr int DepthFactorB = 15;
const char BlockText[] = {static_cast<char>(FullBlock), 0};
const char BlankText[] = " ";
}  // namespace

// Only ones are written, so the table must hold zeros beforehand. Column 10 is blank in all six
// bitmap rows and has to stay so: in the last row it would be index 60, one past the table.
void FillTunnelPattern() {
  // Positions 1 to 11 of each row; position 11 would reach the next pattern row.
  for (int r = 0; r < TunnelBitmapRows; ++r)
    for (int c = 0; c <= 10; ++c)
      if (TunnelBitmap[r][c] == 'x') TunnelPattern[r * 10 + c] = 1;
}

// Fills the upper left quadrant only; dx and dy stop at -1, so neither division meets a zero. The
// cosine divided by dx is one over the distance to the centre, so depth is 375 / distance: the
// corner (-40, -25) is 47.17 away and gets 8, the innermost cell (-1, -1) gets 265.
void FillTunnelTables() {
  for (int dx = -40; dx <= -1; ++dx) {
    for (int dy = -25; dy <= -1; ++dy) {
      int i = (dy + 25) * 80 + (dx + 40);
      float a = static_cast<float>(ArcTangent(static_cast<long double>(dy) / dx));
      AngleTable[i] = RoundToInteger(std::fabs(a * static_cast<long double>(AngleScale)));
      DepthTable[i] =
          RoundToInteger(std::fabs(Cosine(a) * DepthFactorA * DepthFactorB / dx));
    }
  }
}

// Depth and frame choose the pattern row, angle the column. Depth 8, angle 8 on frame 5 give (2 +
// 5) * 10 + 8 = 78, which wraps to 18: row 1, column 8. The picture therefore repeats every six
// frames.
int32_t TunnelPatternIndex(int16_t depth, int16_t angle, float frame) {
  long double v = (depth % 6 + static_cast<long double>(frame)) * 10 + angle % 10;
  return RoundToLong(v) % 60;
}

void DrawTunnelFrame() {
  for (int c = 0; c <= 39; ++c) {
    for (int r = 0; r <= 24; ++r) {
      int i = r * 80 + c;
      int32_t p = TunnelPatternIndex(DepthTable[i], AngleTable[i], TunnelFrame);
      // Pattern ones print as blanks, so the letters appear as gaps in a wall of blocks.
      const char* cell = TunnelPattern[p] == 1 ? BlankText : BlockText;
      MoveCursor(r + 1, c + 1);
      PrintText(cell, false);
      MoveCursor(r + 1, 80 - c);
      PrintText(cell, false);
      MoveCursor(50 - r, c + 1);
      PrintText(cell, false);
      MoveCursor(50 - r, 80 - c);
      PrintText(cell, false);
    }
  }
}

void FillTunnelSample() {
  for (int gx = 0; gx <= 79; ++gx) {
    for (int gy = 0; gy <= 39; ++gy) {
      // Spreads 40 sample rows over 50 text rows: gy 3 reads row 4, gy 4 reads row 6, and gy 39
      // reads row 49.
      int row = RoundToInteger(Floor(gy * 1.25L)) + 1;
      if (ReadCellCode(row, gx + 1) == FullBlock) SampleGrid[gy * 80 + gx].Sample[3] = 7;
    }
  }
}

void RunTunnelScene() {
  TraceScene("RunTunnelScene");
  SetTextMode();
  ClearScreen();
  SetTextGeometry(80, 50);
  FillTunnelPattern();
  FillTunnelTables();
  for (;;) {
    CountPass();
    DrawTunnelFrame();
    TunnelFrame = TunnelFrame + 1;
    if (SongOrder(255) == 9) break;
    if (PollKey() == "\x1b") break;
  }
  FillTunnelSample();
  // SnapshotScreen reads graphics pixels, which text mode does not offer, so the trace call it
  // would make is made here.
  TraceSnapshot(4);
  RunWordFlashScene();
}
