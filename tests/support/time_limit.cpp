/*
 * Caps a test's waits at one common end point, TestEnd, so that a long wait cannot outlast the
 * test. DeadlineIn gives the earlier of the wanted time and that end, and TimeIsUp tells by
 * equality which of the two ran out. WaitFor uses both around a polled condition.
 */
#include "tests/support/time_limit.h"

#include <thread>

#include <gtest/gtest.h>

namespace {

// Kept back from ctest's limit for the test's own messages and clean-up.
constexpr int MarginSeconds = 20;
constexpr int OwnSeconds = QUOX_TEST_TIMEOUT - MarginSeconds;
static_assert(OwnSeconds >= 30, "QUOX_TEST_TIMEOUT leaves a test too little time");

SteadyClock::time_point TestEnd = SteadyClock::now() + std::chrono::seconds(OwnSeconds);
bool EndReported = false;

}  // namespace

void StartTestClock() {
  TestEnd = SteadyClock::now() + std::chrono::seconds(OwnSeconds);
  EndReported = false;
}

SteadyClock::time_point DeadlineIn(double seconds) {
  const auto wanted = SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                               std::chrono::duration<double>(seconds));
  return std::min(wanted, TestEnd);
}

bool TimeIsUp(SteadyClock::time_point deadline) {
  if (SteadyClock::now() < deadline) return false;
  // Equality suffices because DeadlineIn returns TestEnd itself when it comes first. A wait's own
  // shorter deadline passes without a failure here, and EndReported keeps later waits from
  // repeating this one.
  if (deadline == TestEnd && !EndReported) {
    EndReported = true;
    ADD_FAILURE() << "the test's own time (" << OwnSeconds << " s, ctest allows " << QUOX_TEST_TIMEOUT
                  << ") ran out";
  }
  return true;
}

bool WaitFor(const std::function<bool()>& done, double seconds, int stepMs,
             const std::function<void(int)>& pause) {
  const auto deadline = DeadlineIn(seconds);
  while (!done()) {
    if (TimeIsUp(deadline)) return false;
    if (pause)
      pause(stepMs);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
  }
  return true;
}
