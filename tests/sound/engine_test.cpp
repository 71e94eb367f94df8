// The music engine on the headless platform: positions in step with the
// virtual clock, the song switch, the card forms, the audio stream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/trace.h"
#include "sound/engine.h"
#include "sound/resources.h"
#include "tests/sound/sound_files.h"
#include "tests/support/files.h"

using namespace soundtest;

namespace {

constexpr int64_t Ms = 1'000'000;
// One pattern row lasts 120 ms of virtual time. Tests that advance to `k * RowNanos + RowNanos /
// 2` land 60 ms from either edge, so the small charges of the engine calls cannot carry them into
// the next row.
constexpr int64_t RowNanos = 120 * Ms;
constexpr uint32_t ImageSize = 4096;

// Fixture that gives each test a fresh engine, a virtual clock and a scratch show file. A test
// calls Load, then StartSong, then moves time with AdvanceTo and compares positions. ResourceBase
// is a global shared with the engine, so it is saved here and put back afterwards.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngineForTesting();
    StartHeadlessPlatform(HeadlessOptions{});
    savedBase_ = ResourceBase;
    // The block starts right after the ImageSize bytes that BuildShowFile puts in front of it, so
    // every offset in the block is added to this base.
    ResourceBase = ImageSize;
    showPath_ = dir_.File("QUOX.EXE");
    // The two modules have different lengths, two and three order positions, so their wraps tell
    // them apart: at row 128 song 1 is back at order 0 while song 2 is at order 2.
    WriteBytes(showPath_, BuildShowFile(ImageSize, TinyGdm(2, Module1Size), TinyGdm(3, Module2Size)));
    handle_ = OpenForReading(showPath_);
    ASSERT_GE(handle_, 0);
  }

  void TearDown() override {
    ResetEngineForTesting();
    // Both sinks may hold lambdas that refer to locals of the finished test, so they must be
    // cleared before another test can trigger them.
    SetAudioSink(nullptr);
    TraceSink = nullptr;
    close(handle_);
    ResourceBase = savedBase_;
  }

  // Passes -1, 255 and 255 to ask for the card's own port, IRQ and DMA. The values filled in are
  // dropped here; a test that needs them calls LoadDriver itself.
  int16_t Load(uint32_t driverOffset, int16_t khz = 45) {
    int16_t port = -1, irq = 255, dma = 255;
    return LoadDriver(showPath_.c_str(), ResourceBase + driverOffset, khz, 4096, port, irq, dma);
  }

  // LoadSong, OpenMixer and PlaySong of the module at `offset` in the block.
  void StartSong(uint32_t offset) {
    int16_t flag = 0;
    LoadSong(handle_, ResourceBase + offset, flag, header_);
    ASSERT_EQ(flag, SongLoaded);
    OpenMixer(1, 0);
    PlaySong();
  }

  // Takes the old song down in the reverse order of StartSong, then brings up the other one. The
  // driver stays loaded throughout.
  void SwitchTo(uint32_t offset) {
    HaltSong();
    CloseMixer();
    DiscardSong();
    StartSong(offset);
  }

  // The target is an absolute virtual time, not a duration. It may not lie in the past, because
  // the clock is only charged forward.
  static void AdvanceTo(int64_t nanos) {
    ASSERT_GE(nanos, VirtualNanos);
    Charge(nanos - VirtualNanos);
  }

  ScratchFolder dir_;
  std::string showPath_;
  int handle_ = -1;
  uint32_t savedBase_ = 0;
  uint8_t header_[157] = {};
};

