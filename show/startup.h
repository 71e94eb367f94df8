// Start-up: sound device choice, driver and first song, speed calibration.
#pragma once

#include <cstdint>
#include <string>

#include "sound/gdm_layout.h"

enum class SoundDevice { GUS, SB1x, SB2x, SBPro, SB16 };

struct ShowFileHandle {
  int16_t fileNumber;
  int handle;  // OS file descriptor
};

extern ShowFileHandle ShowFile;
extern uint8_t ModuleHeader[gdm::HeaderSize];
extern int16_t UseExpandedMemory;
extern int16_t ChannelCount;
extern int32_t CalibrationCount;
// Back to program start (a show file still open stays open: its owner closes it).
void ResetStartup();
constexpr const char* ShowFileName = "QUOX.EXE";

void RunStartup();
SoundDevice ChooseSoundDevice();
void CalibrateSpeed();
int16_t CountChannels();
void CountDelay(int32_t n);

// Exit status of a run ended by a fault of the show file or of its sound.
constexpr int FaultStatus = 1;

// Says what is wrong in one line on stderr and ends the program with
// FaultStatus: the show never waits for music that does not play.
[[noreturn]] void EndWithFault(const std::string& what);
// The one-line description of a failed LoadSong of music module 1 or 2.
std::string SongLoadFault(int module, int16_t status);
