// The module file: a GDM module read from the show file, measured from its
// header and handed whole to the player.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "sound/engine_internal.h"
#include "sound/gdm_layout.h"
#include "sound/resources.h"

namespace engine_detail {
namespace {

// How far the module reaches from its first byte, from the offsets and counts
// of its header; 0 when a pattern length is impossible.
uint64_t ModuleExtent(int handle, uint64_t position, const uint8_t* header, uint64_t available) {
  const uint64_t orderList = ReadLe32(header + gdm::OrderListOffset);
  uint64_t extent = std::max<uint64_t>(gdm::HeaderSize, orderList + header[gdm::OrderCountOffset] + 1);
  const uint64_t sampleHeaders = ReadLe32(header + gdm::SampleHeadersOffset);
  const unsigned samples = header[gdm::SampleCountOffset] + 1u;
  extent = std::max<uint64_t>(extent, sampleHeaders + uint64_t(gdm::SampleHeaderSize) * samples);
  uint64_t sampleBytes = 0;
  for (unsigned i = 0; i < samples; ++i) {
    uint8_t length[4];
    const uint64_t lengthAt = sampleHeaders + uint64_t(gdm::SampleHeaderSize) * i + gdm::SampleLengthOffset;
    if (lengthAt + 4 > available) return extent;  // the caller finds it truncated
    if (!ReadShowFileAt(handle, position + lengthAt, length, 4)) return extent;
    sampleBytes += ReadLe32(length);
  }
  extent = std::max<uint64_t>(extent, uint64_t(ReadLe32(header + gdm::SampleDataOffset)) + sampleBytes);
  uint64_t pattern = ReadLe32(header + gdm::PatternsOffset);
  for (unsigned i = 0; i <= header[gdm::PatternCountOffset]; ++i) {
    uint8_t length[gdm::PatternLengthSize];
    const uint64_t lengthEnd = pattern + gdm::PatternLengthSize;
    if (lengthEnd > available) return std::max(extent, lengthEnd);
    if (!ReadShowFileAt(handle, position + pattern, length, gdm::PatternLengthSize))
      return std::max(extent, lengthEnd);
    if (ReadLe16(length) < gdm::PatternLengthSize) return 0;
    pattern += ReadLe16(length);
  }
  return std::max(extent, pattern);
}

std::string Number(uint64_t value) { return std::to_string(value); }

// "<part> (offset O, N bytes) runs past the module's end (S bytes)", or "".
std::string PastTheEnd(const std::string& part, uint64_t offset, uint64_t length, uint64_t size,
                       const char* verb = "runs") {
  if (offset + length <= size) return "";
  return part + " (offset " + Number(offset) + ", " + Number(length) + " bytes) " + verb +
         " past the module's end (" + Number(size) + " bytes)";
}

// The faults of the module's layout that the player would not report, or
// would report only as a refusal: the header fields it requires, the parts
// that the header's offsets and lengths place, and the order list.
std::string LayoutFault(const uint8_t* m, uint64_t size) {
  using namespace gdm;
  if (size < HeaderSize) return "is shorter than its header (" + Number(size) + " bytes)";
  if (std::memcmp(m + SignatureOffset, Signature, SignatureSize) != 0) return "has no GDM signature";
  if (std::memcmp(m + FormIdOffset, FormId, FormIdSize) != 0) return "has no GMFS form identifier";
  const std::string damaged = "is damaged: ";
  if (std::memcmp(m + EndOfTextOffset, "\x0D\x0A\x1A", 3) != 0)
    return damaged + "its end-of-text marks (bytes 68 to 70) are not 0D 0A 1A";
  if (m[FormatVersionOffset] != 1 || m[FormatVersionOffset + 1] != 0)
    return damaged + "its format version is " + Number(m[FormatVersionOffset]) + "." +
           Number(m[FormatVersionOffset + 1]) + ", not 1.0";
  const uint32_t format = ReadLe16(m + OriginalFormatOffset);
  if (format < 1 || format > 9) return damaged + "its original format is " + Number(format) + ", not 1 to 9";

  // The player takes the channels as the pan map's bytes before the first unused one.
  if (m[PanMapOffset] == ChannelUnused) return damaged + "its pan map uses no channel (byte 81 is 255)";

  const uint32_t orders = m[OrderCountOffset] + 1u, patterns = m[PatternCountOffset] + 1u;
  const uint32_t samples = m[SampleCountOffset] + 1u;
  const uint32_t orderList = ReadLe32(m + OrderListOffset), sampleHeaders = ReadLe32(m + SampleHeadersOffset);
  std::string fault = PastTheEnd("its order list", orderList, orders, size);
  if (fault.empty())
    fault = PastTheEnd("its sample headers", sampleHeaders, uint64_t(SampleHeaderSize) * samples, size, "run");
  if (!fault.empty()) return damaged + fault;
  for (uint32_t i = 0; i < orders; ++i) {
    const uint32_t pattern = m[orderList + i];
    if (pattern >= patterns || pattern >= 0xFE)
      return damaged + "order position " + Number(i) + " names pattern " + Number(pattern) +
             ", which it lacks (its patterns are 0 to " + Number(patterns - 1) + ")";
  }
  uint64_t at = ReadLe32(m + PatternsOffset);
  for (uint32_t p = 0; p < patterns; ++p) {
    const std::string part = "pattern " + Number(p);
    if (!(fault = PastTheEnd(part + "'s length", at, PatternLengthSize, size)).empty()) return damaged + fault;
    const uint32_t length = ReadLe16(m + at);
    if (length < PatternLengthSize) return damaged + part + " has the length " + Number(length);
    if (!(fault = PastTheEnd(part, at, length, size)).empty()) return damaged + fault;
    at += length;
  }
  uint64_t data = ReadLe32(m + SampleDataOffset);
  for (uint32_t i = 0; i < samples; ++i) {
    const uint32_t length = ReadLe32(m + sampleHeaders + uint64_t(SampleHeaderSize) * i + SampleLengthOffset);
    if (!(fault = PastTheEnd("the data of sample " + Number(i + 1), data, length, size)).empty())
      return damaged + fault;
    data += length;
  }
  struct Text {
    const char* part;
    uint32_t offset, lengthBytes;
  };
  for (const Text& text : {Text{"its song message", MessageOffset, 4},
                           Text{"its scroll script", ScrollScriptOffset, 2},
                           Text{"its text picture", TextPictureOffset, 2}}) {
    const uint32_t offset = ReadLe32(m + text.offset);
    const uint32_t length = text.lengthBytes == 4 ? ReadLe32(m + text.offset + 4) : ReadLe16(m + text.offset + 4);
    if (length != 0 && !(fault = PastTheEnd(text.part, offset, length, size)).empty()) return damaged + fault;
  }
  return "";
}

}  // namespace

std::string ModuleFault(int handle, uint64_t position, uint32_t size, int* orders) {
  std::vector<uint8_t> bytes(size);
  if (!ReadShowFileAt(handle, position, bytes.data(), size)) return "cannot be read";
  std::string fault = LayoutFault(bytes.data(), size);
  if (!fault.empty()) return fault;
  // The player reads the module as LoadSong gives it.
  uint8_t header[gdm::HeaderSize];
  std::unique_ptr<openmpt::module> module;
  if (ReadSong(handle, uint32_t(position), header, module) != SongLoaded) return "is refused by the player";
  if (orders) *orders = module->get_num_orders();
  return "";
}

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
