// Start-up: the device choice from the environment and the prompt, the
// messages, the speed test, the counting delay, the channel count, and the
// whole start-up with the show file of the build, sound and damaged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "show/startup.h"
#include "sound/engine.h"
#include "sound/resource_cell.h"
#include "sound/resources.h"
#include "surface/graphics.h"
#include "surface/text.h"
#include "tests/support/files.h"


namespace {

HeadlessOptions AtTime(int64_t hundredths) {
  HeadlessOptions options;
  options.startHundredths = hundredths;
  return options;
}

const char* const GusLine = "G.U.Z. mUltimEdia deTecTed. kEWLCOOL!";
const char* const MissingLine = "GUS (ULTRASND=) or SB (BLASTER=) required.";
const char* const BlasterLine = "sOunDbLAStER muLTiMeDia deTeCTed.";
const char* const PromptLine = "sELECT: 1) SB 1.x 2) SB 2.x 3) SBPro 4) SB16";
const char* const AnalyzingLine = "Analyzing system quox factor....";

// One environment variable, restored at the end of the test.
class SavedVariable {
 public:
  explicit SavedVariable(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) value_ = v;
  }
  ~SavedVariable() {
    if (value_)
      setenv(name_, value_->c_str(), 1);
    else
      unsetenv(name_);
  }
  void Set(const char* value) {
    if (value)
      setenv(name_, value, 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> value_;
};

// The starting text screen, with what the platform receives of it as lines.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HeadlessOptions options;
    options.onStartupText = [this](const std::string& text, bool lineEnd) {
      pending_ += text;
      if (lineEnd) {
        lines_.push_back(pending_);
        lineTimes_.push_back(VirtualNanos);
        pending_.clear();
      }
    };
    StartHeadlessPlatform(options);
    ShownScreen = ScreenKind::Text;
    StartingTextScreen = true;
    while (!PollKey().empty()) {
    }
    CalibrationCount = 0;
  }
  void TearDown() override {
    while (!PollKey().empty()) {
    }
  }
  void Environment(const char* ultrasnd, const char* blaster) {
    ultrasnd_.Set(ultrasnd);
    blaster_.Set(blaster);
  }
  // Runs ChooseSoundDevice; the exit status if it ended the program.
  std::optional<int> Choose(SoundDevice& device) {
    try {
      device = ChooseSoundDevice();
    } catch (const ProgramEnd& end) {
      return end.status;
    }
    return std::nullopt;
  }

  SavedVariable ultrasnd_{"ULTRASND"};
  SavedVariable blaster_{"BLASTER"};
  std::vector<std::string> lines_;
  std::vector<int64_t> lineTimes_;  // virtual time at each line's end
  std::string pending_;
};

struct EnvironmentCase {
  const char* name;
  const char* ultrasnd;  // nullptr: not set
  const char* blaster;
  bool ends;                         // the program ends (status 0)
  std::vector<std::string> lines;    // printed, in order
};

TEST_F(StartupTest, EnvironmentChoosesDeviceOrEnds) {
  const std::vector<EnvironmentCase> cases = {
      {"neither set", nullptr, nullptr, true, {MissingLine}},
      {"both empty", "", "", true, {MissingLine}},
      {"ULTRASND empty, BLASTER unset", "", nullptr, true, {MissingLine}},
      {"ULTRASND set", "0,1,1,5,5", nullptr, false, {GusLine}},
      {"both set", "0,1,1,5,5", "A220 I5 D1 T6", false, {GusLine}},
      {"ULTRASND set, BLASTER empty", "x", "", false, {GusLine}},
  };
  for (const EnvironmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    lines_.clear();
    Environment(c.ultrasnd, c.blaster);
    SoundDevice device = SoundDevice::SB1x;
    std::optional<int> status = Choose(device);
    if (c.ends) {
      ASSERT_TRUE(status.has_value());
      EXPECT_EQ(*status, 0);
    } else {
      EXPECT_FALSE(status.has_value());
      EXPECT_EQ(device, SoundDevice::GUS);
    }
    EXPECT_EQ(lines_, c.lines);
  }
}

