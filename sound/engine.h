// The music engine: loads the sound driver item and GDM songs from the show's
// executable, plays them in the background and reports the song position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/audio_out.h"
#include "sound/gdm_layout.h"

// Status of LoadDriver.
constexpr int16_t DriverReady = 0;
constexpr int16_t DriverFileNotOpened = 1;  // the named file cannot be opened
constexpr int16_t DriverTruncated = 2;      // the file ends inside the driver's fields
constexpr int16_t DriverNotIdentified = 10; // an identity text does not match
constexpr int16_t DriverDamaged = 11;       // memory field or output form out of range

// Status that LoadSong writes into its flag word.
constexpr int16_t SongLoaded = 0;
constexpr int16_t SongReadFailed = 2;   // the file ends inside the module (or cannot be read)
constexpr int16_t SongNotGdm = 3;       // signature or form identifier wrong
constexpr int16_t SongDamaged = 4;      // the module's data is refused by the player

int16_t LoadDriver(const char* fileName, uint32_t position, int16_t mixRateKhz, int16_t bufferBytes,
                   int16_t& basePort, int16_t& irq, int16_t& dma);
// This platform has no expanded memory: always 0.
int16_t ExpandedMemoryPresent();
// handle: OS file descriptor of the open show file; flag in: use expanded
// memory, out: status (0 = loaded, 3 = not a GDM module).
void LoadSong(int handle, uint32_t position, int16_t& flag, uint8_t moduleHeader[gdm::HeaderSize]);
// Returns the output rate in Hz (0 when no driver is loaded). The channel
// count and amplification are taken as given; the player mixes the module's
// own channels at its standard gain.
int32_t OpenMixer(int16_t channels, int16_t amplification);
void PlaySong();
int16_t SongRow();
// 255 only asks; another value moves the song to that order position, row 0.
int16_t SongOrder(int16_t value);
void HaltSong();
void CloseMixer();
void DiscardSong();
void FreeDriver();

// For the capture tool: the playing song (1 or 2) and its position, read
// without charging the period machine; while nothing plays, the last one
// (song 0 before the first song plays).
struct SongPosition {
  int song;
  int order;
  int row;
};
SongPosition PeekSongPosition();

// For tests: move the playing song to a position.
void SeekSongForTesting(int order, int row);

// The output form of the loaded driver's card (zeros when none is loaded);
// its rate is min(MixRateKhz * 1000, the card's maximum).
OutputForm LoadedOutputForm();

// Headless audio: the whole program's sound from virtual time 0, as 16-bit
// interleaved stereo PCM at SinkRate: frame n is heard at virtual time
// n / SinkRate. The loaded card's output form is mixed inside it (its rate held
// sample by sample, mono on both sides, 8-bit forms at 8 bits and widened);
// silence before the driver is loaded and while no song plays.
constexpr int SinkRate = 44100;
constexpr int SinkChannels = 2;
using AudioSink = std::function<void(const int16_t* interleaved, size_t frames)>;
void SetAudioSink(AudioSink sink);
// Renders the stream up to the current virtual time (call at program end).
void FlushAudio();

// For tests: frees everything, drops the audio sink and restarts the headless
// stream at frame 0.
void ResetEngineForTesting();
