// The engine on the live platform, in a child process (this program run as
// LiveEngineHelper.DISABLED_Run with QUOX_ENGINE_HELPER set): the position
// published from the audio thread through SDL's dummy driver, the silent
// playback when SDL finds no audio device, and SDL (or silence) without a
// word from libpulse when no sound server answers.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/audio_out.h"
#include "platform/platform.h"
#include "sound/engine.h"
#include "sound/resources.h"
#include "tests/sound/sound_files.h"
#include "tests/support/files.h"

using namespace soundtest;

namespace {

// --- The helper ----------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// Longer than this between two polls, the poller itself was held up (a busy
// host): a row may have come and gone meanwhile. Half a row of the songs.
constexpr auto PollerHeldUp = std::chrono::milliseconds(60);

// Polls the position until it is (order, row), or a later row of that order
// (seen after the poller was held up), or 20 s have gone by; returns the
// positions seen, one "order/row" per change, with a "+" before one first
// seen after the poller was held up.
std::string FollowUntil(int order, int row) {
  std::string seen;
  int lastOrder = -1, lastRow = -1;
  Clock::time_point lastPoll = Clock::now();
  const Clock::time_point end = lastPoll + std::chrono::seconds(20);
  bool heldUp = false;
  while (Clock::now() < end) {
    // A row that changes between the two queries is read again.
    const int r = SongRow(), o = SongOrder(255);
    const Clock::time_point now = Clock::now();
    heldUp = heldUp || now - lastPoll > PollerHeldUp;
    lastPoll = now;
    if (SongRow() != r || (o == lastOrder && r == lastRow)) continue;
    seen += (seen.empty() ? "" : " ") + std::string(heldUp ? "+" : "") + std::to_string(o) + "/" +
            std::to_string(r);
    heldUp = false;
    lastOrder = o;
    lastRow = r;
    if (o == order && r >= row) break;
  }
  return seen;
}

void Fact(const std::string& line) {
  std::printf("fact:%s\n", line.c_str());
  std::fflush(stdout);
}

TEST(LiveEngineHelper, DISABLED_Run) {
  if (!std::getenv("QUOX_ENGINE_HELPER")) GTEST_SKIP();
  const std::string exe = ShowExecutable();
  ResourceBase = ReadResourceBaseOf(exe.c_str());
  StartLivePlatform();
  int16_t port = -1, irq = 255, dma = 255, flag = 0;
  Fact("driver " + std::to_string(LoadDriver(exe.c_str(), ResourceBase + Sb16DriverOffset, 45, 4096, port, irq, dma)));
  const int handle = OpenForReading(exe);
  uint8_t header[157];
  LoadSong(handle, ResourceBase + Module1Offset, flag, header);
  Fact("song1 " + std::to_string(flag));
  OpenMixer(6, 0);
  std::printf("output:%s\n", AudioBackendName());
  PlaySong();
  Fact("song1 rows " + FollowUntil(0, 3));
  HaltSong();
  CloseMixer();
  DiscardSong();
  LoadSong(handle, ResourceBase + Module2Offset, flag, header);
  Fact("song2 " + std::to_string(flag));
  OpenMixer(9, 0);
  PlaySong();
  Fact("song2 rows " + FollowUntil(0, 2));
  SeekSongForTesting(20, 62);
  Fact("song2 end " + FollowUntil(0, 1));
  FreeDriver();
  FreeDriver();
  close(handle);
  StopPlatform(0);
}

// --- The tests -------------------------------------------------------------------

struct LiveCase {
  const char* name;
  const char* audioDriver;  // nullptr: SDL_AUDIODRIVER unset, and no sound server
  int warningLines;         // "no audio device ... plays silently"; -1: 0 or 1
  const char* outputs;      // the audio outputs that may be chosen, "|"-separated
};

void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.name; }