TEST_F(StartupTest, MessageAlsoLandsInTextScreenCells) {
  TextCols = 80;
  TextRows = 25;
  MoveCursor(3, 1);
  Environment(nullptr, nullptr);
  SoundDevice device;
  EXPECT_EQ(Choose(device), 0);
  std::string row3;
  for (int col = 1; col <= static_cast<int>(std::strlen(MissingLine)); ++col)
    row3 += static_cast<char>(ReadCellCode(3, col));
  EXPECT_EQ(row3, MissingLine);
  EXPECT_EQ(CursorRow, 4);
  EXPECT_EQ(CursorCol, 1);
}

struct PromptCase {
  const char* name;
  std::vector<std::string> keys;  // queued before the prompt
  std::optional<SoundDevice> device;  // nullopt: ESC ends the program
  std::string left;  // the next key still waiting afterwards ("" none)
};

TEST_F(StartupTest, PromptTakesOneToFourAndEscIgnoresTheRest) {
  const std::string up("\0H", 2), f1("\0;", 2), home("\0G", 2);
  const std::vector<PromptCase> cases = {
      {"1", {"1"}, SoundDevice::SB1x, ""},
      {"2", {"2"}, SoundDevice::SB2x, ""},
      {"3", {"3"}, SoundDevice::SBPro, ""},
      {"4", {"4"}, SoundDevice::SB16, ""},
      {"ignored keys first", {"5", "0", "a", "Q", " ", "\r", up, f1, home, "9", "2"}, SoundDevice::SB2x, ""},
      {"keys after the choice wait", {"4", "1", "\x1b"}, SoundDevice::SB16, "1"},
      {"esc", {"\x1b", "1"}, std::nullopt, "1"},
      {"esc after ignored keys", {"5", up, "\x1b"}, std::nullopt, ""},
  };
  for (const PromptCase& c : cases) {
    SCOPED_TRACE(c.name);
    lines_.clear();
    while (!PollKey().empty()) {
    }
    Environment("", "A220 I5 D1 H5 T6");
    for (const std::string& key : c.keys) PushKey(key);
    SoundDevice device = SoundDevice::GUS;
    std::optional<int> status = Choose(device);
    if (c.device) {
      EXPECT_FALSE(status.has_value());
      EXPECT_EQ(device, *c.device);
    } else {
      ASSERT_TRUE(status.has_value());
      EXPECT_EQ(*status, 0);
    }
    // The prompt is printed once; ignored keys and ESC print nothing.
    EXPECT_EQ(lines_, (std::vector<std::string>{BlasterLine, PromptLine}));
    EXPECT_EQ(PollKey(), c.left);
  }
}

TEST_F(StartupTest, PromptWaitsForAKeyThatComesLater) {
  Environment(nullptr, "A220");
  const int64_t start = VirtualNanos;
  ScheduleKey(start + 300'000'000, "7");
  ScheduleKey(start + 500'000'000, "3");
  SoundDevice device = SoundDevice::GUS;
  EXPECT_FALSE(Choose(device).has_value());
  EXPECT_EQ(device, SoundDevice::SBPro);
  EXPECT_GE(VirtualNanos, start + 500'000'000);
  EXPECT_LT(VirtualNanos, start + 501'000'000);
}

