// pack_exe: builds the show's executable from the program image and the seven
// items of the resource block.
//   pack_exe IMAGE OUTPUT MODULE1 MODULE2 GUS SB1X SB2X SBPRO SB16
// Finds the resource base cell in IMAGE (its mark exactly once), writes the
// image size into it, appends the items back to back (each must have its exact
// size) and writes OUTPUT as an executable file.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "sound/resource_cell.h"
#include "sound/resources.h"

namespace {

struct Item {
  const char* name;
  uint32_t offset;
  uint32_t size;
};

const Item Items[] = {
    {"music module 1", Module1Offset, Module1Size},   {"music module 2", Module2Offset, Module2Size},
    {"GUS driver", GusDriverOffset, GusDriverSize},   {"SB 1.x driver", Sb1xDriverOffset, Sb1xDriverSize},
    {"SB 2.x driver", Sb2xDriverOffset, Sb2xDriverSize}, {"SB Pro driver", SbProDriverOffset, SbProDriverSize},
    {"SB16 driver", Sb16DriverOffset, Sb16DriverSize},
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "pack_exe: %s\n", message.c_str());
  std::exit(1);
}

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(std::string("cannot read ") + path);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) Fail(std::string("cannot read ") + path);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 10) {
    std::fprintf(stderr, "usage: pack_exe IMAGE OUTPUT MODULE1 MODULE2 GUS SB1X SB2X SBPRO SB16\n");
    return 2;
  }
  std::vector<uint8_t> file = ReadFile(argv[1]);
  if (file.size() > UINT32_MAX - ResourceBlockSize) Fail("the program image is too large");
  const uint32_t imageSize = uint32_t(file.size());

  const ResourceCellSearch cell = FindResourceCells(file.data(), file.size(), ResourceCellMark);
  if (cell.count != 1)
    Fail(std::string(argv[1]) + " holds the resource base mark " + std::to_string(cell.count) +
         " times (expected once)");
  WriteLe32(&file[cell.value], imageSize);

  for (int i = 0; i < 7; ++i) {
    std::vector<uint8_t> item = ReadFile(argv[3 + i]);
    if (item.size() != Items[i].size)
      Fail(std::string(Items[i].name) + " (" + argv[3 + i] + ") is " + std::to_string(item.size()) +
           " bytes, expected " + std::to_string(Items[i].size));
    if (file.size() != size_t(imageSize) + Items[i].offset) Fail("item offsets out of order");
    file.insert(file.end(), item.begin(), item.end());
  }
  if (file.size() != size_t(imageSize) + ResourceBlockSize) Fail("resource block of the wrong size");

  std::string temporary = std::string(argv[2]) + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    out.close();
    if (!out) Fail("cannot write " + temporary);
  }
  if (chmod(temporary.c_str(), 0755) != 0 || std::rename(temporary.c_str(), argv[2]) != 0)
    Fail(std::string("cannot write ") + argv[2]);
  return 0;
}