TEST_F(EngineTest, RowsAdvanceEvery120MsAndWrapToOrderZero) {
  ASSERT_EQ(Load(Sb16DriverOffset), DriverReady);
  StartSong(Module1Offset);  // two order positions: 128 rows, then order 0 again
  const int64_t start = VirtualNanos;
  // 300 rows cover more than two passes of the 128-row song. For example k = 65 is checked at 7860
  // ms, in order 1, row 1, and k = 128 is order 0, row 0 again.
  for (int k = 0; k < 300; ++k) {
    AdvanceTo(start + k * RowNanos + RowNanos / 2);
    ASSERT_EQ(SongRow(), k % 64) << "row " << k;
    ASSERT_EQ(SongOrder(255), (k / 64) % 2) << "row " << k;
  }
}

TEST_F(EngineTest, RowChangesWithinAMillisecondOfItsTime) {
  ASSERT_EQ(Load(Sb1xDriverOffset), DriverReady);
  StartSong(Module2Offset);
  const int64_t start = VirtualNanos;
  // The values sit at a row change, at the pattern edge and at the wrap of the three positions.
  // For k = 64 the row must be 63 at 7678 ms and 0 at 7682 ms; k = 192 gives order 192 / 64 % 3 =
  // 0.
  for (int k : {1, 10, 63, 64, 65, 191, 192}) {
    AdvanceTo(start + k * RowNanos - 2 * Ms);
    EXPECT_EQ(SongRow(), (k - 1) % 64) << "just before row " << k;
    AdvanceTo(start + k * RowNanos + 2 * Ms);
    EXPECT_EQ(SongRow(), k % 64) << "just after row " << k;
    EXPECT_EQ(SongOrder(255), (k / 64) % 3);
  }
}

TEST_F(EngineTest, SongSwitchStartsSong2AtOrderZeroRowZero) {
  ASSERT_EQ(Load(GusDriverOffset), DriverReady);
  StartSong(Module1Offset);
  AdvanceTo(VirtualNanos + 100 * RowNanos + 30 * Ms);  // order 1, row 36
  EXPECT_EQ(PeekSongPosition().song, 1);
  EXPECT_EQ(PeekSongPosition().order, 1);
  SwitchTo(Module2Offset);
  const int64_t start = VirtualNanos;
  SongPosition position = PeekSongPosition();
  EXPECT_EQ(position.song, 2);
  EXPECT_EQ(position.order, 0);
  EXPECT_EQ(position.row, 0);
  EXPECT_EQ(SongRow(), 0);
  EXPECT_EQ(SongOrder(255), 0);
  AdvanceTo(start + 16 * RowNanos + RowNanos / 2);
  EXPECT_EQ(SongRow(), 16);
  // The switch must also have refilled header_ with the first 157 bytes of module 2 as they stand
  // in the file.
  EXPECT_EQ(std::memcmp(header_, ReadBytes(showPath_).data() + ImageSize + Module2Offset, 157), 0);
}

TEST_F(EngineTest, HaltedSongKeepsItsPosition) {
  ASSERT_EQ(Load(Sb16DriverOffset), DriverReady);
  StartSong(Module1Offset);
  AdvanceTo(VirtualNanos + 5 * RowNanos + RowNanos / 2);
  HaltSong();
  // A song still running would be at row 25 by now.
  AdvanceTo(VirtualNanos + 20 * RowNanos);
  EXPECT_EQ(SongRow(), 5);
  // Nothing plays: the last position heard stands.
  EXPECT_EQ(PeekSongPosition().song, 1);
  EXPECT_EQ(PeekSongPosition().row, 5);
}

TEST_F(EngineTest, SongOrderOtherThan255MovesTheSong) {
  ASSERT_EQ(Load(Sb16DriverOffset), DriverReady);
  StartSong(Module2Offset);
  AdvanceTo(VirtualNanos + 3 * RowNanos + RowNanos / 2);
  // Any value that names an existing position jumps to its row 0 and returns the new order; 255
  // only asks.
  EXPECT_EQ(SongOrder(2), 2);
  EXPECT_EQ(SongRow(), 0);
  // The row time counts from the jump, not from the middle of row 3 where it was made, so one and
  // a half rows later is the middle of row 1.
  AdvanceTo(VirtualNanos + RowNanos + RowNanos / 2);
  EXPECT_EQ(SongRow(), 1);
  EXPECT_EQ(SongOrder(255), 2);
  EXPECT_EQ(SongOrder(7), 2);  // no such position: only asks
}

