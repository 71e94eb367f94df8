// The music engine on libopenmpt. Driver items give the card's output form;
// songs are GDM modules read from the show file. Headless, the music is mixed
// on the show's thread in step with the virtual clock; live, an SDL2 audio
// callback mixes it, or, with no audio device, the show's thread mixes it
// silently in step with the wall clock.
#include "sound/engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/trace.h"
#include "sound/audio_out.h"
#include "sound/resources.h"

namespace {

constexpr size_t ModuleHeaderSize = 157;
constexpr int MinimumRate = 8000;  // the lowest rate the player mixes at

// --- Driver ---------------------------------------------------------------

struct DriverState {
  bool loaded = false;
  OutputForm form{};
  int interpolation = 1;
};
DriverState Driver;

// --- Song -----------------------------------------------------------------

std::unique_ptr<openmpt::module> Module;  // the song loaded, if any
int ModuleSong = 0;                       // 1 or 2: which module of the block; 0 other
bool MixerOpen = false;
bool Playing = false;  // read by the audio callback under the device lock

// --- Position publication ---------------------------------------------------
// A position packs row (bits 0-7), order (8-15) and a generation (16-23) that
// PlaySong and seeks advance; ring entries add the 64-frame block they were
// mixed in (bits 24-63).

constexpr int64_t PublishFrames = 64;
constexpr size_t RingSize = 256;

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

// --- Output modes ------------------------------------------------------------

enum class OutputMode { None, Device, SilentWallClock, Headless };
OutputMode Mode = OutputMode::None;
bool DeviceWarningGiven = false;
int64_t LastHeardFrame = -1;  // the device's heard frame never goes back

// Silent live output: frames mixed since OpenMixer, against the wall clock.
int64_t SilentOriginNanos = 0;
int64_t SilentFrames = 0;

// Headless stream: SinkRate stereo frames since virtual time 0, and the frames
// of the card's own rate mixed for it (card frame floor(n * rate / SinkRate)
// is heard at stream frame n).
AudioSink Sink;
int64_t StreamFrames = 0;
OutputForm CardForm{};  // rate 0: no card yet
int64_t CardFrames = 0;
int16_t CardHeld[2] = {0, 0};  // the last card frame mixed
std::vector<int16_t> StreamBuffer;
std::vector<int16_t> CardBuffer;

bool ExitHandlerSet = false;

int64_t WallNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Mixes `frames` frames of the playing song into `out` (interleaved, the
// form's channels; 8-bit forms keep only the top byte of each sample), or
// silence, and publishes the position reached.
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

// The audio callback's mixer: publishes the position of every 64-frame block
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
  CardBuffer.resize(size_t(block) * size_t(form.channels));
  while (SilentFrames + block <= targetFrames) {
    MixFrames(form, CardBuffer.data(), size_t(block));
    SilentFrames += block;
  }
}

int64_t CardFrameAt(int64_t streamFrame, int rate) {
  return int64_t(__int128(streamFrame) * rate / SinkRate);
}

// Fills stream frames [StreamFrames, StreamFrames + count) into `out`.
void MixStreamFrames(int16_t* out, int64_t count) {
  if (Driver.loaded && (Driver.form.rate != CardForm.rate || Driver.form.channels != CardForm.channels ||
                        Driver.form.bits != CardForm.bits)) {
    // A new card: its frames begin at the stream frame reached.
    CardForm = Driver.form;
    CardFrames = StreamFrames == 0 ? 0 : CardFrameAt(StreamFrames - 1, CardForm.rate) + 1;
    CardHeld[0] = CardHeld[1] = 0;
  }
  if (!Driver.loaded) CardForm = OutputForm{};  // a later driver starts afresh
  const bool sounding = Module && Playing && MixerOpen;
  if (CardForm.rate == 0 || !sounding) {
    std::fill(out, out + count * SinkChannels, int16_t(0));
    if (CardForm.rate != 0) CardFrames = CardFrameAt(StreamFrames + count - 1, CardForm.rate) + 1;
    CardHeld[0] = CardHeld[1] = 0;
    return;
  }
  const int64_t last = CardFrameAt(StreamFrames + count - 1, CardForm.rate);
  const int64_t needed = last + 1 - CardFrames;
  const int channels = CardForm.channels;
  if (needed > 0) {
    CardBuffer.resize(size_t(needed) * size_t(channels));
    MixFrames(CardForm, CardBuffer.data(), size_t(needed));
  }
  for (int64_t i = 0; i < count; ++i) {
    int64_t card = CardFrameAt(StreamFrames + i, CardForm.rate);
    int16_t left = CardHeld[0], right = CardHeld[1];
    if (card >= CardFrames) {
      const int16_t* frame = &CardBuffer[size_t(card - CardFrames) * size_t(channels)];
      left = frame[0];
      right = channels == 2 ? frame[1] : frame[0];
    }
    out[2 * i] = left;
    out[2 * i + 1] = right;
  }
  if (needed > 0) {
    const int16_t* frame = &CardBuffer[size_t(needed - 1) * size_t(channels)];
    CardHeld[0] = frame[0];
    CardHeld[1] = channels == 2 ? frame[1] : frame[0];
    CardFrames = last + 1;
  }
}

// Headless: mixes the stream in whole blocks of 44 frames (about 1 ms) up to
// `targetFrames`, or exactly to it when `exact`, so that the sound and the
// positions depend only on the virtual times reached, not on how often the
// show asks.
void MixStreamUpTo(int64_t targetFrames, bool exact) {
  constexpr int64_t Block = SinkRate / 1000;
  constexpr int64_t Chunk = 8192 / Block * Block;
  if (targetFrames <= StreamFrames) return;
  const int64_t limit = exact ? targetFrames : StreamFrames + (targetFrames - StreamFrames) / Block * Block;
  while (StreamFrames < limit) {
    int64_t count = std::min(Chunk, limit - StreamFrames);
    StreamBuffer.resize(size_t(count) * SinkChannels);
    for (int64_t done = 0; done < count; done += Block) {
      int64_t step = std::min(Block, count - done);
      MixStreamFrames(StreamBuffer.data() + done * SinkChannels, step);
      StreamFrames += step;
    }
    if (Sink) Sink(StreamBuffer.data(), size_t(count));
  }
}

// Brings the mixing up to now: the virtual clock headless, the wall clock for
// silent live output. The device mixes by itself.
void CatchUp(bool exact = false) {
  if (ActivePlatform() == PlatformKind::Headless) {
    MixStreamUpTo(int64_t(__int128(VirtualNanos) * SinkRate / 1000000000), exact);
  } else if (Mode == OutputMode::SilentWallClock) {
    MixSilently(int64_t(__int128(WallNanos() - SilentOriginNanos) * Driver.form.rate / 1000000000));
  }
}

uint64_t CurrentPosition() {
  if (Mode != OutputMode::Device) {
    CatchUp();
    return LastPosition.load(std::memory_order_acquire);
  }
  int64_t heard = std::max(HeardAudioFrame(), LastHeardFrame);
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

uint32_t Read16(const uint8_t* bytes) { return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8; }
uint32_t Read32(const uint8_t* bytes) { return Read16(bytes) | Read16(bytes + 2) << 16; }

int16_t ReadDriverItem(int handle, uint32_t position, DriverState& driver, uint16_t& port, uint8_t& irq,
                       uint8_t& dma) {
  uint8_t head[DriverMemoryOffset + 2];
  if (!ReadShowFileAt(handle, position, head, sizeof head)) return DriverTruncated;
  uint32_t memory = Read16(head + DriverMemoryOffset);
  if (memory < DriverFieldsSize) return DriverDamaged;
  struct stat status;
  if (fstat(handle, &status) != 0 || uint64_t(status.st_size) <= position) return DriverTruncated;
  // The loader reads `memory` bytes, which may run on into the following items
  // or stop at the end of the file.
  size_t available = size_t(std::min<uint64_t>(memory, uint64_t(status.st_size) - position));
  if (available < DriverFieldsSize) return DriverTruncated;
  std::vector<uint8_t> item(available);
  if (!ReadShowFileAt(handle, position, item.data(), available)) return DriverTruncated;
  if (std::memcmp(&item[DriverIdentity1Offset], DriverIdentity1, 14) != 0 ||
      std::memcmp(&item[DriverIdentity2Offset], DriverIdentity2, 21) != 0)
    return DriverNotIdentified;

  const uint8_t* form = &item[DriverFormOffset];
  int bits = form[4], channels = form[5], interpolation = form[10];
  uint32_t maxRate = Read32(form + 6);
  if (std::memcmp(form, "FORM", 4) != 0 || (bits != 8 && bits != 16) || (channels != 1 && channels != 2) ||
      maxRate < uint32_t(MinimumRate) || maxRate > 48000 ||
      (interpolation != 1 && interpolation != 2 && interpolation != 4 && interpolation != 8))
    return DriverDamaged;
  driver.form = OutputForm{bits, channels, int(maxRate)};
  driver.interpolation = interpolation;
  port = uint16_t(Read16(form + 12));
  irq = form[14];
  dma = form[15];
  return DriverReady;
}

// How far the module reaches from its first byte, from the offsets and counts
// of its header; 0 when a pattern length is impossible.
uint64_t ModuleExtent(int handle, uint64_t position, const uint8_t* header, uint64_t available) {
  uint64_t extent = ModuleHeaderSize;
  extent = std::max<uint64_t>(extent, uint64_t(Read32(header + 118)) + header[122] + 1);
  const uint64_t sampleHeaders = Read32(header + 128);
  const unsigned samples = header[136] + 1u;
  extent = std::max<uint64_t>(extent, sampleHeaders + 62ull * samples);
  uint64_t sampleBytes = 0;
  for (unsigned i = 0; i < samples; ++i) {
    uint8_t length[4];
    if (sampleHeaders + 62ull * i + 49 > available) return extent;  // the caller finds it truncated
    if (!ReadShowFileAt(handle, position + sampleHeaders + 62ull * i + 45, length, 4)) return extent;
    sampleBytes += Read32(length);
  }
  extent = std::max<uint64_t>(extent, uint64_t(Read32(header + 132)) + sampleBytes);
  uint64_t pattern = Read32(header + 123);
  for (unsigned i = 0; i <= header[127]; ++i) {
    uint8_t length[2];
    if (pattern + 2 > available) return std::max(extent, pattern + 2);
    if (!ReadShowFileAt(handle, position + pattern, length, 2)) return std::max(extent, pattern + 2);
    if (Read16(length) < 2) return 0;
    pattern += Read16(length);
  }
  return std::max(extent, pattern);
}

int16_t ReadSong(int handle, uint32_t position, uint8_t* header, std::unique_ptr<openmpt::module>& module) {
  if (!ReadShowFileAt(handle, position, header, ModuleHeaderSize)) return SongReadFailed;
  if (std::memcmp(header, "GDM\xFE", 4) != 0 || std::memcmp(header + 71, "GMFS", 4) != 0) return SongNotGdm;
  struct stat status;
  if (fstat(handle, &status) != 0 || uint64_t(status.st_size) < uint64_t(position) + ModuleHeaderSize)
    return SongReadFailed;
  const uint64_t available = uint64_t(status.st_size) - position;
  uint64_t extent = ModuleExtent(handle, position, header, available);
  if (extent == 0) return SongDamaged;
  if (extent > available) return SongReadFailed;
  std::vector<uint8_t> bytes(extent);
  if (!ReadShowFileAt(handle, position, bytes.data(), bytes.size())) return SongReadFailed;
  try {
    std::ostringstream log;  // the player's messages are not shown
    module = std::make_unique<openmpt::module>(bytes.data(), bytes.size(), log);
  } catch (const std::exception&) {
    return SongDamaged;
  }
  if (module->get_num_orders() <= 0) {
    module.reset();
    return SongDamaged;
  }
  module->set_repeat_count(-1);
  // No dither: its noise is seeded at random, and the mix must be the same on
  // every run.
  module->ctl_set_integer("dither", 0);
  return SongLoaded;
}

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

void LoadSong(int handle, uint32_t position, int16_t& flag, uint8_t moduleHeader[157]) {
  Charge(Cost.songControl);
  CatchUp();
  uint8_t header[ModuleHeaderSize];
  std::unique_ptr<openmpt::module> module;
  flag = ReadSong(handle, position, header, module);
  if (flag != SongLoaded) return;
  module->set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, Driver.interpolation);
  std::memcpy(moduleHeader, header, ModuleHeaderSize);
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
  if (ActivePlatform() == PlatformKind::Headless) {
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

void SetAudioSink(AudioSink sink) { Sink = std::move(sink); }

void FlushAudio() {
  if (ActivePlatform() == PlatformKind::Headless) CatchUp(true);
}

void ResetEngineForTesting() {
  ReleaseEngine();
  LastHeard = SongPosition{0, 0, 0};
  StreamFrames = 0;
  CardForm = OutputForm{};
  CardFrames = 0;
}
