// The music engine, headless: processor time per second of mixed audio in
// each card's output form, and the cost of a position query.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "platform/machine.h"
#include "platform/platform.h"
#include "sound/engine.h"
#include "sound/resources.h"
#include "tests/sound/sound_files.h"

using namespace soundtest;

namespace {

constexpr uint32_t ImageSize = 4096;
constexpr int64_t Second = 1'000'000'000;

// A show file with the generated songs, song 2 playing on the given card.
struct PlayingShow {
  ScratchDir dir;
  int handle = -1;
  uint32_t savedBase = ResourceBase;

  explicit PlayingShow(uint32_t driverOffset) {
    ResetEngineForTesting();
    StartHeadlessPlatform(HeadlessOptions{});
    ResourceBase = ImageSize;
    const std::string path = dir.File("QUOX.EXE");
    WriteBytes(path, BuildShowFile(ImageSize, ReadBytes(GeneratedFile("module1.gdm")),
                                   ReadBytes(GeneratedFile("module2.gdm"))));
    handle = OpenForReading(path);
    int16_t port = -1, irq = 255, dma = 255, flag = 0;
    LoadDriver(path.c_str(), ImageSize + driverOffset, 45, 4096, port, irq, dma);
    uint8_t header[157];
    LoadSong(handle, ImageSize + Module2Offset, flag, header);
    OpenMixer(9, 0);
    PlaySong();
    if (flag != SongLoaded || LoadedOutputForm().rate == 0) std::abort();
  }
  ~PlayingShow() {
    ResetEngineForTesting();
    close(handle);
    ResourceBase = savedBase;
  }
};

const uint32_t Cards[] = {GusDriverOffset, Sb1xDriverOffset, Sb2xDriverOffset, SbProDriverOffset,
                          Sb16DriverOffset};
const char* const CardNames[] = {"GUS", "SB1x", "SB2x", "SBPro", "SB16"};

// One iteration mixes one second of the song (into the 44.1 kHz stereo stream
// of the capture, with a sink attached).
void MixOneSecond(benchmark::State& state) {
  PlayingShow show(Cards[state.range(0)]);
  size_t frames = 0;
  SetAudioSink([&](const int16_t*, size_t count) { frames += count; });
  for (auto _ : state) {
    Charge(Second);
    benchmark::DoNotOptimize(SongRow());
  }
  SetAudioSink(nullptr);
  state.SetLabel(CardNames[state.range(0)]);
  state.counters["audio_s"] = benchmark::Counter(double(frames) / SinkRate);
}
BENCHMARK(MixOneSecond)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// A query as the show makes it in a busy loop: charges the period machine,
// so each call also mixes the 6 us of music that went by.
void SongRowInBusyLoop(benchmark::State& state) {
  PlayingShow show(Sb16DriverOffset);
  for (auto _ : state) benchmark::DoNotOptimize(SongRow());
}
BENCHMARK(SongRowInBusyLoop);

// The query alone, no time passing (nothing to mix).
void PeekPosition(benchmark::State& state) {
  PlayingShow show(Sb16DriverOffset);
  for (auto _ : state) benchmark::DoNotOptimize(PeekSongPosition());
}
BENCHMARK(PeekPosition);

}  // namespace
