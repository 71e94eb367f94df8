// Greetings list and lens: seven greeting lines on the right, a diagonal
// gradient on the left, and a magnifying lens sliding over the gradient. The
// lens never reads the screen: it knows the gradient in closed form.
#include "scenes/lens.h"

#include <algorithm>
#include <iterator>

#include "platform/trace.h"
#include "scenes/letter_burst.h"
#include "scenes/sample_grid.h"
#include "sound/engine.h"
#include "surface/graphics.h"
#include "surface/text.h"

const GreetingLine GreetingLines[7] = {
    {1, "quox greetsquox"},  {3, "toquox  pondquox"},  {5, "marlquox quoxie"},
    {7, "quox lumquox"},     {9, "quoxumbra qquox8"},  {11, "quembyquox"},
    {13, "quox 1997"},
};

float LensTable[LensSize * LensSize];
int16_t LensRow, LensCol, LensDir;

void ResetLens() {
  std::fill(std::begin(LensTable), std::end(LensTable), 0.0f);
  LensRow = LensCol = LensDir = 0;
}

void PrintGreetingLines() {
  for (const GreetingLine& line : GreetingLines) {
    MoveCursor(line.row, 23);
    PrintText(line.text, true);
  }
}

// Pixel (x, y) of the block x 0..159, y 0..129 gets (x + y) mod 256.
void PaintGradient() {
  for (int x = 0; x <= 159; ++x)
    for (int y = 0; y <= 129; ++y) WritePixelByte(y * 320 + x, x + y);
}

void ComputeLensTable() {
  const int R = LensRadius, K = LensStrength, D = LensSize;
  for (int q = -12; q <= 11; ++q) {
    for (int p = -12; p <= 11; ++p) {
      float d = Power(q, 2) + Power(p, 2) - Power(R, 2);
      float& entry = LensTable[(p + R) * D + (q + R)];
      if (d > 0) {
        entry = (LensCol + R + q) + (LensRow + R + p);
      } else {
        float s = Power(K, 2) - d;
        float f = K / (SquareRoot(s) + 1 + K);
        float u = (R + q) * (long double)f + (long double)0.7f * R;
        float v = (R + p) * (long double)f + (long double)0.7f * R;
        entry = Floor(u) + LensCol + Floor(v) + LensRow;
      }
    }
  }
}

void DrawLens() {
  for (int c = 0; c < LensSize; ++c)
    for (int r = 0; r < LensSize; ++r)
      WritePixelByte((LensRow + r) * 320 + LensCol + c, RoundToInteger(LensTable[r * LensSize + c]));
}

void MoveLens() {
  if (LensCol == LensTurnLow) LensDir = 0;
  if (LensCol == LensTurnHigh) LensDir = 1;
  if (LensDir == 0) ++LensCol; else --LensCol;
  if (LensDir == 1) --LensRow; else ++LensRow;
}

void RunLensScene() {
  TraceScene("RunLensScene");
  ResetPalette();
  ClearScreen();
  SetTextColour(15);
  PrintGreetingLines();
  PaintGradient();
  LensRow = 0;
  LensCol = 0;
  LensDir = 0;
  for (;;) {
    CountPass();
    ComputeLensTable();
    DrawLens();
    MoveLens();
    int order = SongOrder(255);
    int row = SongRow();
    if (order == 12 && row >= 40) break;
    if (PollKey() == "\x1b") break;
  }
  SnapshotScreen(7);
  RunLetterBurstScene();
}
