// The music engine: loads the sound driver item and GDM songs from the show's
// executable, plays them in the background and reports the song position.
#pragma once

#include <cstdint>

int16_t LoadDriver(const char* fileName, uint32_t position, int16_t mixRateKhz, int16_t bufferBytes,
                   int16_t& basePort, int16_t& irq, int16_t& dma);
int16_t ExpandedMemoryPresent();
// handle: OS file descriptor of the open show file; flag in: use expanded
// memory, out: status (0 = loaded, 3 = not a GDM module).
void LoadSong(int handle, uint32_t position, int16_t& flag, uint8_t moduleHeader[157]);
int32_t OpenMixer(int16_t channels, int16_t amplification);
void PlaySong();
int16_t SongRow();
int16_t SongOrder(int16_t value);
void HaltSong();
void CloseMixer();
void DiscardSong();
void FreeDriver();

// For the capture tool: the playing song (0 none, 1 or 2) and its position,
// read without charging the period machine.
struct SongPosition {
  int song;
  int order;
  int row;
};
SongPosition PeekSongPosition();

// For tests: move the playing song to a position.
void SeekSongForTesting(int order, int row);
