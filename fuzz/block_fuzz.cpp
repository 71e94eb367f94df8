// The resource block and start-up's checks of it, on any block after a small
// image: the driver load, the check of the whole block with its one-line
// fault, and the promise that start-up makes of a block it passes: both
// modules load, module 2 with the order positions the show plays through.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_file.h"
#include "sound/engine.h"
#include "sound/resources.h"

namespace {

// An image without the resource cell, as ResourceBase says how long it is.
constexpr uint32_t Image = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MemoryFile file;
  static const std::vector<uint8_t> image(Image, 0x90);
  file.Fill(data, size, image);
  ResetEngineForTesting();
  ResourceBase = Image;

  // Start-up's order: the driver by name, then the block through the handle.
  int16_t port = -1, irq = 255, dma = 255;
  const int16_t driver = LoadDriver(file.Name(), Image + GusDriverOffset, 45, 4096, port, irq, dma);
  const std::string fault = ShowFileFault(file.Name());
  if (fault.find('\n') != std::string::npos) Broken("a fault of one line");
  if (driver == DriverTruncated && fault.empty()) Broken("a block that passes holds the whole GUS driver");
  if (fault.empty()) {
    for (uint32_t offset : {Module1Offset, Module2Offset}) {
      int16_t flag = 0;
      uint8_t header[gdm::HeaderSize];
      LoadSong(file.Handle(), Image + offset, flag, header);
      if (flag != SongLoaded) Broken("a module of a block that passes loads");
      if (offset == Module2Offset && SongOrder(Module2Orders - 1) != Module2Orders - 1)
        Broken("module 2 of a block that passes reaches position 20");
      DiscardSong();
    }
  }
  FreeDriver();
  ResetResourceBase();
  return 0;
}
