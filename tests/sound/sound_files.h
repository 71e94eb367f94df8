// Files for the sound tests: a tiny GDM module, show files built from the
// generated items, and file reading and writing.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "sound/gdm_layout.h"
#include "sound/resources.h"

namespace soundtest {

using Bytes = std::vector<uint8_t>;

inline std::string BinaryDir() { return QUOX_BINARY_DIR; }
inline std::string GeneratedFile(const std::string& name) { return BinaryDir() + "/generated/" + name; }
inline std::string ShowExecutable() { return BinaryDir() + "/QUOX.EXE"; }

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A GDM module of `orders` order positions (pattern i at position i), one
// channel, speed 6 and tempo 125 (a row lasts 0.12 s), with a looped square
// wave struck on row 0 of every pattern; zero bytes pad it to `size`.
inline Bytes TinyGdm(int orders, size_t size = 0) {
  using namespace gdm;
  Bytes m(HeaderSize, 0);
  std::memcpy(&m[SignatureOffset], Signature, SignatureSize);
  std::memcpy(&m[TitleOffset], "tiny", 4);
  std::memcpy(&m[EndOfTextOffset], "\x0D\x0A\x1A", 3);
  std::memcpy(&m[FormIdOffset], FormId, FormIdSize);
  m[FormatVersionOffset] = 1;
  for (uint32_t c = 0; c < PanMapSize; ++c) m[PanMapOffset + c] = c == 0 ? 8 : ChannelUnused;
  m[MasterVolumeOffset] = 64;
  m[SpeedOffset] = 6;
  m[TempoOffset] = 125;
  WriteLe16(m, OriginalFormatOffset, 3);
  WriteLe32(m, OrderListOffset, uint32_t(m.size()));
  m[OrderCountOffset] = uint8_t(orders - 1);
  for (int i = 0; i < orders; ++i) m.push_back(uint8_t(i));
  WriteLe32(m, PatternsOffset, uint32_t(m.size()));
  m[PatternCountOffset] = uint8_t(orders - 1);
  for (int p = 0; p < orders; ++p) {
    Bytes pattern = {0, 0, 0x20, 0x41, 1, 0};  // length, C-4 sample 1 on channel 1, row end
    pattern.insert(pattern.end(), 63, 0);
    WriteLe16(pattern, 0, uint32_t(pattern.size()));
    m.insert(m.end(), pattern.begin(), pattern.end());
  }
  WriteLe32(m, SampleHeadersOffset, uint32_t(m.size()));
  m[SampleCountOffset] = 0;
  Bytes sample(SampleHeaderSize, 0);
  std::memcpy(&sample[SampleNameOffset], "square", 6);
  WriteLe32(sample, SampleLengthOffset, 32);
  WriteLe32(sample, SampleLoopStartOffset, 0);
  WriteLe32(sample, SampleLoopEndOffset, 32);
  sample[SampleFlagsOffset] = 0x01 | 0x04;
  WriteLe16(sample, SampleRateOffset, 8363);
  sample[SampleVolumeOffset] = 64;
  m.insert(m.end(), sample.begin(), sample.end());
  WriteLe32(m, SampleDataOffset, uint32_t(m.size()));
  for (int i = 0; i < 32; ++i) m.push_back(i < 16 ? 0x30 : 0xD0);
  if (size > m.size()) m.resize(size, 0);
  return m;
}

// A scratch directory, removed with its files at the end, for the engine
// benchmark, which has no test to fail (the tests use ScratchFolder).
struct ScratchDir {
  std::string path;
  ScratchDir() {
    char name[] = "/tmp/quox-sound-XXXXXX";
    path = mkdtemp(name);
  }
  ~ScratchDir() {
    std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) {
    }
  }
  std::string File(const std::string& name) const { return path + "/" + name; }
};

// A show file of an image of `imageSize` bytes with the block of the two
// given modules and the five generated driver items.
inline Bytes BuildShowFile(uint32_t imageSize, const Bytes& module1, const Bytes& module2) {
  Bytes file(imageSize, 0x90);
  file.insert(file.end(), module1.begin(), module1.end());
  file.insert(file.end(), module2.begin(), module2.end());
  for (const char* name : {"gus.drv", "sb1x.drv", "sb2x.drv", "sbpro.drv", "sb16.drv"}) {
    Bytes item = ReadBytes(GeneratedFile(name));
    file.insert(file.end(), item.begin(), item.end());
  }
  return file;
}

inline int OpenForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

}  // namespace soundtest