TEST_F(EngineTest, FreeDriverStopsEverythingAndASecondCallDoesNothing) {
  ASSERT_EQ(Load(SbProDriverOffset), DriverReady);
  StartSong(Module1Offset);
  AdvanceTo(VirtualNanos + 10 * RowNanos);
  // Called with the song still playing and the mixer open: the driver must stop both itself. The
  // last position stays readable, while the output rate drops to 0.
  FreeDriver();
  EXPECT_EQ(PeekSongPosition().row, 10);
  EXPECT_EQ(LoadedOutputForm().rate, 0);
  AdvanceTo(VirtualNanos + 10 * RowNanos);
  FreeDriver();
  EXPECT_EQ(PeekSongPosition().row, 10);
  // The engine can be set up again afterwards.
  ASSERT_EQ(Load(Sb16DriverOffset), DriverReady);
  StartSong(Module2Offset);
  EXPECT_EQ(PeekSongPosition().song, 2);
}

TEST_F(EngineTest, PlayIsTracedWithTheSongsPlaceInTheBlock) {
  std::vector<int> played;
  TraceSink = [&](const TraceEvent& e) {
    if (e.event == "play") played.push_back(e.value);
  };
  ASSERT_EQ(Load(Sb16DriverOffset), DriverReady);
  StartSong(Module1Offset);
  SwitchTo(Module2Offset);
  // A module elsewhere in a file is neither song.
  std::string other = dir_.File("other.bin");
  // The 100 leading bytes put this module at an offset that matches neither song's place in the
  // block, so its play event must carry 0.
  Bytes bytes(100, 0);
  Bytes module = TinyGdm(1);
  bytes.insert(bytes.end(), module.begin(), module.end());
  WriteBytes(other, bytes);
  int handle = OpenForReading(other);
  // The mixer is left open on purpose of the sequence: PlaySong below runs without another
  // OpenMixer.
  HaltSong();
  DiscardSong();
  int16_t flag = 0;
  LoadSong(handle, 100, flag, header_);
  EXPECT_EQ(flag, SongLoaded);
  PlaySong();
  close(handle);
  EXPECT_EQ(played, (std::vector<int>{1, 2, 0}));
}

TEST_F(EngineTest, EachOperationChargesItsCost) {
  ASSERT_EQ(Load(Sb16DriverOffset), DriverReady);
  int16_t flag = 0;
  // The calls form one valid session and must keep this order, since each relies on the state left
  // by those before it, such as a loaded song before PlaySong.
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"LoadSong", [&] { LoadSong(handle_, ResourceBase + Module1Offset, flag, header_); }},
      {"OpenMixer", [] { OpenMixer(6, 0); }},
      {"PlaySong", [] { PlaySong(); }},
      {"SongRow", [] { SongRow(); }},
      {"SongOrder", [] { SongOrder(255); }},
      {"ExpandedMemoryPresent", [] { EXPECT_EQ(ExpandedMemoryPresent(), 0); }},
      {"HaltSong", [] { HaltSong(); }},
      {"CloseMixer", [] { CloseMixer(); }},
      {"DiscardSong", [] { DiscardSong(); }},
      {"FreeDriver", [] { FreeDriver(); }},
  };
  for (const auto& [name, call] : calls) {
    const bool query = std::string(name) == "SongRow" || std::string(name) == "SongOrder";
    const int64_t before = VirtualNanos;
    call();
    EXPECT_EQ(VirtualNanos - before, query ? Cost.songQuery : Cost.songControl) << name;
  }
  // Peeking must cost no virtual time, so that tests can look at the position without disturbing
  // it.
  const int64_t before = VirtualNanos;
  PeekSongPosition();
  EXPECT_EQ(VirtualNanos, before);
}

