// What the engine's units share: the loaded driver and song, the mixer, and
// the headless stream that the engine's calls bring up to the virtual clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <libopenmpt/libopenmpt.hpp>
#include <memory>
#include <string>

#include "sound/engine.h"

namespace engine_detail {

constexpr int MinimumRate = 8000;  // the lowest rate the player mixes at

// value * numerator / denominator, truncated towards zero, with no overflow
// in between: in 64 bits when the product fits, else in 128.
inline int64_t ScaleTruncated(int64_t value, int64_t numerator, int64_t denominator) {
  int64_t product;
  if (!__builtin_mul_overflow(value, numerator, &product)) return product / denominator;
  return int64_t(__int128(value) * numerator / denominator);
}

// The same rounded up, for value >= 0.
inline int64_t ScaleRoundedUp(int64_t value, int64_t numerator, int64_t denominator) {
  int64_t product;
  if (!__builtin_mul_overflow(value, numerator, &product) && product <= INT64_MAX - (denominator - 1))
    return (product + denominator - 1) / denominator;
  return int64_t((__int128(value) * numerator + denominator - 1) / denominator);
}

// --- State (sound/engine.cpp) -------------------------------------------------

struct DriverState {
  bool loaded = false;
  OutputForm form{};
  int interpolation = 1;
};
extern DriverState Driver;

extern std::unique_ptr<openmpt::module> Module;  // the song loaded, if any
extern bool MixerOpen;
extern bool Playing;  // read by the audio callback under the device lock

// Mixes `frames` frames of the playing song into `out` (interleaved, the
// form's channels; 8-bit forms keep only the top byte of each sample), or
// silence, and publishes the position reached.
void MixFrames(const OutputForm& form, int16_t* out, size_t frames);

// --- Driver items (sound/driver_item.cpp) -------------------------------------

// Reads the driver item at `position` of the open file into `driver` and the
// card's default port, irq and dma; returns LoadDriver's status.
int16_t ReadDriverItem(int handle, uint32_t position, DriverState& driver, uint16_t& port, uint8_t& irq,
                       uint8_t& dma);

// --- The module file (sound/module_file.cpp) ----------------------------------

// Reads the module at `position` of the open file: its header into `header`,
// the player's module into `module`; returns LoadSong's status.
int16_t ReadSong(int handle, uint32_t position, uint8_t* header, std::unique_ptr<openmpt::module>& module);
// What is wrong with the module that fills the `size` bytes at `position` of
// the open file, as words that follow "music module N" ("has no GDM
// signature", "is damaged: ..."), or "" when it is whole and the player loads
// it; then `orders`, when given, receives its number of order positions.
std::string ModuleFault(int handle, uint64_t position, uint32_t size, int* orders = nullptr);

// --- The headless stream (sound/headless_stream.cpp) --------------------------

// Mixes the stream in whole blocks of 44 frames (about 1 ms) up to the frame
// due at virtual time `nanos`, or exactly to it when `exact`, so that the
// sound and the positions depend only on the virtual times reached, not on how
// often the show asks.
void MixStreamUpTo(int64_t nanos, bool exact);
// Virtual times before this one are due no new block (0 before the stream
// starts): MixStreamUpTo has nothing to do there unless `exact`.
extern int64_t NextBlockNanos;
// Restarts the stream at frame 0 with no card.
void ResetStream();

}  // namespace engine_detail
