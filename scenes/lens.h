// The greetings list and the lens: the pieces of RunLensScene.
#pragma once

#include <cstdint>

struct GreetingLine {
  int row;  // text row; every line starts at column 23
  const char* text;
};
extern const GreetingLine GreetingLines[7];

constexpr int LensRadius = 12;    // R
constexpr int LensStrength = 5;   // K
constexpr int LensSize = 24;      // D = 2R, the side of the lens square
constexpr int LensTurnLow = 0;    // columns where the lens turns
constexpr int LensTurnHigh = 104;

// Colour of each pixel of the lens square, index row * 24 + column.
extern float LensTable[LensSize * LensSize];
// Top-left pixel of the lens square; LensDir 0 moves down and right, 1 up and left.
extern int16_t LensRow, LensCol, LensDir;
void ResetLens();

[[noreturn]] void RunLensScene();

void PrintGreetingLines();
void PaintGradient();
void ComputeLensTable();
void DrawLens();
void MoveLens();
