// The sample grid: coarse copies of scene pictures, one pixel per 4 x 4 block.
#include "scenes/sample_grid.h"

#include <algorithm>
#include <iterator>

#include "platform/trace.h"
#include "surface/graphics.h"

GridCell SampleGrid[4000] = {};

void ResetSampleGrid() { std::fill(std::begin(SampleGrid), std::end(SampleGrid), GridCell{}); }

void SnapshotScreen(int layer) {
  TraceSnapshot(layer);
  for (int x = 0; x <= 316; x += 4) {
    for (int y = 0; y <= 196; y += 4) {
      SampleGrid[(y / 4) * 80 + x / 4].Sample[layer - 1] =
          static_cast<uint8_t>(ReadPixelByte(x + 320 * y));
    }
  }
}
