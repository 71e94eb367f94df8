// A copy of QUOX.EXE cut short at many points, or with bytes of its block
// damaged at random, given to the block check and the loaders of the headless
// engine: every call ends with a status, never a crash, and a song that loads
// plays with positions in range.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "sound/driver_layout.h"
#include "sound/engine.h"
#include "sound/resources.h"
#include "tests/sound/sound_files.h"
#include "tests/support/files.h"

using namespace soundtest;

namespace {

constexpr uint32_t DriverOffsets[] = {GusDriverOffset, Sb1xDriverOffset, Sb2xDriverOffset, SbProDriverOffset,
                                      Sb16DriverOffset};
constexpr uint32_t ModuleOffsets[] = {Module1Offset, Module2Offset};
constexpr int64_t PlayNanos = 150'000'000;

struct Outcome {
  std::string check;
  int16_t driver[5];
  int16_t song[2];
};

class DamagedExecutable : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineForTesting();
    StartHeadlessPlatform(HeadlessOptions{});
    exe_ = ReadBytes(ShowExecutable());
    base_ = ReadResourceBaseOf(ShowExecutable().c_str());
    ASSERT_GT(base_, 0u);
    ASSERT_EQ(exe_.size(), size_t(base_) + ResourceBlockSize);
    path_ = dir_.File("QUOX.EXE");
    WriteBytes(path_, exe_);
    savedBase_ = ResourceBase;
    ResourceBase = base_;
    for (int i = 0; i < 2; ++i) {
      // Where each module's parts end: the loader needs the file up to there.
      const size_t at = base_ + ModuleOffsets[i];
      const Bytes module(exe_.begin() + long(at), exe_.begin() + long(at + 157));
      const uint32_t headers = ReadLe32(module, 128), samples = module[136] + 1u;
      uint32_t end = ReadLe32(module, 132);
      for (uint32_t s = 0; s < samples; ++s) end += ReadLe32(exe_, at + headers + 62 * s + 45);
      moduleExtent_[i] = end;
      structureEnd_[i] = ReadLe32(module, 132);  // header to patterns: what the player parses
    }
  }
  void TearDown() override {
    ResetEngineForTesting();
    ResourceBase = savedBase_;
  }

  // Runs the check and every load on the file as it stands now; plays each
  // song that loads for a moment on the last driver that loaded.
  Outcome LoadEverything() {
    Outcome outcome{};
    const int handle = OpenForReading(path_);
    EXPECT_GE(handle, 0);
    outcome.check = CheckResourceBlock(handle);
    EXPECT_EQ(outcome.check.find('\n'), std::string::npos);
    int ready = -1;
    for (int d = 0; d < 5; ++d) {
      int16_t port = -1, irq = 255, dma = 255;
      outcome.driver[d] = LoadDriver(path_.c_str(), base_ + DriverOffsets[d], 45, 4096, port, irq, dma);
      if (outcome.driver[d] == DriverReady) {
        ready = d;
        const OutputForm form = LoadedOutputForm();
        EXPECT_TRUE(form.bits == 8 || form.bits == 16);
        EXPECT_TRUE(form.channels == 1 || form.channels == 2);
        EXPECT_GE(form.rate, 8000);
        EXPECT_LE(form.rate, 45000);
      }
    }
    if (ready >= 0 && outcome.driver[4] != DriverReady) {
      int16_t port = -1, irq = 255, dma = 255;
      LoadDriver(path_.c_str(), base_ + DriverOffsets[ready], 45, 4096, port, irq, dma);
    }
    for (int s = 0; s < 2; ++s) {
      uint8_t header[157];
      int16_t flag = 0;
      LoadSong(handle, base_ + ModuleOffsets[s], flag, header);
      outcome.song[s] = flag;
      EXPECT_TRUE(flag == SongLoaded || flag == SongReadFailed || flag == SongNotGdm || flag == SongDamaged)
          << flag;
      if (flag != SongLoaded) continue;
      uint8_t onFile[157];
      EXPECT_TRUE(ReadShowFileAt(handle, base_ + ModuleOffsets[s], onFile, 157));
      EXPECT_TRUE(std::equal(header, header + 157, onFile));
      OpenMixer(9, 0);
      PlaySong();
      Charge(PlayNanos);
      EXPECT_LT(SongRow(), 64);
      EXPECT_GE(SongRow(), 0);
      EXPECT_GE(SongOrder(255), 0);
      HaltSong();
      CloseMixer();
      DiscardSong();
    }
    FreeDriver();
    FreeDriver();
    close(handle);
    return outcome;
  }

  ScratchFolder dir_;
  Bytes exe_;
  uint32_t base_ = 0, savedBase_ = 0;
  std::string path_;
  uint32_t moduleExtent_[2] = {}, structureEnd_[2] = {};
};

