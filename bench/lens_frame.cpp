// Host time of one frame of the lens (ComputeLensTable, DrawLens, MoveLens:
// the scene's real arithmetic), against the virtual time it charges. Built
// natively (x87 long double) and in the browser build (binary128 long
// double, run with node: build-web/lens_frame.js), for the numbers' cost.
#include <chrono>
#include <cstdio>

#include "platform/machine.h"
#include "platform/platform.h"
#include "scenes/lens.h"
#include "surface/graphics.h"

int main() {
  StartHeadlessPlatform(HeadlessOptions{});
  SetGraphicsMode();
  PaintGradient();
  constexpr int Frames = 2000;
  for (int round = 0; round < 3; ++round) {
    const int64_t virtualStart = VirtualNanos;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Frames; ++i) {
      ComputeLensTable();
      DrawLens();
      MoveLens();
    }
    const double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / Frames;
    const double charged = static_cast<double>(VirtualNanos - virtualStart) / 1e9 / Frames;
    std::printf("lens frame (long double of %zu bytes): host %.1f us, virtual %.1f us (%.2f %%)\n",
                sizeof(long double), host * 1e6, charged * 1e6, 100 * host / charged);
  }
}
