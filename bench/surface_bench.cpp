// Host cost of the surface against the virtual cost it charges: a headless
// run is fast only while the first stays far below the second.
#include <benchmark/benchmark.h>

#include "platform/machine.h"
#include "platform/platform.h"
#include "surface/graphics.h"
#include "surface/text.h"

namespace {

// Reports the virtual time one iteration charges, beside the host time.
void Report(benchmark::State& state, int64_t virtualStart) {
  state.counters["virtual_us"] =
      benchmark::Counter(static_cast<double>(VirtualNanos - virtualStart) / 1000.0 / state.iterations());
}

void Graphics() {
  StartHeadlessPlatform(HeadlessOptions{});
  SetGraphicsMode();
}

void FullScreenFillBox(benchmark::State& state) {
  Graphics();
  const int64_t start = VirtualNanos;
  int colour = 0;
  for (auto _ : state) FillBox(0, 0, 319, 199, ++colour);
  Report(state, start);
}
BENCHMARK(FullScreenFillBox);

void TenThousandPoints(benchmark::State& state) {
  Graphics();
  const int64_t start = VirtualNanos;
  for (auto _ : state)
    for (int i = 0; i < 10000; ++i) PlotPoint(static_cast<long double>(i % 331) - 5.5L, i % 211, i);
  Report(state, start);
}
BENCHMARK(TenThousandPoints);

void TextPage(benchmark::State& state) {
  Graphics();
  SetTextMode();
  SetTextGeometry(80, 50);
  const std::string line(80, 'q');
  const int64_t start = VirtualNanos;
  for (auto _ : state) {
    MoveCursor(1, 1);
    for (int row = 1; row <= 49; ++row) PrintText(line, false);
  }
  Report(state, start);
}
BENCHMARK(TextPage);

void WholeScreenFlood(benchmark::State& state) {
  Graphics();
  const int64_t start = VirtualNanos;
  int paint = 1;
  for (auto _ : state) {
    paint = paint == 1 ? 2 : 1;
    FloodFill(0, 0, paint, paint);
  }
  Report(state, start);
}
BENCHMARK(WholeScreenFlood);

}  // namespace

BENCHMARK_MAIN();
