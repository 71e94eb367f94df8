// The two generated modules read field by field at offsets of this file's own
// (not the writer's layout), as a reader outside the project sees them.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "sound/resources.h"
#include "tests/sound/sound_files.h"

using namespace soundtest;

namespace {

// A text field: the text, then zero bytes to the end of the field.
void ExpectZeroFilledText(const Bytes& b, size_t at, size_t width, const std::string& text, const char* what) {
  ASSERT_LE(text.size(), width);
  EXPECT_EQ(std::string(b.begin() + long(at), b.begin() + long(at + text.size())), text) << what;
  for (size_t i = text.size(); i < width; ++i) EXPECT_EQ(b[at + i], 0) << what << " byte " << i;
}

struct ModuleCase {
  const char* name;
  const char* file;
  uint32_t blockOffset;
  uint32_t size;
  const char* title;
  int channels;
  int masterVolume;
  std::vector<uint8_t> orders;
  int patterns;
  int samples;
};

const ModuleCase Modules[] = {
    {"module1", "module1.gdm", Module1Offset, 85169, "quox - opening", 6, 64, {3}, 4, 7},
    {"module2", "module2.gdm", Module2Offset, 31960, "quox - main", 9, 48,
     {0, 1, 2, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 14, 16, 15, 17}, 18, 18},
};

void PrintTo(const ModuleCase& c, std::ostream* os) { *os << c.name; }

class ModuleBytes : public testing::TestWithParam<ModuleCase> {
 protected:
  void SetUp() override {
    m_ = ReadBytes(GeneratedFile(GetParam().file));
    ASSERT_EQ(m_.size(), GetParam().size);
  }
  Bytes m_;
};

TEST_P(ModuleBytes, HeaderFields) {
  const ModuleCase& c = GetParam();
  const Bytes& m = m_;
  EXPECT_EQ(m[0], 'G');
  EXPECT_EQ(m[1], 'D');
  EXPECT_EQ(m[2], 'M');
  EXPECT_EQ(m[3], 0xFE);
  ExpectZeroFilledText(m, 4, 32, c.title, "title");
  ExpectZeroFilledText(m, 36, 32, "quox", "composer");
  EXPECT_EQ(m[68], 0x0D);
  EXPECT_EQ(m[69], 0x0A);
  EXPECT_EQ(m[70], 0x1A);
  EXPECT_EQ(std::string(m.begin() + 71, m.begin() + 75), "GMFS");
  EXPECT_EQ(m[75], 1) << "format major version";
  EXPECT_EQ(m[76], 0) << "format minor version";
  EXPECT_EQ(ReadLe16(m, 77), 0u) << "tracker id";
  for (int ch = 0; ch < 32; ++ch) {
    if (ch < c.channels) EXPECT_LE(m[81 + ch], 15) << "pan of channel " << ch + 1;
    else EXPECT_EQ(m[81 + ch], 255) << "pan of channel " << ch + 1;
  }
  EXPECT_EQ(m[113], c.masterVolume);
  EXPECT_EQ(m[114], 6) << "speed";
  EXPECT_EQ(m[115], 125) << "tempo";
  EXPECT_EQ(ReadLe16(m, 116), 3u) << "original format (S3M)";
  EXPECT_EQ(m[122], c.orders.size() - 1);
  EXPECT_EQ(m[127], c.patterns - 1);
  EXPECT_EQ(m[136], c.samples - 1);
  for (size_t at : {137, 141, 145, 151}) EXPECT_EQ(ReadLe32(m, at), 0u) << "byte " << at;
  for (size_t at : {149, 155}) EXPECT_EQ(ReadLe16(m, at), 0u) << "byte " << at;
}

// Order list, sample headers, patterns and sample data follow the header in
// this order, each where the one before ends; the bytes after the sample data
// are zero.
TEST_P(ModuleBytes, PartsFollowInOrderBackToBack) {
  const ModuleCase& c = GetParam();
  const Bytes& m = m_;
  const uint32_t orders = ReadLe32(m, 118), headers = ReadLe32(m, 128);
  const uint32_t patterns = ReadLe32(m, 123), data = ReadLe32(m, 132);
  EXPECT_EQ(orders, 157u);
  EXPECT_EQ(headers, orders + c.orders.size());
  EXPECT_EQ(patterns, headers + 62u * uint32_t(c.samples));
  uint32_t end = patterns;
  for (int p = 0; p < c.patterns; ++p) end += ReadLe16(m, end);
  EXPECT_EQ(data, end);
  uint32_t dataEnd = data;
  for (int s = 0; s < c.samples; ++s) dataEnd += ReadLe32(m, headers + 62 * size_t(s) + 45);
  ASSERT_LE(dataEnd, m.size());
  for (size_t i = dataEnd; i < m.size(); ++i) ASSERT_EQ(m[i], 0) << "padding byte " << i;
  const Bytes list(m.begin() + orders, m.begin() + orders + long(c.orders.size()));
  EXPECT_EQ(list, c.orders);
  for (uint8_t pattern : list) {
    EXPECT_LT(pattern, 0xFE) << "end or skip mark in the order list";
    EXPECT_LT(pattern, c.patterns);
  }
}

// Every pattern: its length exact, 64 row ends, events that name a used
// channel at most once a row, notes with a semitone 1-12 and bit 7 clear,
// instruments among the samples, effects in slots 0 then 1 with at most one
// effect other than a set volume.
TEST_P(ModuleBytes, PatternsPackSixtyFourWellFormedRows) {
  const ModuleCase& c = GetParam();
  const Bytes& m = m_;
  size_t at = ReadLe32(m, 123);
  std::set<int> channelsUsed;
  for (int p = 0; p < c.patterns; ++p) {
    const size_t start = at, end = start + ReadLe16(m, start);
    ASSERT_GT(end, start + 2) << "pattern " << p;
    ASSERT_LE(end, ReadLe32(m, 132)) << "pattern " << p;
    at = start + 2;
    int row = 0;
    std::set<int> named;
    while (at < end) {
      const uint8_t event = m[at++];
      if (event == 0) {
        ++row;
        named.clear();
        continue;
      }
      const std::string where = "pattern " + std::to_string(p) + " row " + std::to_string(row);
      ASSERT_LT(row, 64) << where << ": bytes after the 64th row end";
      const int channel = event & 0x1F;
      EXPECT_EQ(event & 0x80, 0) << where;
      EXPECT_NE(event & 0x60, 0) << where << ": event with neither note nor effect";
      EXPECT_LT(channel, c.channels) << where;
      EXPECT_TRUE(named.insert(channel).second) << where << ": channel " << channel + 1 << " twice";
      channelsUsed.insert(channel);
      if (event & 0x20) {
        ASSERT_LE(at + 2, end) << where;
        const uint8_t note = m[at], instrument = m[at + 1];
        at += 2;
        EXPECT_GE(note & 0x0F, 1) << where;
        EXPECT_LE(note & 0x0F, 12) << where;
        EXPECT_EQ(note & 0x80, 0) << where;
        EXPECT_GE(instrument, 1) << where;
        EXPECT_LE(instrument, c.samples) << where;
      }
      if (event & 0x40) {
        int slot = 0, others = 0;
        for (bool more = true; more; ++slot) {
          ASSERT_LE(at + 2, end) << where;
          const uint8_t effect = m[at];
          at += 2;
          more = effect & 0x20;
          EXPECT_EQ(effect >> 6, slot) << where << ": effect slot";
          EXPECT_NE(effect & 0x1F, 0) << where;
          if ((effect & 0x1F) != 0x0C) ++others;
        }
        EXPECT_LE(slot, 2) << where;
        EXPECT_LE(others, 1) << where;
      }
    }
    EXPECT_EQ(at, end) << "pattern " << p << ": an event runs past its length";
    EXPECT_EQ(row, 64) << "pattern " << p << ": row ends";
  }
  EXPECT_EQ(int(channelsUsed.size()), c.channels) << "channels the patterns use";
  EXPECT_EQ(*channelsUsed.rbegin(), c.channels - 1);
}

// Every pattern is played by some order position.
TEST_P(ModuleBytes, OrderListPlaysThePatterns) {
  const ModuleCase& c = GetParam();
  const std::set<uint8_t> played(c.orders.begin(), c.orders.end());
  if (c.orders.size() == 1) {
    // Song 1: its single position plays pattern 3; the others stay valid.
    EXPECT_EQ(c.orders[0], 3);
  } else {
    EXPECT_EQ(int(played.size()), c.patterns);
  }
}

// Sample headers: names and file names zero-filled, the unused byte 0,
// 8-bit, flag 0x04 always, loops inside the sample, a C4 rate of a real card.
TEST_P(ModuleBytes, SampleHeaderFields) {
  const ModuleCase& c = GetParam();
  const Bytes& m = m_;
  const size_t headers = ReadLe32(m, 128);
  for (int s = 0; s < c.samples; ++s) {
    const size_t h = headers + 62 * size_t(s);
    const std::string where = "sample " + std::to_string(s + 1);
    size_t nameEnd = 0;
    while (nameEnd < 32 && m[h + nameEnd] != 0) ++nameEnd;
    EXPECT_GT(nameEnd, 0u) << where << ": no name";
    for (size_t i = nameEnd; i < 32; ++i) EXPECT_EQ(m[h + i], 0) << where << " name byte " << i;
    for (size_t i = 32; i < 45; ++i) EXPECT_EQ(m[h + i], 0) << where << " file name byte " << i - 32;
    const uint32_t length = ReadLe32(m, h + 45), loopStart = ReadLe32(m, h + 49), loopEnd = ReadLe32(m, h + 53);
    const uint8_t flags = m[h + 57];
    EXPECT_GT(length, 0u) << where;
    EXPECT_EQ(flags & ~0x05, 0) << where << ": flags other than loop and default volume";
    EXPECT_NE(flags & 0x04, 0) << where << ": default volume not flagged";
    if (flags & 0x01) {
      EXPECT_LT(loopStart, loopEnd) << where;
      EXPECT_LE(loopEnd, length) << where;
    } else {
      EXPECT_EQ(loopStart, 0u) << where;
      EXPECT_EQ(loopEnd, 0u) << where;
    }
    EXPECT_GE(ReadLe16(m, h + 58), 4000u) << where << ": C4 rate";
    EXPECT_LE(ReadLe16(m, h + 58), 48000u) << where << ": C4 rate";
    EXPECT_LE(m[h + 60], 64) << where << ": volume";
    EXPECT_LE(m[h + 61], 15) << where << ": pan";
  }
}

// The copy in QUOX.EXE is the generated file, at its place after the image.
TEST_P(ModuleBytes, ExecutableHoldsTheModuleAtItsOffset) {
  const ModuleCase& c = GetParam();
  const Bytes exe = ReadBytes(ShowExecutable());
  const uint32_t base = ReadResourceBaseOf(ShowExecutable().c_str());
  ASSERT_GT(base, 0u);
  ASSERT_GE(exe.size(), size_t(base) + c.blockOffset + c.size);
  EXPECT_EQ(Bytes(exe.begin() + base + c.blockOffset, exe.begin() + base + c.blockOffset + c.size), m_);
}

INSTANTIATE_TEST_SUITE_P(Generated, ModuleBytes, testing::ValuesIn(Modules),
                         [](const testing::TestParamInfo<ModuleCase>& param) { return std::string(param.param.name); });

}  // namespace
