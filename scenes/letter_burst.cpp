// Exploding letter: the title word in grey, its "q" drawn as a curve of single
// points; on row 60 the word vanishes and 161 sparks fly out from the stroke,
// then the grey fades away.
#include "scenes/letter_burst.h"

#include <algorithm>
#include <iterator>

#include "platform/trace.h"
#include "scenes/credits.h"
#include "scenes/sample_grid.h"
#include "show/startup.h"
#include "sound/engine.h"
#include "surface/graphics.h"
#include "surface/text.h"

int16_t SparkDX[LastSpark + 1];
int16_t SparkDY[LastSpark + 1];
float SparkTravel[LastSpark + 1];
float SparkSpeed[LastSpark + 1];
int16_t FadeLevel;
bool BurstTaken;

void ResetLetterBurst() {
  std::fill(std::begin(SparkDX), std::end(SparkDX), int16_t(0));
  std::fill(std::begin(SparkDY), std::end(SparkDY), int16_t(0));
  std::fill(std::begin(SparkTravel), std::end(SparkTravel), 0.0f);
  std::fill(std::begin(SparkSpeed), std::end(SparkSpeed), 0.0f);
  FadeLevel = 0;
  BurstTaken = false;
}

namespace {

constexpr int InkColour = 50;
constexpr long double Pi = 3.14159265358979323846L;

// The "q" in the manner of the 8 x 8 font at about twice its size, standing
// just left of "uox" (x 152..175, y 96..103) with its bowl on the text's
// baseline: a bowl and a stem, both traced twice one pixel apart to give the
// font's two-pixel strokes, and a foot across the end of the stem.
constexpr long double BowlX = 141, BowlY = 96.5L, BowlRX = 5.5L, BowlRY = 6;
constexpr long double StemX = 147, StemTop = 90, StemBottom = 113;
constexpr long double FootLeft = 144, FootRight = 151;
constexpr long double BowlLength = 2 * Pi * 5.8L;  // about the ellipse's perimeter
constexpr long double StemLength = StemBottom - StemTop;
constexpr long double FootLength = FootRight - FootLeft;
constexpr long double StrokeLength = 2 * BowlLength + 2 * StemLength + FootLength;

}  // namespace

// t from 1 to 5.28 runs along the stroke at an even pace: bowl, bowl again one
// pixel to the right, stem down, stem up one pixel to the right, foot.
ScreenPoint LetterPoint(float t) {
  long double s = ((long double)t - 1) / 4.28L * StrokeLength;
  for (int pass = 0; pass < 2; ++pass) {
    if (s < BowlLength) {
      long double a = s / BowlLength * 2 * Pi;
      return {BowlX + pass + BowlRX * Cosine(a), BowlY - BowlRY * Sine(a)};
    }
    s -= BowlLength;
  }
  for (int pass = 0; pass < 2; ++pass) {
    if (s < StemLength) return {StemX + pass, pass == 0 ? StemTop + s : StemBottom - s};
    s -= StemLength;
  }
  return {FootLeft + s, StemBottom};
}

std::vector<float> LetterParameters() {
  std::vector<float> ts;
  for (float t = 1; t <= 5.28f; t = t + (long double)0.02f) ts.push_back(t);
  return ts;
}

void DrawLetter(int colour) {
  for (float t : LetterParameters()) {
    ScreenPoint p = LetterPoint(t);
    PlotPoint(p.x, p.y, colour);
  }
}

void InitSparks() {
  for (int n = FirstSpark; n <= LastSpark; ++n) {
    SparkDX[n] = RoundToInteger(Floor(320 * (long double)Random()) - 160);
    SparkDY[n] = RoundToInteger(Floor(200 * (long double)Random()) - 100);
    SparkTravel[n] = 0;
    SparkSpeed[n] = Random() / (long double)20 + (long double)0.1f;
  }
}

ScreenPoint SparkPosition(int n) {
  ScreenPoint p = LetterPoint(n / (long double)40);  // t held in single precision
  int32_t hx = IntegerDivide(RoundToLong(SparkDX[n] * (long double)SparkTravel[n]), 2);
  int32_t hy = IntegerDivide(RoundToLong(SparkDY[n] * (long double)SparkTravel[n]), 2);
  return {p.x + hx, p.y + hy};
}

void StepSparks() {
  for (int n = FirstSpark; n <= LastSpark; ++n) {
    ScreenPoint p = SparkPosition(n);
    PlotPoint(p.x, p.y, 0);
    SparkTravel[n] = SparkTravel[n] + (long double)SparkSpeed[n];
    p = SparkPosition(n);
    PlotPoint(p.x, p.y, InkColour);
  }
}

void TakeBurstSample() {
  if (!(SparkTravel[FirstSpark] >= 0.5f) || BurstTaken) return;
  TraceSnapshot(8);
  for (int x = 0; x <= 316; x += 4)
    for (int y = 0; y <= 196; y += 4)
      if (ReadPixelByte(y * 320 + x) == InkColour) SampleGrid[(y / 4) * 80 + x / 4].Sample[7] = 7;
  BurstTaken = true;
}

bool StepFade(int order, int row) {
  if (order >= 13 && row >= 16) {
    --FadeLevel;
    if (FadeLevel == 0) return true;
    SetPaletteEntry(InkColour, FadeLevel, FadeLevel, FadeLevel);
  }
  return false;
}

void RunLetterBurstScene() {
  TraceScene("RunLetterBurstScene");
  SeedRandom(ReadClock());
  SetPaletteEntry(InkColour, 50, 50, 50);
  SetTextColour(InkColour);
  ClearScreen();
  MoveCursor(13, 20);
  PrintText("uox", false);
  InitSparks();
  DrawLetter(InkColour);
  while (SongRow() < 60) {
  }
  MoveCursor(13, 19);
  PrintText("    ", false);
  DrawLetter(0);
  FadeLevel = 50;
  BurstTaken = false;
  TraceMark("burst");
  for (;;) {
    CountPass();
    StepSparks();
    TakeBurstSample();
    CountDelay(CalibrationCount);
    int order = SongOrder(255);
    int row = SongRow();
    if (StepFade(order, row)) break;
    if (PollKey() == "\x1b") break;
  }
  TraceMark("burst-end");
  while (SongRow() != 48) {
  }
  RunCreditsScene();
}
