// Realtime bobs: the blue ramp, the spiral and the adding squares.
#pragma once

#include <cstdint>

// RowStart[i] = i * 320.
extern float RowStart[321];
extern float BobX, BobY;
void ResetBobs();

[[noreturn]] void RunBobsScene();

constexpr int SpiralPoints = 2001;

void FillRowStart();
// The palette ramp of the bobs, entry c (1..255): red, green, blue.
void BobsRampEntry(int c, int rgb[3]);
// Point a (0 .. 2000) of the spiral, before the primitive rounds it.
void SpiralPoint(int a, long double& x, long double& y);
// Adds 20 to every pixel of the 17 x 17 square centred on (x, y).
void StampBob(float x, float y);