// Cut at the items' edges, around their fields, and every 997 bytes: the
// check always names the fault; a driver loads while its fields are there; a
// song loads while all of its parts are.
TEST_F(DamagedExecutable, CutShortAtManyPoints) {
  std::set<uint32_t> cuts = {0, 1, base_ / 2, base_ - 1};
  for (uint32_t at = 0; at < ResourceBlockSize; at += 997) cuts.insert(base_ + at);
  for (uint32_t edge : {Module1Offset, Module2Offset, GusDriverOffset, Sb1xDriverOffset, Sb2xDriverOffset,
                        SbProDriverOffset, Sb16DriverOffset, ResourceBlockSize})
    for (int delta : {-1, 0, 1, 4, 75, 156, 157, 167, 168, 169})
      if (int64_t(edge) + delta >= 0 && edge + delta < ResourceBlockSize) cuts.insert(base_ + edge + delta);
  for (int s = 0; s < 2; ++s)
    for (int delta : {-1, 0}) cuts.insert(base_ + ModuleOffsets[s] + moduleExtent_[s] + delta);

  for (auto it = cuts.rbegin(); it != cuts.rend(); ++it) {
    const uint32_t length = *it;
    ASSERT_EQ(truncate(path_.c_str(), off_t(length)), 0);
    const Outcome outcome = LoadEverything();
    EXPECT_NE(outcome.check, "") << "cut at " << length;
    for (int d = 0; d < 5; ++d) {
      const bool fieldsThere = length >= base_ + DriverOffsets[d] + DriverFieldsSize;
      EXPECT_EQ(outcome.driver[d], fieldsThere ? DriverReady : DriverTruncated)
          << "driver " << d << ", cut at " << length;
    }
    for (int s = 0; s < 2; ++s) {
      const bool whole = length >= base_ + ModuleOffsets[s] + moduleExtent_[s];
      EXPECT_EQ(outcome.song[s], whole ? SongLoaded : SongReadFailed) << "module " << s + 1 << ", cut at " << length;
    }
    if (HasFatalFailure()) return;
  }
}

// Random bytes changed, most of them where the loaders look (the modules'
// headers, lists and patterns, the drivers' fields): the statuses follow from
// where the damage fell.
TEST_F(DamagedExecutable, RandomDamageInTheBlock) {
  std::mt19937 random(19970101);
  const int fd = open(path_.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int round = 0; round < 160; ++round) {
    const int count = std::uniform_int_distribution<int>(1, 6)(random);
    std::vector<uint32_t> spots;  // offsets in the block
    for (int k = 0; k < count; ++k) {
      const int where = std::uniform_int_distribution<int>(0, 3)(random);
      uint32_t spot;
      if (where == 0) {
        spot = std::uniform_int_distribution<uint32_t>(0, ResourceBlockSize - 1)(random);
      } else if (where == 1) {
        const int d = std::uniform_int_distribution<int>(0, 4)(random);
        spot = DriverOffsets[d] + std::uniform_int_distribution<uint32_t>(0, DriverFieldsSize - 1)(random);
      } else {
        const int s = std::uniform_int_distribution<int>(0, 1)(random);
        const uint32_t span = where == 2 ? 157 : structureEnd_[s];
        spot = ModuleOffsets[s] + std::uniform_int_distribution<uint32_t>(0, span - 1)(random);
      }
      spots.push_back(spot);
    }
    std::sort(spots.begin(), spots.end());
    spots.erase(std::unique(spots.begin(), spots.end()), spots.end());
    for (uint32_t spot : spots) {
      const uint8_t value = uint8_t(exe_[base_ + spot] ^ std::uniform_int_distribution<int>(1, 255)(random));
      ASSERT_EQ(pwrite(fd, &value, 1, off_t(base_ + spot)), 1);
    }
    auto hit = [&](uint32_t from, uint32_t to) {  // [from, to) in the block
      return std::any_of(spots.begin(), spots.end(), [&](uint32_t s) { return s >= from && s < to; });
    };

    const Outcome outcome = LoadEverything();
    std::string where = "round " + std::to_string(round) + ", bytes";
    for (uint32_t spot : spots) where += " " + std::to_string(spot);

    // The check finds whatever a load refuses, and passes a block whose
    // modules were not touched before their sample data.
    bool structureHit = false;
    for (int s = 0; s < 2; ++s) {
      const uint32_t m = ModuleOffsets[s];
      const bool signature = hit(m, m + 4) || hit(m + 71, m + 75);
      const bool structure = hit(m, m + structureEnd_[s]);
      structureHit |= structure;
      if (signature) {
        EXPECT_EQ(outcome.song[s], SongNotGdm) << where;
      } else if (!structure) {
        EXPECT_EQ(outcome.song[s], SongLoaded) << where;
      }
      if (outcome.song[s] != SongLoaded) {
        EXPECT_NE(outcome.check, "") << where << ", module " << s + 1;
      }
    }
    if (!structureHit) {
      EXPECT_EQ(outcome.check, "") << where;
    }
    for (int d = 0; d < 5; ++d) {
      const uint32_t at = DriverOffsets[d];
      const bool identity = hit(at + DriverIdentity1Offset, at + DriverIdentity1Offset + 14) ||
                            hit(at + DriverIdentity2Offset, at + DriverIdentity2Offset + 21);
      const bool read = hit(at + DriverFormOffset, at + DriverFormOffset + 16) ||
                        hit(at + DriverMemoryOffset, at + DriverMemoryOffset + 2);
      if (hit(at + DriverMemoryOffset, at + DriverMemoryOffset + 2)) {
        // A smaller memory field may stop the read before the texts.
        EXPECT_TRUE(outcome.driver[d] == DriverReady || outcome.driver[d] == DriverDamaged ||
                    outcome.driver[d] == DriverNotIdentified)
            << where << ", driver " << d << ": " << outcome.driver[d];
      } else if (identity) {
        EXPECT_EQ(outcome.driver[d], DriverNotIdentified) << where << ", driver " << d;
      } else if (read) {
        EXPECT_TRUE(outcome.driver[d] == DriverReady || outcome.driver[d] == DriverDamaged)
            << where << ", driver " << d << ": " << outcome.driver[d];
      } else {
        EXPECT_EQ(outcome.driver[d], DriverReady) << where << ", driver " << d;
      }
    }

    for (uint32_t spot : spots) ASSERT_EQ(pwrite(fd, &exe_[base_ + spot], 1, off_t(base_ + spot)), 1);
    if (HasFatalFailure()) break;
  }
  close(fd);
}

}  // namespace
