// Start-up: the sound device from the environment and the prompt, the driver
// and the first song from the show's own executable, the speed test, and the
// start of the music.
#include "show/startup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/machine.h"
#include "platform/platform.h"
#include "sound/engine.h"
#include "sound/resources.h"
#include "surface/text.h"

ShowFileHandle ShowFile = {0, -1};
uint8_t ModuleHeader[gdm::HeaderSize] = {};
int16_t UseExpandedMemory = 0;
int16_t ChannelCount = 0;
int32_t CalibrationCount = 0;

void ResetStartup() {
  ShowFile = {0, -1};
  std::fill(std::begin(ModuleHeader), std::end(ModuleHeader), uint8_t(0));
  UseExpandedMemory = 0;
  ChannelCount = 0;
  CalibrationCount = 0;
}

namespace {

// Arguments of the driver load.
constexpr int16_t MixRateKhz = 45;
constexpr int16_t BufferBytes = 4096;
constexpr int16_t AnyBasePort = -1;
constexpr int16_t AnyIrq = 255;
constexpr int16_t AnyDma = 255;

constexpr long double SecondsPerDay = 86400;

bool VariableSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

uint32_t DriverOffset(SoundDevice device) {
  switch (device) {
    case SoundDevice::GUS: return GusDriverOffset;
    case SoundDevice::SB1x: return Sb1xDriverOffset;
    case SoundDevice::SB2x: return Sb2xDriverOffset;
    case SoundDevice::SBPro: return SbProDriverOffset;
    case SoundDevice::SB16: return Sb16DriverOffset;
  }
  return GusDriverOffset;
}

std::string DriverFault(int16_t status) {
  switch (status) {
    case DriverFileNotOpened: return "the sound driver cannot be loaded: QUOX.EXE cannot be opened";
    case DriverTruncated: return "the sound driver cannot be loaded: QUOX.EXE ends inside it";
    case DriverNotIdentified: return "the sound driver cannot be loaded: it is not a driver of this show";
    case DriverDamaged: return "the sound driver cannot be loaded: it is damaged";
  }
  return "the sound driver cannot be loaded (status " + std::to_string(status) + ")";
}

// A show file that cannot be opened, or does not hold this program's whole
// block, says so rather than what the driver's read found.
std::string DriverLoadFault(int16_t status) {
  const std::string fault = ShowFileFault(ShowFileName);
  return fault.empty() ? DriverFault(status) : fault;
}

}  // namespace

std::string SongLoadFault(int module, int16_t status) {
  const std::string what = "music module " + std::to_string(module) + " cannot be loaded";
  switch (status) {
    case SongReadFailed: return what + ": QUOX.EXE ends inside it";
    case SongNotGdm: return what + ": it is not a GDM module";
    case SongDamaged: return what + ": it is damaged";
  }
  return what + " (status " + std::to_string(status) + ")";
}

void EndWithFault(const std::string& what) {
  std::fprintf(stderr, "QUOX.EXE: %s\n", what.c_str());
  std::fflush(stderr);
  EndProgram(FaultStatus);
}

SoundDevice ChooseSoundDevice() {
  if (VariableSet("ULTRASND")) {
    PrintText("G.U.Z. mUltimEdia deTecTed. kEWLCOOL!", true);
    return SoundDevice::GUS;
  }
  if (!VariableSet("BLASTER")) {
    PrintText("GUS (ULTRASND=) or SB (BLASTER=) required.", true);
    EndProgram(0);
  }
  PrintText("sOunDbLAStER muLTiMeDia deTeCTed.", true);
  PrintText("sELECT: 1) SB 1.x 2) SB 2.x 3) SBPro 4) SB16", true);
  for (;;) {
    std::string key = PollKey();
    if (key.empty()) continue;
    if (key == "\x1b") EndProgram(0);
    unsigned char first = static_cast<unsigned char>(key[0]);
    if (first < '1' || first > '4') continue;
    switch (first) {
      case '1': return SoundDevice::SB1x;
      case '2': return SoundDevice::SB2x;
      case '3': return SoundDevice::SBPro;
      default: return SoundDevice::SB16;
    }
  }
}

void CalibrateSpeed() {
  const float t0 = ReadClock();
  const long double end = static_cast<long double>(t0) + 1.0L;
  for (;;) {
    ++CalibrationCount;
    const float t = ReadClock();
    if (t >= end) break;
    // The clock falls back to 0 at midnight: a test begun in the last second
    // of the day counts on from 0 and still lasts one second.
    if (t < t0 && static_cast<long double>(t) + SecondsPerDay >= end) break;
  }
}

int16_t CountChannels() {
  int16_t count = 0;
  for (uint32_t i = 1; i <= gdm::PanMapSize; ++i)
    if (ModuleHeader[gdm::PanMapOffset + i - 1] != gdm::ChannelUnused) ++count;
  return count;
}

void CountDelay(int32_t n) {
  // The counter runs from 1 to n with nothing else in the loop: n steps at
  // once on the period machine.
  if (n > 0) Charge(static_cast<int64_t>(n) * Cost.countStep);
}

void RunStartup() {
  // The far-memory split for the music engine has no counterpart here: the
  // host's heap grows as the engine allocates.
  const SoundDevice device = ChooseSoundDevice();
  const uint32_t driverPosition = ResourceBase + DriverOffset(device);

  int16_t basePort = AnyBasePort, irq = AnyIrq, dma = AnyDma;
  const int16_t driverStatus =
      LoadDriver(ShowFileName, driverPosition, MixRateKhz, BufferBytes, basePort, irq, dma);
  // Without a driver no music plays, and the show would wait for ever.
  if (driverStatus != DriverReady) EndWithFault(DriverLoadFault(driverStatus));

  UseExpandedMemory = ExpandedMemoryPresent() != 0 ? 1 : 0;

  ShowFile.fileNumber = 1;
  ShowFile.handle = OpenShowFileByName(ShowFileName);
  if (ShowFile.handle < 0) EndWithFault(ShowFileOpenFault(ShowFileName));
  // A damaged block is found now, before any sound, not at the song switch.
  const std::string blockFault = CheckResourceBlock(ShowFile.handle);
  if (!blockFault.empty()) EndWithFault(blockFault);

  LoadSong(ShowFile.handle, ResourceBase + Module1Offset, UseExpandedMemory, ModuleHeader);
  if (UseExpandedMemory != SongLoaded) EndWithFault(SongLoadFault(1, UseExpandedMemory));

  PrintText("Analyzing system quox factor....", true);
  CalibrateSpeed();
  ChannelCount = CountChannels();
  OpenMixer(ChannelCount, 0);
  PlaySong();
}
