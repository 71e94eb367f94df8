#include "sound/resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "sound/gdm_layout.h"

bool ReadShowFileAt(int handle, uint64_t position, uint8_t* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t got = pread(handle, buffer + done, size - done, off_t(position + done));
    if (got <= 0) return false;
    done += size_t(got);
  }
  return true;
}

// The cell the packer fills in: a 12-byte mark found exactly once in the
// program image, followed by the image size (u32, little-endian). It lives in
// writable data and is read through a volatile pointer, so the compiler keeps
// the mark as it stands and never folds the value. The mark is spelt here only;
// tools/pack_exe.cpp carries the same bytes.
extern "C" {
volatile uint8_t QuoxResourceCell[16] = {0xD1, 'Q', 'U', 'O', 'X', 0x7F, 'R', 'E', 'S', 'B', 0x00, 0xE5,
                                         0, 0, 0, 0};
}

namespace {

constexpr size_t CellMarkSize = 12;

uint32_t LittleEndian32(const volatile uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint32_t LittleEndian32(const uint8_t* bytes) {
  return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint32_t ReadOwnCell() { return LittleEndian32(QuoxResourceCell + CellMarkSize); }

std::string CheckModule(int handle, const char* name, uint32_t offset) {
  uint8_t header[gdm::FormIdOffset + gdm::FormIdSize];
  if (!ReadShowFileAt(handle, uint64_t(ResourceBase) + offset, header, sizeof header))
    return std::string(name) + " cannot be read";
  if (std::memcmp(header + gdm::SignatureOffset, gdm::Signature, gdm::SignatureSize) != 0)
    return std::string(name) + " has no GDM signature";
  if (std::memcmp(header + gdm::FormIdOffset, gdm::FormId, gdm::FormIdSize) != 0)
    return std::string(name) + " has no GMFS form identifier";
  return "";
}

}  // namespace

uint32_t ResourceBase = ReadOwnCell();

void ResetResourceBase() { ResourceBase = ReadOwnCell(); }

std::string CheckResourceBlock(int handle) {
  struct stat status;
  if (fstat(handle, &status) != 0) return "the show file cannot be examined";
  if (ResourceBase == 0) return "the program image has no resource block (it was not packed)";
  uint64_t expected = uint64_t(ResourceBase) + ResourceBlockSize;
  if (uint64_t(status.st_size) != expected)
    return "the show file is " + std::to_string(status.st_size) + " bytes, expected " +
           std::to_string(expected) + " (image " + std::to_string(ResourceBase) + " + resource block " +
           std::to_string(ResourceBlockSize) + ")";
  std::string fault = CheckModule(handle, "music module 1", Module1Offset);
  if (fault.empty()) fault = CheckModule(handle, "music module 2", Module2Offset);
  return fault;
}

uint32_t ReadResourceBaseOf(const char* path) {
  int handle = open(path, O_RDONLY | O_CLOEXEC);
  if (handle < 0) return 0;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (;;) {
    ssize_t got = read(handle, chunk, sizeof chunk);
    if (got < 0) {
      close(handle);
      return 0;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  close(handle);

  uint8_t mark[CellMarkSize];
  for (size_t i = 0; i < CellMarkSize; ++i) mark[i] = QuoxResourceCell[i];
  size_t found = 0, at = 0;
  for (size_t i = 0; i + CellMarkSize + 4 <= bytes.size(); ++i) {
    if (bytes[i] == mark[0] && std::memcmp(&bytes[i], mark, CellMarkSize) == 0) {
      ++found;
      at = i;
    }
  }
  if (found != 1) return 0;
  return LittleEndian32(&bytes[at + CellMarkSize]);
}
