// The time a test has. ctest stops a test after QUOX_TEST_TIMEOUT seconds;
// the harness's waits end some seconds before that, so that a wait that runs
// out fails with the test's own message and the test still ends its
// programs and servers.
#pragma once

#include <chrono>
#include <functional>

using SteadyClock = std::chrono::steady_clock;

// Called by the test entry as each test starts.
void StartTestClock();

// `seconds` from now, or the end of the test's own time if that comes first.
SteadyClock::time_point DeadlineIn(double seconds);

// Whether `deadline` has passed. When the test's own time was the limit, one
// failure of the test says so.
bool TimeIsUp(SteadyClock::time_point deadline);

// Asks `done` until it holds, for `seconds` at most; whether it held. Between
// two questions `pause(ms)` runs (a sleep when none is given).
bool WaitFor(const std::function<bool()>& done, double seconds, int stepMs = 50,
             const std::function<void(int)>& pause = nullptr);
