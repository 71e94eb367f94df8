/*
 * Finds and checks the data appended to the program's executable. ResourceBase, the image size, is
 * read from the program's own cell at start, and the block runs from that offset to the end of the
 * file. CheckResourceBlock compares the file's size with the sum of the two first, and only on a
 * match passes each module's range to engine_detail::ModuleFault. On a mismatch, SizeFault
 * searches the file for another build's cell, so that the message can tell a foreign build from a
 * file of the wrong length. Faults travel as one-line strings, empty for none.
 */
#include "sound/resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/little_endian.h"
#include "platform/platform.h"
#include "sound/engine_internal.h"
#include "sound/resource_cell.h"

bool ReadShowFileAt(int handle, uint64_t position, uint8_t* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    // pread may deliver less than asked, so the loop continues from what has arrived; 0 means the
    // file ended early. It takes an explicit offset and leaves the handle's own file position
    // alone.
    ssize_t got = pread(handle, buffer + done, size - done, off_t(position + done));
    if (got <= 0) return false;
    done += size_t(got);
  }
  return true;
}

// The program's own cell (sound/resource_cell.h). It lives in writable data and
// is read through a volatile pointer, so the compiler keeps the mark as it
// stands and never folds the value.
extern "C" {
volatile uint8_t QuoxResourceCell[ResourceCellSize] = {
    ResourceCellMark[0], ResourceCellMark[1], ResourceCellMark[2],  ResourceCellMark[3],
    ResourceCellMark[4], ResourceCellMark[5], ResourceCellMark[6],  ResourceCellMark[7],
    ResourceCellMark[8], ResourceCellMark[9], ResourceCellMark[10], ResourceCellMark[11],
    0,                   0,                   0,                    0};
}

namespace {

// The cell as the image holds it.
std::array<uint8_t, ResourceCellSize> OwnCell() {
  std::array<uint8_t, ResourceCellSize> cell;
  // Copied byte by byte, because memcpy does not accept a volatile object.
  for (size_t i = 0; i < cell.size(); ++i) cell[i] = QuoxResourceCell[i];
  return cell;
}

uint32_t ReadOwnCell() { return ReadLe32(OwnCell().data() + ResourceCellMarkSize); }

// The base that the cell of another program image holds: the cell found
// exactly once in `bytes`, else 0.
uint32_t FindResourceCell(const uint8_t* bytes, size_t size) {
  const ResourceCellSearch found = FindResourceCells(bytes, size, OwnCell().data());
  // With several cells, found.value is merely the last one's, so no single base can be named. A
  // lone cell still holding 0 gives the same answer as no cell.
  return found.count == 1 ? ReadLe32(bytes + found.value) : 0;
}

// The image another build wrote before its block (0 when the file holds no
// single cell, or is too large to search).
uint32_t OtherBuildBase(int handle, uint64_t fileSize) {
  // 256 MiB, which bounds the buffer allocated below.
  constexpr uint64_t SearchLimit = uint64_t(256) << 20;
  // Leaves out the bytes where the block would lie: of a 1,000,000-byte file the first 826,733 are
  // searched. A file no longer than the block is searched whole.
  const uint64_t image = fileSize > ResourceBlockSize ? fileSize - ResourceBlockSize : fileSize;
  if (image > SearchLimit) return 0;
  std::vector<uint8_t> bytes(image);
  if (!ReadShowFileAt(handle, 0, bytes.data(), bytes.size())) return 0;
  return FindResourceCell(bytes.data(), bytes.size());
}

// The file named as it was opened: QUOX.EXE here, or the program's own file.
std::string SizeFault(int handle, uint64_t fileSize) {
  const std::string name = ShowFileNameOf(handle, "QUOX.EXE");
  const uint64_t expected = uint64_t(ResourceBase) + ResourceBlockSize;
  const std::string wanted = "expected " + std::to_string(expected) + " bytes (image " +
                             std::to_string(ResourceBase) + " + resource block " +
                             std::to_string(ResourceBlockSize) + ")";
  const std::string why = " (its songs are appended to it; was it stripped or copied in part?)";
  if (fileSize == 0) return name + " is empty, " + wanted;
  const uint32_t other = OtherBuildBase(handle, fileSize);
  // An equal base means the same image size with a wrong total, which the byte counts of the last
  // message describe better.
  if (other != 0 && other != ResourceBase)
    return name + " here belongs to another build of the show (its image is " + std::to_string(other) +
           " bytes, this program's " + std::to_string(ResourceBase) + ")";
  return name + " is " + std::to_string(fileSize) + " bytes, " + wanted + why;
}

}  // namespace

