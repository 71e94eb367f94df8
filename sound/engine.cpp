// The music engine on libopenmpt. Driver items give the card's output form;
// songs are GDM modules read from the show file. Headless, the music is mixed
// on the show's thread in step with the virtual clock; live, the audio
// output's thread mixes it (PulseAudio or SDL2), or, with no audio device,
// the show's thread mixes it silently in step with the wall clock. This unit
// holds the engine's calls and its output; sound/driver_item.cpp reads driver items, sound/module_file.cpp
// the modules, sound/headless_stream.cpp mixes the headless stream.
#include "sound/engine.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_out.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/trace.h"
#include "sound/engine_internal.h"
#include "sound/resources.h"

using namespace engine_detail;

namespace {

int ModuleSong = 0;  // 1 or 2: which module of the block; 0 other

// --- Position publication ---------------------------------------------------
// A position packs row (bits 0-7), order (8-15) and a generation (16-23) that
// PlaySong and seeks advance; ring entries add the 16-frame block they were
// mixed in (bits 24-63). A block's position is the one reached at its end, so
// a new row shows at most 16 frames (0.4 ms at 44.1 kHz) before it is heard.
// The ring holds about 1.5 s at 44.1 kHz: more than any server's latency.

constexpr int64_t PublishFrames = 16;
constexpr size_t RingSize = 4096;

std::atomic<uint64_t> LastPosition{0};   // the latest mixed position
std::atomic<uint64_t> StartPosition{0};  // set by PlaySong and seeks
std::atomic<uint32_t> Generation{0};
std::atomic<uint64_t> Ring[RingSize];

uint64_t PackPosition(int order, int row, uint32_t generation) {
  return uint64_t(uint8_t(row)) | uint64_t(uint8_t(order)) << 8 | uint64_t(uint8_t(generation)) << 16;
}
int PackedRow(uint64_t packed) { return int(packed & 0xFF); }
int PackedOrder(uint64_t packed) { return int(packed >> 8 & 0xFF); }
uint32_t PackedGeneration(uint64_t packed) { return uint32_t(packed >> 16 & 0xFF); }

}  // namespace

namespace engine_detail {

DriverState Driver;
std::unique_ptr<openmpt::module> Module;
bool MixerOpen = false;
bool Playing = false;

// --- Mixing ----------------------------------------------------------------

void MixFrames(const OutputForm& form, int16_t* out, size_t frames) {
  const size_t samples = frames * size_t(form.channels);
  if (!(Module && Playing && MixerOpen)) {
    std::fill(out, out + samples, int16_t(0));
    return;
  }
  size_t done = form.channels == 1 ? Module->read(form.rate, frames, out)
                                   : Module->read_interleaved_stereo(form.rate, frames, out);
  std::fill(out + done * size_t(form.channels), out + samples, int16_t(0));
  if (form.bits == 8) {
    for (size_t i = 0; i < samples; ++i) out[i] = int16_t(out[i] & 0xFF00);  // floor to 8 bits
  }
  LastPosition.store(PackPosition(Module->get_current_order(), Module->get_current_row(),
                                  Generation.load(std::memory_order_relaxed)),
                     std::memory_order_release);
}

}  // namespace engine_detail

namespace {

// --- Output modes ------------------------------------------------------------

enum class OutputMode { None, Device, SilentWallClock, Headless };
OutputMode Mode = OutputMode::None;
bool DeviceWarningGiven = false;
int64_t LastHeardFrame = -1;  // the frame looked up for queries never goes back

// Silent live output: frames mixed since OpenMixer, against the wall clock.
int64_t SilentOriginNanos = 0;
int64_t SilentFrames = 0;
std::vector<int16_t> SilentBuffer;

bool ExitHandlerSet = false;

// The wall clock without the live platform's pauses.
int64_t WallNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
             .count() -
         PausedNanos();
}

// The audio callback's mixer: publishes the position of every 16-frame block
// so that a query can find the one being heard.
void RenderDevice(int16_t* out, size_t frames, int64_t firstFrame) {
  const OutputForm& form = Driver.form;
  size_t done = 0;
  while (done < frames) {
    int64_t frame = firstFrame + int64_t(done);
    size_t step = size_t(std::min<int64_t>(PublishFrames - frame % PublishFrames, int64_t(frames - done)));
    MixFrames(form, out + done * size_t(form.channels), step);
    uint64_t block = uint64_t(frame / PublishFrames);
    uint64_t position = LastPosition.load(std::memory_order_relaxed);
    Ring[block % RingSize].store(block << 24 | position, std::memory_order_release);
    done += step;
  }
}

