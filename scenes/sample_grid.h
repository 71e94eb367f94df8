// Coarse copies of scene pictures, one pixel per 4 x 4 block, shown again by the credits.
#pragma once

#include <cstdint>

struct GridCell {
  uint8_t Sample[9];  // Sample1 .. Sample9 as Sample[0] .. Sample[8]
};

extern GridCell SampleGrid[4000];
// Every layer back to 0.
void ResetSampleGrid();

void SnapshotScreen(int layer);
