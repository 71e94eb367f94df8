// Driver items: the identity texts and the card's output form read from the
// show file.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/little_endian.h"
#include "sound/driver_layout.h"
#include "sound/engine_internal.h"
#include "sound/resources.h"

namespace engine_detail {

// Reads a driver item in two passes: a short head that gives the item's memory size, then the item
// itself, cut to what the file holds. The identity texts are compared before the output form is
// checked, so an item with foreign texts yields DriverNotIdentified even if its form is bad too.
// The outputs are written only after the last check, so a failed call leaves them as they were.
int16_t ReadDriverItem(int handle, uint32_t position, DriverState& driver, uint16_t& port, uint8_t& irq,
                       uint8_t& dma) {
  uint8_t head[DriverMemoryOffset + 2];
  if (!ReadShowFileAt(handle, position, head, sizeof head)) return DriverTruncated;
  uint32_t memory = ReadLe16(head + DriverMemoryOffset);
  if (memory < DriverFieldsSize) return DriverDamaged;
  struct stat status;
  // A size above position keeps the unsigned subtraction below from wrapping.
  if (fstat(handle, &status) != 0 || uint64_t(status.st_size) <= position) return DriverTruncated;
  // The loader reads `memory` bytes, which may run on into the following items
  // or stop at the end of the file.
  size_t available = size_t(std::min<uint64_t>(memory, uint64_t(status.st_size) - position));
  // The file's end can shorten an item whose stated size passed: 5000 stated with 10 left gives
  // 10.
  if (available < DriverFieldsSize) return DriverTruncated;
  std::vector<uint8_t> item(available);
  if (!ReadShowFileAt(handle, position, item.data(), available)) return DriverTruncated;
  if (std::memcmp(&item[DriverIdentity1Offset], DriverIdentity1, DriverIdentity1Size) != 0 ||
      std::memcmp(&item[DriverIdentity2Offset], DriverIdentity2, DriverIdentity2Size) != 0)
    return DriverNotIdentified;

  // The form offsets below count from here, not from the item's start.
  const uint8_t* form = &item[DriverFormOffset];
  int bits = form[FormBitsOffset], channels = form[FormChannelsOffset];
  int interpolation = form[FormInterpolationOffset];
  uint32_t maxRate = ReadLe32(form + FormMaxRateOffset);
  if (std::memcmp(form + FormTagOffset, FormTag, FormTagSize) != 0 || (bits != 8 && bits != 16) ||
      (channels != 1 && channels != 2) ||
      maxRate < uint32_t(MinimumRate) || maxRate > 48000 ||
      (interpolation != 1 && interpolation != 2 && interpolation != 4 && interpolation != 8))
    return DriverDamaged;
  driver.form = OutputForm{bits, channels, int(maxRate)};
  driver.interpolation = interpolation;
  port = uint16_t(ReadLe16(form + FormPortOffset));
  irq = form[FormIrqOffset];
  dma = form[FormDmaOffset];
  return DriverReady;
}

}  // namespace engine_detail
