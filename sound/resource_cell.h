// The resource base cell: a 12-byte mark that the program image holds exactly
// once, followed by the image size (u32, little-endian). The packer
// (tools/pack_exe.cpp) finds the cell and writes the size in; the program
// reads its own cell and finds the cell of another build's file
// (sound/resources.cpp). Header only, so the packer needs no engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr size_t ResourceCellMarkSize = 12;
constexpr size_t ResourceCellSize = ResourceCellMarkSize + 4;

// The mark, spelt here only. The program's one copy is its own cell, filled
// from this when compiled; the program searches with the bytes of that cell,
// never with this array, which would put a second copy in its image.
inline constexpr uint8_t ResourceCellMark[ResourceCellMarkSize] = {0xD1, 'Q', 'U', 'O', 'X', 0x7F,
                                                                   'R',  'E', 'S', 'B', 0x00, 0xE5};

struct ResourceCellSearch {
  size_t count = 0;  // cells found: the mark with the 4 bytes of a value after it
  size_t value = 0;  // offset of the last one's value
};

// The cells in `size` bytes: where `mark` (ResourceCellMarkSize bytes) occurs.
inline ResourceCellSearch FindResourceCells(const uint8_t* bytes, size_t size, const uint8_t* mark) {
  ResourceCellSearch found;
  for (size_t i = 0; i + ResourceCellSize <= size; ++i) {
    if (bytes[i] == mark[0] && std::memcmp(&bytes[i], mark, ResourceCellMarkSize) == 0) {
      ++found.count;
      found.value = i + ResourceCellMarkSize;
    }
  }
  return found;
}
