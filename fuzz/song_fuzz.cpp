// A song loaded into the player from any module: LoadSong ends with a status;
// a song it loads plays for a moment with its position in range; and the
// start-up check of a module passes only what LoadSong loads.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_file.h"
#include "platform/machine.h"
#include "sound/engine.h"
#include "sound/engine_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFile driver, song;
  static const bool driverWritten = [] {
    const std::vector<uint8_t> gus = GeneratedFile("gus.drv");
    driver.Fill(gus.data(), gus.size());
    return true;
  }();
  (void)driverWritten;
  song.Fill(data, size);
  ResetEngineForTesting();
  int16_t port = -1, irq = 255, dma = 255;
  if (LoadDriver(driver.Name(), 0, 45, 4096, port, irq, dma) != DriverReady) Broken("the GUS driver loads");

  int16_t flag = 0;
  uint8_t header[gdm::HeaderSize];
  LoadSong(song.Handle(), 0, flag, header);
  if (flag != SongLoaded && flag != SongReadFailed && flag != SongNotGdm && flag != SongDamaged)
    Broken("a status of LoadSong");
  if (size <= UINT32_MAX && engine_detail::ModuleFault(song.Handle(), 0, uint32_t(size)).empty() &&
      flag != SongLoaded)
    Broken("a module the check passes loads");
  if (flag == SongLoaded) {
    OpenMixer(9, 0);
    PlaySong();
    Charge(50'000'000);  // 50 ms of music
    const int row = SongRow(), order = SongOrder(255);
    if (row < 0 || row > 63) Broken("a row of 0 to 63");
    if (order < 0 || order > 255) Broken("an order position of 0 to 255");
    HaltSong();
    CloseMixer();
    DiscardSong();
  }
  FreeDriver();
  return 0;
}