// Whether the positions of a fact are the expected ones, each in turn. Only
// where the poller was held up ("+") may rows before the one it then saw be
// missing, the last one too (then it saw a later row of the last one's
// order); the order stays.
bool InTurn(const std::string& fact, const std::string& expected) {
  const auto words = [](const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> list;
    for (std::string word; in >> word;) list.push_back(word);
    return list;
  };
  const std::vector<std::string> seen = words(fact), want = words(expected);
  size_t next = 0;  // the expected word to see next
  for (size_t i = 0; i < seen.size(); ++i) {
    std::string word = seen[i];
    const bool heldUp = word[0] == '+';
    if (heldUp) {
      word.erase(0, 1);
      size_t found = next;
      while (found < want.size() && want[found] != word) ++found;
      if (found < want.size()) next = found;
    }
    if (next < want.size() && want[next] == word) {
      ++next;
      continue;
    }
    // Past the last expected position, on its order: the fact's end.
    int order = -1, row = -1, lastOrder = -2, lastRow = -2;
    return heldUp && i + 1 == seen.size() && !want.empty() &&
           std::sscanf(word.c_str(), "%d/%d", &order, &row) == 2 &&
           std::sscanf(want.back().c_str(), "%d/%d", &lastOrder, &lastRow) == 2 && order == lastOrder &&
           row > lastRow;
  }
  return next == want.size();
}

class LiveEngine : public testing::TestWithParam<LiveCase> {};

TEST_P(LiveEngine, PositionsFollowThePlayingSongs) {
  const LiveCase& c = GetParam();
  ScratchFolder dir;
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = 0;
  // Without a driver named, the helper finds no sound server: an empty
  // runtime directory and a server address that leads nowhere.
  const std::string audio = c.audioDriver ? std::string("SDL_AUDIODRIVER=") + c.audioDriver
                                          : "env -u SDL_AUDIODRIVER XDG_RUNTIME_DIR='" + dir.path().string() +
                                                "' PULSE_SERVER=unix:'" + dir.File("no-server") + "'";
  const std::string command = audio + " QUOX_ENGINE_HELPER=1 timeout 60 '" + self +
                              "' --gtest_also_run_disabled_tests --gtest_filter=LiveEngineHelper.DISABLED_Run" +
                              " < /dev/null > '" + dir.File("out") + "' 2> '" + dir.File("err") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;

  std::vector<std::string> facts;
  std::string output = "(none)";
  const Bytes printed = ReadBytes(dir.File("out"));
  std::istringstream out(std::string(printed.begin(), printed.end()));
  for (std::string line; std::getline(out, line);) {
    if (line.rfind("fact:", 0) == 0) facts.push_back(line.substr(5));
    if (line.rfind("output:", 0) == 0) output = line.substr(7);
  }
  EXPECT_NE(("|" + std::string(c.outputs) + "|").find("|" + output + "|"), std::string::npos)
      << "output " << output;
  // Every row in turn (the poll is far faster than a row), the second song
  // from its start, and order 0 after order 20.
  const std::vector<std::string> expected = {
      "driver 0", "song1 0", "song1 rows 0/0 0/1 0/2 0/3", "song2 0", "song2 rows 0/0 0/1 0/2",
      "song2 end 20/62 20/63 0/0 0/1"};
  ASSERT_EQ(facts.size(), expected.size()) << testing::PrintToString(facts);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(InTurn(facts[i], expected[i])) << facts[i];

  const Bytes err = ReadBytes(dir.File("err"));
  std::istringstream errors(std::string(err.begin(), err.end()));
  int warnings = 0, others = 0;
  for (std::string line; std::getline(errors, line);) {
    if (line.find("no audio device") != std::string::npos && line.find("plays silently") != std::string::npos)
      ++warnings;
    else
      ++others;
  }
  if (c.warningLines >= 0)
    EXPECT_EQ(warnings, c.warningLines) << std::string(err.begin(), err.end());
  else
    EXPECT_LE(warnings, 1) << std::string(err.begin(), err.end());
  EXPECT_EQ(others, 0) << std::string(err.begin(), err.end());
}

const LiveCase LiveCases[] = {
    {"AudioThread", "dummy", 0, "sdl"},
    {"NoAudioDevice", "no-such-driver", 1, ""},
    // SDL may still find a sound card of the machine's own.
    {"NoSoundServer", nullptr, -1, "sdl|"},
};

INSTANTIATE_TEST_SUITE_P(Drivers, LiveEngine, testing::ValuesIn(LiveCases),
                         [](const testing::TestParamInfo<LiveCase>& param) { return std::string(param.param.name); });

}  // namespace