struct CardCase {
  uint32_t offset;
  int16_t khz;
  OutputForm form;
  int16_t port, irq, dma;
};

// The requested kHz is limited by the card and by a floor: 45 gives 44100 or 22050 depending on
// the driver, 11 gives 11000, and 1 is raised to 8000.
TEST_F(EngineTest, DriverGivesTheCardsOutputForm) {
  const CardCase cases[] = {
      {GusDriverOffset, 45, {16, 2, 44100}, 0x240, 11, 1},
      {Sb1xDriverOffset, 45, {8, 1, 22050}, 0x220, 7, 1},
      {Sb2xDriverOffset, 45, {8, 1, 44100}, 0x220, 5, 1},
      {SbProDriverOffset, 45, {8, 2, 22050}, 0x220, 5, 1},
      {Sb16DriverOffset, 45, {16, 2, 44100}, 0x220, 5, 5},
      {Sb16DriverOffset, 11, {16, 2, 11000}, 0x220, 5, 5},
      {Sb1xDriverOffset, 1, {8, 1, 8000}, 0x220, 7, 1},
  };
  for (const CardCase& c : cases) {
    int16_t port = -1, irq = 255, dma = 255;
    ASSERT_EQ(LoadDriver(showPath_.c_str(), ResourceBase + c.offset, c.khz, 4096, port, irq, dma), DriverReady);
    OutputForm form = LoadedOutputForm();
    EXPECT_EQ(form.bits, c.form.bits) << c.offset;
    EXPECT_EQ(form.channels, c.form.channels) << c.offset;
    EXPECT_EQ(form.rate, c.form.rate) << c.offset << " at " << c.khz << " kHz";
    // OpenMixer returns the rate in use, which must agree with the loaded form.
    EXPECT_EQ(OpenMixer(6, 0), c.form.rate);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(irq, c.irq);
    EXPECT_EQ(dma, c.dma);
    FreeDriver();
  }
  // Settings given by the caller are kept.
  int16_t port = 0x260, irq = 3, dma = 0;
  ASSERT_EQ(LoadDriver(showPath_.c_str(), ResourceBase + Sb16DriverOffset, 45, 4096, port, irq, dma), DriverReady);
  EXPECT_EQ(port, 0x260);
  EXPECT_EQ(irq, 3);
  EXPECT_EQ(dma, 0);
}

// The stream of the sink, with the virtual times of the steps.
struct Stream {
  std::vector<int16_t> samples;
  size_t Frames() const { return samples.size() / SinkChannels; }
  // Takes frames, [from, to), and checks every channel of them. A range beyond the end of the
  // stream counts as silent, so the length has to be checked separately.
  bool SilentBetween(size_t from, size_t to) const {
    for (size_t i = from * SinkChannels; i < to * SinkChannels && i < samples.size(); ++i)
      if (samples[i] != 0) return false;
    return true;
  }
};