TEST_F(StartupTest, CountChannelsCountsPanMapBytesOtherThan255) {
  struct Case {
    const char* name;
    std::vector<int> used;  // PanMap positions 1..32 not 255
    int16_t expected;
  };
  const std::vector<Case> cases = {
      {"none", {}, 0},
      {"module 1: channels 1 to 6", {1, 2, 3, 4, 5, 6}, 6},
      {"module 2: channels 1 to 9", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 9},
      {"first and last", {1, 32}, 2},
      {"scattered", {3, 7, 8, 20, 31}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(ModuleHeader, 0, sizeof ModuleHeader);  // bytes around PanMap are not 255
    for (int i = 81; i < 81 + 32; ++i) ModuleHeader[i] = 255;
    for (int position : c.used) ModuleHeader[81 + position - 1] = static_cast<uint8_t>(position % 16);
    EXPECT_EQ(CountChannels(), c.expected);
  }
  // Bytes next to PanMap do not count, whatever they hold.
  for (int i = 81; i < 81 + 32; ++i) ModuleHeader[i] = 255;
  ModuleHeader[80] = 255;
  ModuleHeader[113] = 0;
  EXPECT_EQ(CountChannels(), 0);
}

TEST_F(StartupTest, CountDelayChargesExactlyItsSteps) {
  for (int32_t n : {0, 1, 7, 100000, 2000000000}) {
    SCOPED_TRACE(n);
    // A yield in between would only add frames; the time charged is exact.
    const int64_t before = VirtualNanos;
    CountDelay(n);
    EXPECT_EQ(VirtualNanos - before, static_cast<int64_t>(n) * Cost.countStep);
  }
  const int64_t before = VirtualNanos;
  CountDelay(-5);
  EXPECT_EQ(VirtualNanos, before);
}

// The speed test at a given time of day: the virtual time it takes, from its
// first clock reading to its last, and the passes it counts.
struct Calibration {
  int64_t nanos;
  int32_t passes;
};

Calibration CalibrateAt(int64_t startHundredths) {
  StartHeadlessPlatform(AtTime(startHundredths));
  CalibrationCount = 0;
  CalibrateSpeed();
  return {VirtualNanos - Cost.clockRead, CalibrationCount};
}

TEST_F(StartupTest, CalibrationCountsPassesOverOneSecondOfTheClock) {
  const Calibration noon = CalibrateAt(12 * 360000);
  // One reading per pass: the last one is the first to show one second more.
  EXPECT_EQ(noon.nanos, static_cast<int64_t>(noon.passes) * Cost.clockRead);
  EXPECT_GE(noon.nanos, 1'000'000'000 - Cost.clockRead);
  EXPECT_LT(noon.nanos, 1'000'000'000 + Cost.clockRead);
  // A counting step is a small fraction of a pass, so CountDelay of the count
  // lasts well under the second it was measured over.
  EXPECT_LT(static_cast<int64_t>(noon.passes) * Cost.countStep, 500'000'000);

  // Starting between two hundredths: the first reading is taken as it is,
  // without waiting for a tick, and the test runs to the hundredth one
  // second after it.
  StartHeadlessPlatform(AtTime(12 * 360000));
  CountDelay(60000);  // 6 ms into the hundredth
  CalibrationCount = 0;
  const int64_t begin = VirtualNanos;
  CalibrateSpeed();
  EXPECT_GE(VirtualNanos - begin, 994'000'000);
  EXPECT_LE(VirtualNanos - begin, 994'000'000 + 2 * Cost.clockRead);
  EXPECT_GT(CalibrationCount, 0);
}

TEST_F(StartupTest, CalibrationAcrossMidnightStillLastsOneSecond) {
  for (int64_t start : {8'639'950LL, 8'639'999LL, 8'639'901LL}) {
    SCOPED_TRACE(start);
    const Calibration late = CalibrateAt(start);
    // Near midnight the single precision clock is coarser than its
    // hundredths, so the end may come one tick later.
    EXPECT_GE(late.nanos, 1'000'000'000 - Cost.clockRead);
    EXPECT_LT(late.nanos, 1'010'000'000 + Cost.clockRead);
  }
  // The first second of the day is an ordinary second.
  const Calibration early = CalibrateAt(0);
  EXPECT_GE(early.nanos, 1'000'000'000 - Cost.clockRead);
  EXPECT_LT(early.nanos, 1'000'000'000 + Cost.clockRead);
}

// ---- The whole start-up with a show file ----

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs start-up in a directory; the show's own QUOX.EXE of the build gives
// the resource base.
class RunStartupTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    exe_ = std::string(QUOX_BINARY_DIR) + "/QUOX.EXE";
    ASSERT_EQ(access(exe_.c_str(), R_OK), 0) << "no " << exe_;
    ResourceBase = ReadResourceBaseOf(exe_.c_str());
    ASSERT_NE(ResourceBase, 0u) << "no resource base in " << exe_;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    cwd_ = cwd;
    ResetEngineForTesting();
    ShowFile = {0, -1};
    UseExpandedMemory = 0;
    ChannelCount = 0;
  }
  void TearDown() override {
    FreeDriver();
    if (ShowFile.handle >= 0) close(ShowFile.handle);
    ShowFile = {0, -1};
    if (!cwd_.empty() && chdir(cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << cwd_;
    scratch_.reset();
    StartupTest::TearDown();
  }
  void InBuildDirectory() { ASSERT_EQ(chdir(QUOX_BINARY_DIR), 0); }
  // An empty scratch directory as the current directory.
  std::string InScratchDirectory() {
    scratch_ = std::make_unique<ScratchFolder>();
    EXPECT_EQ(chdir(scratch_->path().c_str()), 0);
    return scratch_->path();
  }
  // Runs RunStartup; the exit status if it ended the program, and stderr.
  std::optional<int> Start(std::string& errors) {
    testing::internal::CaptureStderr();
    std::optional<int> status;
    try {
      RunStartup();
    } catch (const ProgramEnd& end) {
      status = end.status;
    }
    errors = testing::internal::GetCapturedStderr();
    return status;
  }

  std::string exe_, cwd_;
  std::unique_ptr<ScratchFolder> scratch_;
};

TEST_F(RunStartupTest, GusStartsSongOneAfterTheMessages) {
  InBuildDirectory();
  Environment("0,1,1,5,5", nullptr);
  std::string errors;
  EXPECT_FALSE(Start(errors).has_value());
  EXPECT_EQ(errors, "");
  EXPECT_EQ(lines_, (std::vector<std::string>{GusLine, AnalyzingLine}));
  // The line comes before the speed test, which lasts one second of a clock
  // in hundredths; the song starts after it, so it is still on its first row.
  ASSERT_EQ(lineTimes_.size(), 2u);
  EXPECT_GE(VirtualNanos - lineTimes_[1], 990'000'000);
  EXPECT_GE(ShowFile.handle, 0);
  EXPECT_EQ(ShowFile.fileNumber, 1);
  EXPECT_EQ(UseExpandedMemory, 0);  // the load status
  EXPECT_EQ(std::memcmp(ModuleHeader, "GDM\xFE", 4), 0);
  EXPECT_EQ(ChannelCount, 6);
  EXPECT_GT(CalibrationCount, 0);
  const SongPosition position = PeekSongPosition();
  EXPECT_EQ(position.song, 1);
  EXPECT_EQ(position.order, 0);
  EXPECT_EQ(position.row, 0);
  const OutputForm form = LoadedOutputForm();
  EXPECT_EQ(form.bits, 16);
  EXPECT_EQ(form.channels, 2);
  // Still on the text screen the program started in.
  EXPECT_EQ(ShownScreen, ScreenKind::Text);
}

TEST_F(RunStartupTest, EachKeyLoadsItsCardsDriver) {
  struct Case {
    const char* key;
    int bits, channels;
  };
  // Sound Blaster 1.x and 2.x are 8-bit mono, the Pro 8-bit stereo, the 16 16-bit stereo.
  const Case cases[] = {{"1", 8, 1}, {"2", 8, 1}, {"3", 8, 2}, {"4", 16, 2}};
  InBuildDirectory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    lines_.clear();
    ResetEngineForTesting();
    Environment(nullptr, "A220 I7 D1");
    PushKey(c.key);
    std::string errors;
    EXPECT_FALSE(Start(errors).has_value());
    EXPECT_EQ(errors, "");
    EXPECT_EQ(lines_, (std::vector<std::string>{BlasterLine, PromptLine, AnalyzingLine}));
    const OutputForm form = LoadedOutputForm();
    EXPECT_EQ(form.bits, c.bits);
    EXPECT_EQ(form.channels, c.channels);
    EXPECT_EQ(PeekSongPosition().song, 1);
    close(ShowFile.handle);
    ShowFile.handle = -1;
  }
}

TEST_F(RunStartupTest, EscAndMissingDeviceEndNormallyWithNothingLoaded) {
  InBuildDirectory();
  std::string errors;
  Environment(nullptr, "A220");
  PushKey("\x1b");
  EXPECT_EQ(Start(errors), 0);
  EXPECT_EQ(lines_, (std::vector<std::string>{BlasterLine, PromptLine}));
  EXPECT_EQ(LoadedOutputForm().bits, 0);
  EXPECT_EQ(ShowFile.handle, -1);

  lines_.clear();
  Environment(nullptr, nullptr);
  EXPECT_EQ(Start(errors), 0);
  EXPECT_EQ(lines_, (std::vector<std::string>{MissingLine}));
  EXPECT_EQ(LoadedOutputForm().bits, 0);
  EXPECT_EQ(errors, "");
}

TEST_F(RunStartupTest, DamagedShowFileEndsWithOneLineAndStatusOne) {
  const std::vector<uint8_t> good = ReadFile(exe_);
  ASSERT_EQ(good.size(), ResourceBase + ResourceBlockSize);
  using Bytes = std::vector<uint8_t>;
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;  // nullptr: no QUOX.EXE at all
    const char* says;
    bool fifo = false;  // QUOX.EXE a FIFO instead
  };
  const uint32_t m1 = ResourceBase + Module1Offset, m2 = ResourceBase + Module2Offset;
  // The cell of the resource base: its mark, then the base.
  const ResourceCellSearch cell = FindResourceCells(good.data(), ResourceBase, ResourceCellMark);
  ASSERT_EQ(cell.count, 1u);
  const std::vector<Case> cases = {
      {"module 1 signature", [&](Bytes& f) { f[m1] = 'X'; }, "music module 1 has no GDM signature"},
      {"module 2 form identifier", [&](Bytes& f) { f[m2 + 71] = 'X'; },
       "music module 2 has no GMFS form identifier"},
      {"cut inside module 2", [&](Bytes& f) { f.resize(m2 + 100); }, "bytes, expected"},
      {"one byte too many", [](Bytes& f) { f.push_back(0); }, "bytes, expected"},
      {"empty", [](Bytes& f) { f.clear(); }, "QUOX.EXE is empty, expected"},
      {"a FIFO", nullptr, "QUOX.EXE is a FIFO, not a file", true},
      {"another build's",
       [&](Bytes& f) {
         WriteLe32(f, cell.value, ResourceBase + 64);
         f.insert(f.begin() + long(cell.value + 4), 64, 0);
       },
       "QUOX.EXE here belongs to another build of the show"},
      {"module 2 sample data past its end", [&](Bytes& f) { WriteLe32(f, m2 + 132, 0x00FFFFFF); },
       "music module 2 is damaged: the data of sample 1 (offset 16777215"},
      {"module 1 order names a missing pattern", [&](Bytes& f) { f[m1 + ReadLe32(f, m1 + 118)] = 9; },
       "music module 1 is damaged: order position 0 names pattern 9"},
      {"module 2 order names a missing pattern", [&](Bytes& f) { f[m2 + ReadLe32(f, m2 + 118) + 5] = 40; },
       "music module 2 is damaged: order position 5 names pattern 40"},
      {"module 2 end-of-text marks", [&](Bytes& f) { f[m2 + 68] = ' '; },
       "music module 2 is damaged: its end-of-text marks"},
      {"module 2 short of order positions", [&](Bytes& f) { f[m2 + 122] = 5; },
       "music module 2 has 6 order positions; the show plays 21"},
      {"GUS driver identity", [&](Bytes& f) { f[ResourceBase + GusDriverOffset + 50] ^= 1; },
       "the sound driver cannot be loaded: it is not a driver of this show"},
      // The program's own file instead: here the test program, which has no block.
      {"no QUOX.EXE here", nullptr, "bytes, expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = InScratchDirectory();
    if (c.damage) {
      std::vector<uint8_t> bad = good;
      c.damage(bad);
      WriteFile(dir + "/QUOX.EXE", bad);
    } else if (c.fifo) {
      ASSERT_EQ(mkfifo((dir + "/QUOX.EXE").c_str(), 0644), 0);
    }
    ResetEngineForTesting();
    lines_.clear();
    Environment("1", nullptr);
    std::string errors;
    EXPECT_EQ(Start(errors), 1);
    // One line, naming the fault.
    EXPECT_EQ(errors.rfind("QUOX.EXE: ", 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
    // Nothing plays, and the speed test was not reached.
    EXPECT_EQ(PeekSongPosition().song, 0);
    EXPECT_EQ(lines_, (std::vector<std::string>{GusLine}));
    if (ShowFile.handle >= 0) close(ShowFile.handle);
    ShowFile.handle = -1;
    ASSERT_EQ(chdir(cwd_.c_str()), 0);
    scratch_.reset();
  }
}

}  // namespace