// Silent live output: mixes at the card's rate in whole blocks of about 1 ms
// up to `targetFrames`; the sound goes nowhere.
void MixSilently(int64_t targetFrames) {
  const OutputForm& form = Driver.form;
  const int64_t block = std::max(1, form.rate / 1000);
  if (!(Module && Playing && MixerOpen)) {
    SilentFrames = std::max(SilentFrames, targetFrames);
    return;
  }
  SilentBuffer.resize(size_t(block) * size_t(form.channels));
  while (SilentFrames + block <= targetFrames) {
    MixFrames(form, SilentBuffer.data(), size_t(block));
    SilentFrames += block;
  }
}

// Brings the mixing up to now: the virtual clock headless, the wall clock for
// silent live output. The device mixes by itself.
[[gnu::noinline]] void MixUpToNow(bool exact) {
  if (SoundOnVirtualClock()) {
    MixStreamUpTo(VirtualNanos, exact);
  } else if (Mode == OutputMode::SilentWallClock) {
    MixSilently(int64_t(__int128(WallNanos() - SilentOriginNanos) * Driver.form.rate / 1000000000));
  }
}

// MixUpToNow, unless nothing is due: most calls, the show's position
// queries, fall before the headless stream's next block (NextBlockNanos stays
// 0 off the virtual clock).
inline void CatchUp(bool exact = false) {
  if (!exact && Mode != OutputMode::SilentWallClock && VirtualNanos < NextBlockNanos) return;
  MixUpToNow(exact);
}

uint64_t CurrentPosition() {
  if (Mode != OutputMode::Device) {
    CatchUp();
    return LastPosition.load(std::memory_order_acquire);
  }
  // What will be heard while the picture now being drawn is on the screen.
  int64_t heard = HeardAudioFrame();
  if (heard >= 0) heard += int64_t(__int128(PictureLeadNanos()) * Driver.form.rate / 1000000000);
  heard = std::max(heard, LastHeardFrame);
  LastHeardFrame = heard;
  uint32_t generation = Generation.load(std::memory_order_relaxed);
  if (heard >= 0) {
    uint64_t block = uint64_t(heard / PublishFrames);
    uint64_t entry = Ring[block % RingSize].load(std::memory_order_acquire);
    if (entry >> 24 == block) {
      if (PackedGeneration(entry) == uint8_t(generation)) return entry & 0xFFFFFF;
      return StartPosition.load(std::memory_order_acquire);  // the new start is not heard yet
    }
  }
  uint64_t last = LastPosition.load(std::memory_order_acquire);
  if (PackedGeneration(last) == uint8_t(generation)) return last;
  return StartPosition.load(std::memory_order_acquire);
}

// Moves the song to a position; queries report it until it is heard.
void MoveSong(int order, int row) {
  LockAudioDevice();
  if (Module) Module->set_position_order_row(order, row);
  uint32_t generation = Generation.load(std::memory_order_relaxed) + 1;
  Generation.store(generation, std::memory_order_relaxed);
  uint64_t start = PackPosition(order, row, generation);
  StartPosition.store(start, std::memory_order_release);
  LastPosition.store(start, std::memory_order_release);
  UnlockAudioDevice();
}

// The position last heard, kept while nothing plays (the song switch, after
// FreeDriver); song 0 before the first song plays.
SongPosition LastHeard{0, 0, 0};

void RememberPosition() {
  if (!Module || !Playing) return;
  const uint64_t position = CurrentPosition();
  LastHeard = SongPosition{ModuleSong, int(PackedOrder(position)), int(PackedRow(position))};
}

void StopOutput() {
  if (Mode == OutputMode::Device) CloseAudioDevice();
  Mode = OutputMode::None;
  MixerOpen = false;
}

void DropSong() {
  RememberPosition();
  LockAudioDevice();
  Playing = false;
  Module.reset();
  ModuleSong = 0;
  UnlockAudioDevice();
  uint32_t generation = Generation.load(std::memory_order_relaxed) + 1;
  Generation.store(generation, std::memory_order_relaxed);
  StartPosition.store(PackPosition(0, 0, generation));
  LastPosition.store(PackPosition(0, 0, generation));
}

// Stops output and frees the song and the driver, without charging: for
// FreeDriver and for the program's exit.
void ReleaseEngine() {
  StopOutput();
  DropSong();
  Driver = DriverState{};
}

void ReleaseAtExit() { ReleaseEngine(); }

}  // namespace