// Frames due by a virtual time, rounded down. The multiplication comes first because SinkRate /
// 1'000'000'000 would be 0 in integers.
size_t FrameAt(int64_t nanos) { return size_t(nanos * SinkRate / 1'000'000'000); }

TEST_F(EngineTest, StreamRunsFromVirtualTimeZeroWithTheCardsForm) {
  struct FormCase {
    uint32_t offset;
    bool eightBit, mono;
  };
  for (const FormCase c : {FormCase{Sb1xDriverOffset, true, true}, FormCase{SbProDriverOffset, true, false},
                           FormCase{Sb16DriverOffset, false, false}}) {
    ResetEngineForTesting();
    // Each case needs the clock back at zero, since the times below are absolute and the previous
    // case ended past 2500 ms.
    StartHeadlessPlatform(HeadlessOptions{});
    Stream stream;
    SetAudioSink([&](const int16_t* s, size_t frames) {
      stream.samples.insert(stream.samples.end(), s, s + frames * SinkChannels);
    });
    AdvanceTo(500 * Ms);  // no driver yet
    ASSERT_EQ(Load(c.offset), DriverReady);
    AdvanceTo(700 * Ms);
    StartSong(Module1Offset);
    const int64_t played = VirtualNanos;
    AdvanceTo(2000 * Ms);
    HaltSong();
    const int64_t halted = VirtualNanos;
    AdvanceTo(2500 * Ms);
    FlushAudio();
    SetAudioSink(nullptr);

    // The length counts all virtual time, including the 500 ms before a driver was loaded; those
    // frames are delivered as silence.
    EXPECT_EQ(stream.Frames(), FrameAt(VirtualNanos));
    // The 50 frames left out around the start and the halt allow for the exact frame where sound
    // begins or ends.
    EXPECT_TRUE(stream.SilentBetween(0, FrameAt(played) - 50));
    EXPECT_FALSE(stream.SilentBetween(FrameAt(played) + 50, FrameAt(halted) - 50));
    EXPECT_TRUE(stream.SilentBetween(FrameAt(halted) + 50, stream.Frames()));
    bool lowBytes = false, sidesDiffer = false;
    for (size_t i = 0; i < stream.samples.size(); i += 2) {
      // 8-bit output fills only the high byte of a 16-bit sample, so one nonzero low byte proves a
      // 16-bit form. The loop steps over left and right pairs.
      lowBytes |= (stream.samples[i] & 0xFF) != 0 || (stream.samples[i + 1] & 0xFF) != 0;
      sidesDiffer |= stream.samples[i] != stream.samples[i + 1];
    }
    EXPECT_EQ(lowBytes, !c.eightBit) << c.offset;
    if (c.mono) {
      EXPECT_FALSE(sidesDiffer) << c.offset;
    }
  }
}

TEST_F(EngineTest, StreamAndPositionsDoNotDependOnHowOftenTheShowAsks) {
  // Plays the same two seconds twice, once polling SongRow all the time and once jumping straight
  // to each 50 ms mark. Both the rows and the samples must come out the same.
  auto run = [&](bool busy) {
    ResetEngineForTesting();
    StartHeadlessPlatform(HeadlessOptions{});
    Stream stream;
    SetAudioSink([&](const int16_t* s, size_t frames) {
      stream.samples.insert(stream.samples.end(), s, s + frames * SinkChannels);
    });
    EXPECT_EQ(Load(Sb2xDriverOffset), DriverReady);
    StartSong(Module2Offset);
    std::vector<int> rows;
    const int64_t start = VirtualNanos;
    for (int k = 0; k < 40; ++k) {
      const int64_t until = start + k * 50 * Ms;
      if (busy) {
        while (VirtualNanos < until) SongRow();
      } else {
        AdvanceTo(until);
      }
      rows.push_back(PeekSongPosition().row);
    }
    FlushAudio();
    SetAudioSink(nullptr);
    return std::make_pair(stream, rows);
  };
  auto [busyStream, busyRows] = run(true);
  auto [calmStream, calmRows] = run(false);
  EXPECT_EQ(busyRows, calmRows);
  // The overshoot makes the streams differ in length, so only a common part is compared: the
  // shorter length rounded down to a multiple of 44, less another 44. A length of 86000 would give
  // 85976 - 44 = 85932.
  const size_t frames = std::min(busyStream.Frames(), calmStream.Frames()) / 44 * 44 - 44;
  ASSERT_GT(frames, 70000u);
  EXPECT_TRUE(std::equal(busyStream.samples.begin(), busyStream.samples.begin() + frames * SinkChannels,
                         calmStream.samples.begin()));
}

TEST_F(EngineTest, StreamIsSilentWithoutADriver) {
  Stream stream;
  SetAudioSink([&](const int16_t* s, size_t frames) {
    stream.samples.insert(stream.samples.end(), s, s + frames * SinkChannels);
  });
  AdvanceTo(1234 * Ms);
  // Hands over the frames still pending up to the present time; without it the count below could
  // fall short.
  FlushAudio();
  EXPECT_EQ(stream.Frames(), FrameAt(1234 * Ms));
  EXPECT_TRUE(stream.SilentBetween(0, stream.Frames()));
}

// The show's two songs, as the build generates them.
class ShowSongs : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    // The base fixture has opened the file with the tiny modules. It is rewritten with the same
    // ImageSize, so ResourceBase stays right, and the new handle is closed by the inherited
    // TearDown.
    close(handle_);
    WriteBytes(showPath_, BuildShowFile(ImageSize, ReadBytes(GeneratedFile("module1.gdm")),
                                        ReadBytes(GeneratedFile("module2.gdm"))));
    handle_ = OpenForReading(showPath_);
    ASSERT_GE(handle_, 0);
  }
};

