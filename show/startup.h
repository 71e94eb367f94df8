// Start-up: sound device choice, driver and first song, speed calibration.
#pragma once

#include <cstdint>

enum class SoundDevice { GUS, SB1x, SB2x, SBPro, SB16 };

struct ShowFileHandle {
  int16_t fileNumber;
  int handle;  // OS file descriptor
};

extern ShowFileHandle ShowFile;
extern uint8_t ModuleHeader[157];
extern int16_t UseExpandedMemory;
extern int16_t ChannelCount;
extern int32_t CalibrationCount;
constexpr const char* ShowFileName = "QUOX.EXE";

void RunStartup();
SoundDevice ChooseSoundDevice();
void CalibrateSpeed();
int16_t CountChannels();
void CountDelay(int32_t n);
