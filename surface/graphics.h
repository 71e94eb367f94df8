// The 320 x 200 x 256 graphics screen's drawing primitives. The screen memory
// and the palette registers are the platform's (platform/screen.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/screen.h"

// Colour used by primitives given colour -1; the graphics text colour.
extern int DrawColour;

// The surface as at program start: the draw and text colours and the random
// generator's seed (the screen itself is the platform's: ResetScreen).
void ResetSurface();

// VGA palette ports: 0x3C8 takes the write index, 0x3C9 red, green, blue in turn.
void WritePort(int port, int value);

void SetGraphicsMode();
void ResetPalette();
void SetPaletteEntry(int index, int red, int green, int blue);
void PlotPoint(long double x, long double y, int colour);
void DrawLine(int x1, int y1, int x2, int y2, int colour);
void FillBox(int x1, int y1, int x2, int y2, int colour);
int ReadPixelByte(long double address);
void WritePixelByte(long double address, int value);

// Circles and arcs are drawn for the picture's 4:3 shape: the vertical radius
// is the horizontal one times Aspect (213 / 256).
constexpr int AspectNumerator = 213;
constexpr long double Aspect = AspectNumerator / 256.0L;
// A horizontal distance v (a radius) as the vertical distance it is drawn
// as, to the nearest pixel.
constexpr int AspectScale(int v) { return (v * AspectNumerator + 128) >> 8; }

void DrawCircle(int cx, int cy, long double radius, int colour);
void DrawArc(int cx, int cy, long double radius, int colour, long double start, long double end);
void FloodFill(int x, int y, int paint, int border);

// ImageBlock: width in bits (16-bit LE), height (16-bit LE), then the bytes row by row.
void CopyRect(int x1, int y1, int x2, int y2, uint8_t* block, size_t blockBytes);
enum class PasteMode { Or = 0, And = 1, CopyInverted = 2, Copy = 3, Xor = 4 };
void PasteRect(int x, int y, const uint8_t* block, PasteMode mode);