TEST_F(ShowSongs, Song1RepeatsItsPatternRowByRow) {
  ASSERT_EQ(Load(GusDriverOffset), DriverReady);
  StartSong(Module1Offset);
  const int64_t start = VirtualNanos;
  // 140 rows pass the end of the pattern twice, at 64 and 128. The order must stay 0, as this song
  // has a single position.
  for (int k = 0; k < 140; ++k) {
    AdvanceTo(start + k * RowNanos + RowNanos / 2);
    ASSERT_EQ(SongRow(), k % 64) << "row " << k;
    ASSERT_EQ(SongOrder(255), 0) << "row " << k;
  }
}

// Song 2 from its start, without seeking: every row of its 21 order
// positions at its time, then order 0 again and on.
TEST_F(ShowSongs, Song2PlaysEveryPositionThenStartsOver) {
  ASSERT_EQ(Load(Sb1xDriverOffset), DriverReady);
  StartSong(Module2Offset);
  const int64_t start = VirtualNanos;
  // 21 * 64 = 1344 rows make one full pass; the 80 more run through order 0 again and into order
  // 1, ending at row 15.
  for (int k = 0; k < 21 * 64 + 80; ++k) {
    AdvanceTo(start + k * RowNanos + RowNanos / 2);
    ASSERT_EQ(SongOrder(255), (k / 64) % 21) << "row " << k;
    ASSERT_EQ(SongRow(), k % 64) << "row " << k;
  }
}

TEST_F(ShowSongs, SwitchAtRow60ThenSong2PlaysOnAndWrapsToOrderZero) {
  ASSERT_EQ(Load(Sb16DriverOffset), DriverReady);
  StartSong(Module1Offset);
  // The empty body is enough, because every SongRow call charges virtual time and so moves the
  // song on.
  while (SongRow() != 60) {
  }
  SwitchTo(Module2Offset);
  // Of the 32 header bytes from offset 81, those that are not 255 are counted; module 2 must have
  // exactly nine.
  EXPECT_EQ(std::count_if(header_ + 81, header_ + 113, [](uint8_t b) { return b != 255; }), 9);
  const int64_t start = VirtualNanos;
  EXPECT_EQ(SongOrder(255), 0);
  EXPECT_EQ(SongRow(), 0);
  AdvanceTo(start + 2 * 64 * RowNanos + 16 * RowNanos + RowNanos / 2);
  EXPECT_EQ(SongOrder(255), 2);
  EXPECT_EQ(SongRow(), 16);
  // The last position, then order 0 again.
  SeekSongForTesting(20, 62);
  const int64_t last = VirtualNanos;
  AdvanceTo(last + RowNanos + RowNanos / 2);
  EXPECT_EQ(SongOrder(255), 20);
  EXPECT_EQ(SongRow(), 63);
  AdvanceTo(last + 2 * RowNanos + RowNanos / 2);
  EXPECT_EQ(SongOrder(255), 0);
  EXPECT_EQ(SongRow(), 0);
}

}  // namespace
