// Realtime bobs: a blue ramp, a spiral of random points, and 17 x 17 squares
// that add 20 to every pixel they cover.
#include "scenes/bobs.h"

#include <algorithm>
#include <iterator>

#include "platform/trace.h"
#include "scenes/lens.h"
#include "scenes/sample_grid.h"
#include "sound/engine.h"
#include "surface/graphics.h"
#include "surface/text.h"

float RowStart[321];
float BobX = 0, BobY = 0;

void ResetBobs() {
  std::fill(std::begin(RowStart), std::end(RowStart), 0.0f);
  BobX = BobY = 0;
}

namespace {
constexpr int BobReach = 8;
constexpr int BobAdd = 20;
}  // namespace

void FillRowStart() {
  for (int i = 0; i <= 320; ++i) RowStart[i] = static_cast<float>(i * 320);
}

// Entry 255 gives 51, 21 and 63.75, which would round to 64; the cap holds blue at 63.
void BobsRampEntry(int c, int rgb[3]) {
  rgb[0] = RoundToInteger(c / 5.0L);
  rgb[1] = RoundToInteger(c / 12.0L);
  rgb[2] = std::min<int>(RoundToInteger(c / 4.0L), 63);
}

// The angle is a itself, so successive points lie one radian apart while the radius grows from 0
// at the centre (160, 100) to about 167 across and 182 down at a = 2000.
void SpiralPoint(int a, long double& x, long double& y) {
  x = Cosine(a) * a / 12 + 160;
  y = Sine(a) * a / 11 + 100;
}

// Needs FillRowStart to have run, or every row would land on the first. The row is rounded before
// the lookup and the column within the sum: centre (75, 50) covers columns 67 to 83 and rows 42 to
// 58.
void StampBob(float x, float y) {
  for (int dy = -BobReach; dy <= BobReach; ++dy) {
    for (int dx = -BobReach; dx <= BobReach; ++dx) {
      int32_t o = RoundToLong((x + static_cast<long double>(dx)) +
                              RowStart[RoundToInteger(y + static_cast<long double>(dy))]);
      WritePixelByte(o, ReadPixelByte(o) + BobAdd);
    }
  }
}

void RunBobsScene() {
  TraceScene("RunBobsScene");
  FillRowStart();
  ClearScreen();
  // Entry 0, the background, is left out of the ramp.
  for (int c = 1; c <= 255; ++c) {
    int rgb[3];
    BobsRampEntry(c, rgb);
    SetPaletteEntry(c, rgb[0], rgb[1], rgb[2]);
  }
  for (int a = 0; a < SpiralPoints; ++a) {
    long double x, y;
    SpiralPoint(a, x, y);
    PlotPoint(x, y, RoundToInteger(100 * static_cast<long double>(Random()) + 100));
  }
  MoveCursor(20, 20);
  SetTextColour(250);
  PrintText("realtime quox bobs", true);
  for (;;) {
    CountPass();
    // With Random from 0 to 1 the centre stays in x 75 to 175 and y 50 to 150, so the reach of 8
    // never leaves the screen.
    BobX = static_cast<float>(100 * static_cast<long double>(Random()) + 75);
    BobY = static_cast<float>(100 * static_cast<long double>(Random()) + 50);
    StampBob(BobX, BobY);
    int16_t order = SongOrder(255);
    int16_t row = SongRow();
    if (order == 11 && row >= 32) break;
    if (PollKey() == "\x1b") break;
  }
  SnapshotScreen(6);
  RunLensScene();
}