uint32_t ResourceBase = ReadOwnCell();

void ResetResourceBase() { ResourceBase = ReadOwnCell(); }

std::string CheckResourceBlock(int handle) {
  struct stat status;
  if (fstat(handle, &status) != 0) return "QUOX.EXE cannot be examined: " + std::string(std::strerror(errno));
  if (ResourceBase == 0) return "the program image has no resource block (it was not packed)";
  // Widened to 64 bits so that the sum cannot wrap. The match must be exact: an image of 500,000
  // bytes needs a file of 673,267.
  if (uint64_t(status.st_size) != uint64_t(ResourceBase) + ResourceBlockSize)
    return SizeFault(handle, uint64_t(status.st_size));
  struct Module {
    const char* name;
    uint32_t offset, size;
    int orders;  // order positions the show plays through
  };
  for (const Module& module : {Module{"music module 1", Module1Offset, Module1Size, Module1Orders},
                               Module{"music module 2", Module2Offset, Module2Size, Module2Orders}}) {
    int orders = 0;
    const std::string fault =
        engine_detail::ModuleFault(handle, uint64_t(ResourceBase) + module.offset, module.size, &orders);
    // Tested before the order count, because ModuleFault fills in orders only when it finds no
    // fault.
    if (!fault.empty()) return std::string(module.name) + " " + fault;
    if (orders < module.orders)
      return std::string(module.name) + " has " + std::to_string(orders) + " order positions; the show plays " +
             std::to_string(module.orders);
  }
  return "";
}

std::string ShowFileOpenFault(const char* name) {
  const std::string file(name);
  struct stat info;
  if (stat(name, &info) == 0) {
    if (S_ISDIR(info.st_mode)) return file + " is a directory, not a file";
    if (S_ISFIFO(info.st_mode)) return file + " is a FIFO, not a file";
    if (!S_ISREG(info.st_mode)) return file + " is a device or socket, not a file";
    // A trial open, made to learn the reason from errno. O_NONBLOCK keeps it from waiting if the
    // name has become a FIFO since the stat.
    const int handle = open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) return file + " cannot be opened: " + std::strerror(errno);
    close(handle);
    return file + " cannot be opened";
  }
  // Kept now, since the lstat below may overwrite errno.
  const int error = errno;
  // stat follows links and lstat does not, so a name that only lstat finds is itself a link.
  if (lstat(name, &info) == 0) return file + " is a link to a file that is not there";
  if (error == ENOENT) return "there is no " + file + " here, and the program's own file cannot be opened";
  return file + " cannot be opened: " + std::strerror(error);
}

std::string ShowFileFault(const char* name) {
  const int handle = OpenShowFileByName(name);
  if (handle < 0) return ShowFileOpenFault(name);
  const std::string fault = CheckResourceBlock(handle);
  close(handle);
  return fault;
}

uint32_t ReadResourceBaseOf(const char* path) {
  int handle = open(path, O_RDONLY | O_CLOEXEC);
  if (handle < 0) return 0;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (;;) {
    ssize_t got = read(handle, chunk, sizeof chunk);
    // A read error gives 0 rather than a search of the part already read.
    if (got < 0) {
      close(handle);
      return 0;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  close(handle);

  // The whole file is searched here, appended block included, so a second mark anywhere in it also
  // gives 0.
  return FindResourceCell(bytes.data(), bytes.size());
}
