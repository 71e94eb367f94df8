// Block-character tunnel on the 80 x 50 text screen.
#pragma once

#include <cstdint>

constexpr int TunnelBitmapRows = 6;
extern const char* const TunnelBitmap[TunnelBitmapRows];
// 6 pattern rows of 10 entries, 1 where the bitmap has an "x".
extern int16_t TunnelPattern[60];
// Index row * 80 + column; only rows 0-24, columns 0-39 are filled.
extern int16_t AngleTable[4000];
extern int16_t DepthTable[4000];
extern float TunnelFrame;
void ResetTunnel();

[[noreturn]] void RunTunnelScene();

constexpr int FullBlock = 219;

void FillTunnelPattern();
void FillTunnelTables();
// Pattern entry of a quadrant cell with table values depth and angle on frame `frame`.
int32_t TunnelPatternIndex(int16_t depth, int16_t angle, float frame);
// Writes one frame (TunnelFrame) into all 4000 cells, each quadrant cell mirrored four ways.
void DrawTunnelFrame();
// Sample4: 7 where the sampled text cell shows the full block.
void FillTunnelSample();
