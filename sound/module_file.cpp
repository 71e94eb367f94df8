// The module file: a GDM module read from the show file, measured from its
// header and handed whole to the player.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <vector>

#include "sound/engine_internal.h"
#include "sound/gdm_layout.h"
#include "sound/resources.h"

namespace engine_detail {
namespace {

// How far the module reaches from its first byte, from the offsets and counts
// of its header; 0 when a pattern length is impossible.
uint64_t ModuleExtent(int handle, uint64_t position, const uint8_t* header, uint64_t available) {
  uint64_t extent = gdm::HeaderSize;
  extent = std::max<uint64_t>(extent, uint64_t(Read32(header + gdm::OrderListOffset)) + header[gdm::OrderCountOffset] + 1);
  const uint64_t sampleHeaders = Read32(header + gdm::SampleHeadersOffset);
  const unsigned samples = header[gdm::SampleCountOffset] + 1u;
  extent = std::max<uint64_t>(extent, sampleHeaders + uint64_t(gdm::SampleHeaderSize) * samples);
  uint64_t sampleBytes = 0;
  for (unsigned i = 0; i < samples; ++i) {
    uint8_t length[4];
    const uint64_t lengthAt = sampleHeaders + uint64_t(gdm::SampleHeaderSize) * i + gdm::SampleLengthOffset;
    if (lengthAt + 4 > available) return extent;  // the caller finds it truncated
    if (!ReadShowFileAt(handle, position + lengthAt, length, 4)) return extent;
    sampleBytes += Read32(length);
  }
  extent = std::max<uint64_t>(extent, uint64_t(Read32(header + gdm::SampleDataOffset)) + sampleBytes);
  uint64_t pattern = Read32(header + gdm::PatternsOffset);
  for (unsigned i = 0; i <= header[gdm::PatternCountOffset]; ++i) {
    uint8_t length[gdm::PatternLengthSize];
    const uint64_t lengthEnd = pattern + gdm::PatternLengthSize;
    if (lengthEnd > available) return std::max(extent, lengthEnd);
    if (!ReadShowFileAt(handle, position + pattern, length, gdm::PatternLengthSize)) return std::max(extent, lengthEnd);
    if (Read16(length) < gdm::PatternLengthSize) return 0;
    pattern += Read16(length);
  }
  return std::max(extent, pattern);
}

}  // namespace

int16_t ReadSong(int handle, uint32_t position, uint8_t* header, std::unique_ptr<openmpt::module>& module) {
  if (!ReadShowFileAt(handle, position, header, gdm::HeaderSize)) return SongReadFailed;
  if (std::memcmp(header + gdm::SignatureOffset, gdm::Signature, gdm::SignatureSize) != 0 ||
      std::memcmp(header + gdm::FormIdOffset, gdm::FormId, gdm::FormIdSize) != 0)
    return SongNotGdm;
  struct stat status;
  if (fstat(handle, &status) != 0 || uint64_t(status.st_size) < uint64_t(position) + gdm::HeaderSize)
    return SongReadFailed;
  const uint64_t available = uint64_t(status.st_size) - position;
  uint64_t extent = ModuleExtent(handle, position, header, available);
  if (extent == 0) return SongDamaged;
  if (extent > available) return SongReadFailed;
  std::vector<uint8_t> bytes(extent);
  if (!ReadShowFileAt(handle, position, bytes.data(), bytes.size())) return SongReadFailed;
  try {
    std::ostringstream log;  // the player's messages are not shown
    module = std::make_unique<openmpt::module>(bytes.data(), bytes.size(), log);
  } catch (const std::exception&) {
    return SongDamaged;
  }
  if (module->get_num_orders() <= 0) {
    module.reset();
    return SongDamaged;
  }
  module->set_repeat_count(-1);
  // No dither: its noise is seeded at random, and the mix must be the same on
  // every run.
  module->ctl_set_integer("dither", 0);
  return SongLoaded;
}

}  // namespace engine_detail