int16_t LoadDriver(const char* fileName, uint32_t position, int16_t mixRateKhz, int16_t bufferBytes,
                   int16_t& basePort, int16_t& irq, int16_t& dma) {
  Charge(Cost.songControl);
  CatchUp();
  if (Driver.loaded) ReleaseEngine();
  int handle = OpenShowFileByName(fileName);
  if (handle < 0) return DriverFileNotOpened;
  DriverState driver;
  uint16_t port = 0;
  uint8_t foundIrq = 0, foundDma = 0;
  int16_t status = ReadDriverItem(handle, position, driver, port, foundIrq, foundDma);
  close(handle);
  if (status != DriverReady) return status;

  // The card mixes at the asked rate up to its maximum (`bufferBytes` is not
  // used: the output keeps its own short buffer).
  if (mixRateKhz > 0) driver.form.rate = std::clamp(int(mixRateKhz) * 1000, MinimumRate, driver.form.rate);
  driver.loaded = true;
  Driver = driver;
  if (basePort == -1) basePort = int16_t(port);
  if (irq == 255) irq = foundIrq;
  if (dma == 255) dma = foundDma;
  if (!ExitHandlerSet) {
    std::atexit(ReleaseAtExit);
    ExitHandlerSet = true;
  }
  return DriverReady;
}

int16_t ExpandedMemoryPresent() {
  Charge(Cost.songControl);
  return 0;
}

void LoadSong(int handle, uint32_t position, int16_t& flag, uint8_t moduleHeader[gdm::HeaderSize]) {
  Charge(Cost.songControl);
  CatchUp();
  uint8_t header[gdm::HeaderSize];
  std::unique_ptr<openmpt::module> module;
  flag = ReadSong(handle, position, header, module);
  if (flag != SongLoaded) return;
  module->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, Driver.interpolation);
  std::memcpy(moduleHeader, header, gdm::HeaderSize);
  LockAudioDevice();
  Playing = false;
  Module = std::move(module);
  ModuleSong = position == ResourceBase + Module1Offset   ? 1
               : position == ResourceBase + Module2Offset ? 2
                                                          : 0;
  UnlockAudioDevice();
}

int32_t OpenMixer(int16_t channels, int16_t amplification) {
  Charge(Cost.songControl);
  CatchUp();
  if (!Driver.loaded) return 0;
  if (MixerOpen) return Driver.form.rate;
  if (Module) Module->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, Driver.interpolation);
  MixerOpen = true;
  if (SoundOnVirtualClock()) {
    Mode = OutputMode::Headless;
  } else {
    std::string reason;
    LastHeardFrame = -1;
    if (OpenAudioDevice(Driver.form, RenderDevice, reason)) {
      Mode = OutputMode::Device;
    } else {
      if (!DeviceWarningGiven) {
        std::fprintf(stderr, "QUOX.EXE: no audio device (%s); the music plays silently\n", reason.c_str());
        DeviceWarningGiven = true;
      }
      Mode = OutputMode::SilentWallClock;
      SilentOriginNanos = WallNanos();
      SilentFrames = 0;
    }
  }
  return Driver.form.rate;
}

void PlaySong() {
  Charge(Cost.songControl);
  CatchUp();
  if (Module) {
    LockAudioDevice();
    Playing = true;
    UnlockAudioDevice();
    MoveSong(0, 0);
  }
  TracePlay(Module ? ModuleSong : 0);
}

int16_t SongRow() {
  Charge(Cost.songQuery);
  return int16_t(PackedRow(CurrentPosition()));
}

int16_t SongOrder(int16_t value) {
  Charge(Cost.songQuery);
  if (value != 255 && Module && value >= 0 && value < Module->get_num_orders()) {
    CatchUp();
    MoveSong(value, 0);
  }
  return int16_t(PackedOrder(CurrentPosition()));
}

void HaltSong() {
  Charge(Cost.songControl);
  CatchUp();
  RememberPosition();
  LockAudioDevice();
  Playing = false;
  UnlockAudioDevice();
}

void CloseMixer() {
  Charge(Cost.songControl);
  CatchUp();
  StopOutput();
}

void DiscardSong() {
  Charge(Cost.songControl);
  CatchUp();
  DropSong();
}

void FreeDriver() {
  Charge(Cost.songControl);
  if (!Driver.loaded && !Module && !MixerOpen) return;
  CatchUp();
  ReleaseEngine();
}

SongPosition PeekSongPosition() {
  RememberPosition();
  return LastHeard;
}

void SeekSongForTesting(int order, int row) {
  CatchUp();
  MoveSong(order, row);
}

OutputForm LoadedOutputForm() { return Driver.loaded ? Driver.form : OutputForm{}; }

void FlushAudio() {
  if (SoundOnVirtualClock()) CatchUp(true);
}

void ResetEngineForTesting() {
  SetAudioSink(nullptr);  // a sink left installed must not hear the release
  ReleaseEngine();
  LastHeard = SongPosition{0, 0, 0};
  DeviceWarningGiven = false;
  ResetStream();
}
