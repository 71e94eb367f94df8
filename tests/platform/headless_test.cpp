/*
 * Checks the headless platform against a virtual clock, VirtualNanos, which most tests advance by
 * calling Charge. Frame callbacks and scheduled keys fall due as that clock passes their times,
 * and NextYieldNanos tells where the next of either lies. Clock, key queue and callbacks are
 * global and outlive a test, so a test starts the platform before it schedules keys or charges
 * time. Callbacks record what they see, and the tests compare those records with exact times.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"
#include "surface/text.h"

namespace {

constexpr int64_t Ms = 1'000'000;

// Frame k begins at k / 70 s, rounded down to the nanosecond.
int64_t FrameStart(int64_t k) { return k * 1'000'000'000 / 70; }

// PollKey returns an empty string once the queue is empty, which ends the loop.
void DrainKeys() {
  while (!PollKey().empty()) {
  }
}

class Headless : public testing::Test {
 protected:
  void SetUp() override { Start(); }
  void Start(int64_t startHundredths = 12 * 3600 * 100) {
    HeadlessOptions options;
    options.startHundredths = startHundredths;
    options.onFrame = [this](int64_t frame) { frames.emplace_back(frame, VirtualNanos); };
    DrainKeys();  // left by an earlier test
    StartHeadlessPlatform(options);
    // Start may be called again within a test, so records of the previous run are dropped and
    // indexes count from 0 again.
    frames.clear();
  }
  std::vector<std::pair<int64_t, int64_t>> frames;  // frame index, time it was taken
};

TEST_F(Headless, FramesAtEveryBoundaryInOrder) {
  EXPECT_STREQ(PlatformName(), "headless");
  EXPECT_EQ(VirtualNanos, 0);
  while (VirtualNanos < 1'000'000'000) Charge(Ms);
  ASSERT_EQ(frames.size(), 71u);  // frames 0 to 70; frame 70 begins at 1 s exactly
  for (size_t k = 0; k < frames.size(); ++k) {
    EXPECT_EQ(frames[k].first, int64_t(k));
    // Taken at the first charge that reaches the boundary: the first whole
    // millisecond at or after it (frame 0 at the first charge).
    int64_t start = std::max(FrameStart(int64_t(k)), Ms);
    // Rounds the boundary up to a whole millisecond, the step of the charges: frame 1 begins at
    // 14,285,714 ns and is seen at 15 ms.
    EXPECT_EQ(frames[k].second, (start + Ms - 1) / Ms * Ms) << "frame " << k;
  }
}

TEST_F(Headless, YieldsExactlyAtTheNextBoundary) {
  Charge(0);  // frame 0 at time 0
  EXPECT_EQ(NextYieldNanos, FrameStart(1));
  // Stops one nanosecond short of frame 1, so only frame 0 has been taken; the next nanosecond
  // brings the second.
  Charge(FrameStart(1) - 1);
  EXPECT_EQ(frames.size(), 1u);
  Charge(1);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].second, FrameStart(1));
  EXPECT_EQ(NextYieldNanos, FrameStart(2));
  EXPECT_EQ(FrameStart(2), 28'571'428);  // rounded down
}

TEST_F(Headless, OneLongChargeGivesEveryFrameItPasses) {
  Charge(FrameStart(10) + 5);
  ASSERT_EQ(frames.size(), 11u);
  for (size_t k = 0; k < frames.size(); ++k) EXPECT_EQ(frames[k].first, int64_t(k));
  EXPECT_EQ(NextYieldNanos, FrameStart(11));
}

// The 2000 uneven charges add up to 79.995 ms, just enough to pass the keys at 75 ms. One poll per
// charge means the two keys due together are seen in successive steps.
std::vector<std::pair<int64_t, std::string>> RunScript() {
  std::vector<std::pair<int64_t, std::string>> seen;
  HeadlessOptions options;
  options.onFrame = [&](int64_t frame) { seen.emplace_back(VirtualNanos, "frame " + std::to_string(frame)); };
  DrainKeys();
  StartHeadlessPlatform(options);
  ScheduleKey(30 * Ms, "1");
  ScheduleKey(75 * Ms, "\x1b");
  // The length is given because the key begins with a zero byte, where a plain C string would end
  // and leave an empty key.
  ScheduleKey(75 * Ms, std::string("\0H", 2));
  for (int i = 0; i < 2000; ++i) {
    Charge(37'000 + (i % 7) * 1'000);
    std::string key = PollKey();
    if (!key.empty()) seen.emplace_back(VirtualNanos, "key " + key);
  }
  return seen;
}

TEST(HeadlessRun, SameInputsSameRun) {
  auto first = RunScript();
  auto second = RunScript();
  EXPECT_EQ(first, second);
  // Two runs that both lost their keys would still compare equal, so the keys are counted too.
  int keys = 0;
  for (const auto& [t, what] : first) keys += what.rfind("key ", 0) == 0;
  EXPECT_EQ(keys, 3);
}

TEST_F(Headless, KeysEnterTheQueueAtTheirTimes) {
  ScheduleKey(5 * Ms, "a");
  ScheduleKey(5 * Ms, "b");
  ScheduleKey(20 * Ms, "\x1b");
  Charge(4 * Ms);
  EXPECT_EQ(PollKey(), "");
  EXPECT_EQ(NextYieldNanos, 5 * Ms);  // before frame 1 (14.3 ms)
  Charge(5 * Ms - VirtualNanos);
  EXPECT_EQ(PollKey(), "a");
  EXPECT_EQ(PollKey(), "b");
  EXPECT_EQ(PollKey(), "");
  EXPECT_EQ(NextYieldNanos, FrameStart(1));
  Charge(20 * Ms - 1 - VirtualNanos);
  EXPECT_EQ(NextYieldNanos, 20 * Ms);
  Charge(1);
  EXPECT_EQ(PollKey(), "\x1b");
  EXPECT_EQ(PollKey(), "");
}

TEST_F(Headless, KeyDueAtAFrameIsInTheQueueForThatFrame) {
  std::vector<std::string> keysAtFrame;
  HeadlessOptions options;
  options.onFrame = [&](int64_t frame) {
    if (frame == 3) keysAtFrame.push_back(PollKey());
  };
  StartHeadlessPlatform(options);
  ScheduleKey(FrameStart(3), "x");
  // One charge crosses both the key's time and frame 3, so the result depends on the key being
  // queued before that frame's callback polls.
  Charge(FrameStart(5));
  EXPECT_EQ(keysAtFrame, std::vector<std::string>{"x"});
}

TEST_F(Headless, ScheduledKeysAreClearedByANewStart) {
  ScheduleKey(5 * Ms, "a");
  // The key is not due yet, so draining the queue cannot remove it; the new start has to drop it
  // from the schedule.
  Start();
  Charge(10 * Ms);
  EXPECT_EQ(PollKey(), "");
}

struct ClockCase {
  int64_t startHundredths;
  int64_t nanos;
  int64_t expected;
};

TEST(HeadlessClock, TimeOfDayFollowsTheVirtualClockAndWrapsAtMidnight) {
  const ClockCase cases[] = {
      {0, 0, 0},
      {4'500'000, 9'999'999, 4'500'000},      // a hundredth not yet full
      {4'500'000, 10'000'000, 4'500'001},
      {8'639'999, 0, 8'639'999},              // 23:59:59.99
      {8'639'999, 10'000'000, 0},             // midnight
      {8'639'990, 25'000'000'000, 2'490},     // 25 s later, past midnight
      {8'640'000 + 100, 0, 100},              // a start past midnight is taken modulo a day
  };
  for (const ClockCase& c : cases) {
    StartHeadlessPlatform(HeadlessOptions{c.startHundredths, {}, {}});
    // Set directly, so no frames run on the way. A hundredth is 10,000,000 ns: 25 s adds 2,500 to
    // 8,639,990, and less a day of 8,640,000 that leaves 2,490.
    VirtualNanos = c.nanos;
    EXPECT_EQ(TimeOfDayHundredths(), c.expected) << c.startHundredths << " + " << c.nanos << " ns";
  }
  VirtualNanos = 0;
}

TEST(HeadlessText, StartupTextGoesToTheCallback) {
  std::string seen;
  HeadlessOptions options;
  options.onStartupText = [&](const std::string& text, bool lineEnd) { seen += text + (lineEnd ? "|" : ""); };
  StartHeadlessPlatform(options);
  OnStartupText("ab", false);
  OnStartupText("c", true);
  EXPECT_EQ(seen, "abc|");
  StopPlatform(0);  // headless: nothing, and safe
}

}  // namespace
