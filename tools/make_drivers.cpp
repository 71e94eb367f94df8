// make_drivers: writes the five sound driver items of the resource block.
//   make_drivers OUTPUT_DIR
// gives OUTPUT_DIR/{gus,sb1x,sb2x,sbpro,sb16}.drv, each of its item's exact
// size, with the fields the engine's loader reads (layout in sound/driver_layout.h).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "sound/driver_layout.h"
#include "sound/resources.h"

namespace {

// What differs from one driver item to the next. size is both the length of the item and a value
// stored in it; the fields from device to dma go into the form block.
struct DriverCard {
  const char* fileName;
  uint32_t size;
  const char* deviceName;
  uint8_t device;  // 0 GUS, 1 SB1x, 2 SB2x, 3 SBPro, 4 SB16
  uint8_t bits;
  uint8_t channels;
  uint32_t maxRate;
  uint8_t interpolation;  // taps: 1 none (the Blasters mix without), 2 linear (the GF1)
  uint16_t port;
  uint8_t irq;
  uint8_t dma;
};

const DriverCard Drivers[] = {
    {"gus.drv", GusDriverSize, "Gravis Ultrasound", 0, 16, 2, 44100, 2, 0x240, 11, 1},
    {"sb1x.drv", Sb1xDriverSize, "Sound Blaster 1.xx", 1, 8, 1, 22050, 1, 0x220, 7, 1},
    {"sb2x.drv", Sb2xDriverSize, "Sound Blaster 2.xx", 2, 8, 1, 44100, 1, 0x220, 5, 1},
    {"sbpro.drv", SbProDriverSize, "Sound Blaster Pro", 3, 8, 2, 22050, 1, 0x220, 5, 1},
    {"sb16.drv", Sb16DriverSize, "Sound Blaster 16", 4, 16, 2, 44100, 1, 0x220, 5, 5},
};

// The closing zero is not copied; the item's zero fill stands in for it. at() throws if the text
// would run past the end of the item.
void PutText(std::vector<uint8_t>& item, uint32_t at, const char* text) {
  for (size_t i = 0; text[i] != 0; ++i) item.at(at + i) = uint8_t(text[i]);
}

// Starts from zeros at the item's full size, so each byte not set below stays 0 and the length is
// exact whatever the texts are.
std::vector<uint8_t> BuildDriverItem(const DriverCard& card) {
  std::vector<uint8_t> item(card.size, 0);
  PutText(item, DriverTitleOffset, DriverTitle);
  PutText(item, DriverIdentity1Offset, DriverIdentity1);
  PutText(item, DriverVersionOffset, DriverVersion);
  PutText(item, DriverIdentity2Offset, DriverIdentity2);
  const uint32_t form = DriverFormOffset;
  PutText(item, form + FormTagOffset, FormTag);
  item[form + FormBitsOffset] = card.bits;
  item[form + FormChannelsOffset] = card.channels;
  WriteLe32(item, form + FormMaxRateOffset, card.maxRate);
  item[form + FormInterpolationOffset] = card.interpolation;
  item[form + FormDeviceOffset] = card.device;
  WriteLe16(item, form + FormPortOffset, card.port);
  item[form + FormIrqOffset] = card.irq;
  item[form + FormDmaOffset] = card.dma;
  WriteLe16(item, DriverMemoryOffset, card.size);
  // Holds the count less one, which is also the number of the last entry in the table below.
  item[DriverEntryCountOffset] = DriverEntryCount - 1;
  PutText(item, DriverNameOffset, card.deviceName);
  // Each entry is four bytes and holds its own index: entry 3 starts 12 bytes into the table and
  // reads 03 00 00 00.
  for (uint32_t i = 0; i < DriverEntryCount; ++i) WriteLe32(item, DriverEntryTableOffset + 4 * i, i);
  return item;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_drivers OUTPUT_DIR\n");
    return 2;
  }
  // Stops at the first item that cannot be written; those finished before it stay on disk. The
  // output folder must already exist, as fopen does not create it.
  for (const DriverCard& card : Drivers) {
    std::vector<uint8_t> item = BuildDriverItem(card);
    std::string path = std::string(argv[1]) + "/" + card.fileName;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The order matters: fwrite needs an open file, and fclose comes last because it flushes
    // buffered bytes and can still fail after a full fwrite.
    if (!file || std::fwrite(item.data(), 1, item.size(), file) != item.size() || std::fclose(file) != 0) {
      std::fprintf(stderr, "make_drivers: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
