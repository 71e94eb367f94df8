#include <gtest/gtest.h>

#include "platform/machine.h"
#include "platform/pacer.h"

namespace {

constexpr int64_t Ms = 1'000'000;
constexpr int64_t Start = 7'000 * Ms;  // the wall clock when the show starts
constexpr int64_t Period = FrameLengthNanos;

// What a back end's yield does with the pacing: sleeps while ahead by more
// than the lead, else limits the lag. True when it would sleep.
bool Yield(Pacer& pacer, int64_t virtualNanos, int64_t wall) {
  if (PacerAhead(pacer, virtualNanos, wall)) return true;
  PacerLimitLag(pacer, virtualNanos, wall);
  return false;
}

// One yield 100 ms into the show, `ahead` of the wall clock (negative:
// behind), with the live limit (20 ms) and the page's (250 ms).
TEST(Pacer, AYieldSleepsAheadAndReBasesPastTheLimit) {
  struct {
    const char* what;
    int64_t maxLag, ahead;
    bool sleeps, rebased;
  } const cases[] = {
      {"ahead by more than the lead", 20 * Ms, PaceLead + 1, true, false},
      {"ahead within the lead", 20 * Ms, PaceLead, false, false},
      {"level", 20 * Ms, 0, false, false},
      {"behind within the limit", 20 * Ms, -20 * Ms, false, false},
      {"behind past the limit", 20 * Ms, -20 * Ms - 1, false, true},
      {"behind within the page's limit", 250 * Ms, -200 * Ms, false, false},
      {"behind past the page's limit", 250 * Ms, -251 * Ms, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pacer pacer{.maxLag = c.maxLag};
    PacerStart(pacer, Start, 0);
    const int64_t wall = Start + 100 * Ms, virtualNanos = 100 * Ms + c.ahead;
    EXPECT_EQ(Yield(pacer, virtualNanos, wall), c.sleeps);
    EXPECT_EQ(PacerVirtual(pacer, wall), c.rebased ? virtualNanos : 100 * Ms);
    EXPECT_EQ(PacerNextYield(virtualNanos), virtualNanos + PaceLead);
  }
}

// Ahead: the sleep lasts until the wall clock has caught up, or until the
// next refresh when the screen refreshes and that is sooner.
TEST(Pacer, SleepsUntilCaughtUpOrTheNextRefresh) {
  Pacer pacer{.maxLag = 20 * Ms};
  PacerStart(pacer, Start, 0);
  const int64_t virtualNanos = 10 * Ms;
  EXPECT_EQ(PacerWake(pacer, virtualNanos, Start, false), Start + 10 * Ms);
  EXPECT_EQ(PacerWake(pacer, virtualNanos, Start, true), Start);  // a refresh is due at the start
  PacerRefreshShown(pacer, Start);
  EXPECT_EQ(PacerWake(pacer, virtualNanos, Start, true), Start + 10 * Ms);
  EXPECT_EQ(PacerWake(pacer, 20 * Ms, Start + 2 * Ms, true), Start + Period);
  EXPECT_FALSE(PacerCaughtUp(pacer, virtualNanos, Start + 10 * Ms - 1));
  EXPECT_TRUE(PacerCaughtUp(pacer, virtualNanos, Start + 10 * Ms));
}

// Behind within the limit, a show that runs faster than the wall clock
// catches up without losing time; past the limit it goes on from where it
// is, and the time behind is dropped.
TEST(Pacer, CatchesUpWithinTheLimitAndDropsTheLagPastIt) {
  for (const int64_t behind : {15 * Ms, 30 * Ms}) {
    SCOPED_TRACE(behind);
    Pacer pacer{.maxLag = 20 * Ms};
    PacerStart(pacer, Start, 0);
    int64_t wall = Start + behind, virtualNanos = 0;
    int yields = 0;
    // Two milliseconds of show for each of the wall clock until it sleeps.
    while (!Yield(pacer, virtualNanos, wall)) {
      ASSERT_LT(++yields, 1000);
      virtualNanos += 2 * Ms;
      wall += Ms;
    }
    // A millisecond gained at each yield: the lag, then the lead and one more.
    if (behind < pacer.maxLag) {
      EXPECT_EQ(PacerVirtual(pacer, wall), wall - Start);  // on the start's reference: nothing lost
      EXPECT_EQ(yields, 15 + 2);
    } else {
      EXPECT_EQ(PacerVirtual(pacer, wall), wall - Start - behind);  // re-based at the first yield
      EXPECT_EQ(yields, 2);
    }
  }
}

// A pause's wall time does not count: the show is as far ahead or behind
// after it as before, and not re-based for it.
TEST(Pacer, APauseShiftsTheReference) {
  for (const int64_t ahead : {int64_t{0}, -10 * Ms, 5 * Ms}) {
    SCOPED_TRACE(ahead);
    Pacer pacer{.maxLag = 20 * Ms};
    PacerStart(pacer, Start, 0);
    const int64_t pausedAt = Start + 50 * Ms, virtualNanos = 50 * Ms + ahead, paused = 3'000 * Ms;
    PacerShift(pacer, paused);
    EXPECT_EQ(Yield(pacer, virtualNanos, pausedAt + paused), ahead > PaceLead);
    EXPECT_EQ(PacerVirtual(pacer, pausedAt + paused), 50 * Ms);
  }
}

// The refreshes keep to 70 per second of wall time, from when the last one
// was due; one handled a period late or more goes on a period from then.
TEST(Pacer, RefreshesKeepTheirCadence) {
  struct {
    int64_t shownLate, next;  // after the due time
  } const cases[] = {
      {0, Period}, {3 * Ms, Period}, {Period - 1, Period}, {Period, 2 * Period}, {2 * Period + 5, 3 * Period + 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shownLate);
    Pacer pacer{.maxLag = 20 * Ms};
    PacerStart(pacer, Start, 0);
    EXPECT_FALSE(PacerRefreshDue(pacer, Start - 1));
    ASSERT_TRUE(PacerRefreshDue(pacer, Start + c.shownLate));
    PacerRefreshShown(pacer, Start + c.shownLate);
    EXPECT_EQ(pacer.nextRefresh, Start + c.next);
    // Standing still, the next refresh is a period from now.
    PacerRefreshHeld(pacer, Start + c.shownLate);
    EXPECT_EQ(pacer.nextRefresh, Start + c.shownLate + Period);
  }
}

}  // namespace
