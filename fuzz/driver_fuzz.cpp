// The driver item's loader on any item: LoadDriver ends with a status, and a
// driver it loads has an output form in range.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_file.h"
#include "sound/engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFile file;
  file.Fill(data, size);
  ResetEngineForTesting();
  int16_t port = -1, irq = 255, dma = 255;
  const int16_t status = LoadDriver(file.Name(), 0, 45, 4096, port, irq, dma);
  if (status == DriverReady) {
    const OutputForm form = LoadedOutputForm();
    if (form.bits != 8 && form.bits != 16) Broken("8 or 16 bits");
    if (form.channels != 1 && form.channels != 2) Broken("1 or 2 channels");
    if (form.rate < 8000 || form.rate > 45000) Broken("a rate of 8 to 45 kHz");
  } else if (status != DriverTruncated && status != DriverNotIdentified && status != DriverDamaged) {
    Broken("a status of LoadDriver");
  }
  FreeDriver();
  return 0;
}
