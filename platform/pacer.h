// Pacing of the virtual clock against a wall clock, for the back ends that
// run in real time (live and browser). At each yield the show sleeps while
// it is ahead of the wall clock by more than the lead; behind it, it catches
// up, unless it is behind by more than the back end's limit, when virtual
// time and wall time are put level again (the time lost is skipped). The
// screen refreshes at 70 per second of wall time. Times are nanoseconds; the
// wall clock is the caller's, read by the caller.
#pragma once

#include <cstdint>

// The show may run this far ahead of the wall clock before it sleeps.
constexpr int64_t PaceLead = 1'000'000;

struct Pacer {
  // Behind the wall clock by more than this, the show does not catch up.
  int64_t maxLag = 0;
  // Virtual time virtualRef corresponds to wall time wallRef.
  int64_t wallRef = 0, virtualRef = 0;
  // The wall time the screen is next shown at.
  int64_t nextRefresh = 0;
};

// Virtual and wall time level from `wall` on, a refresh due at once.
void PacerStart(Pacer& pacer, int64_t wall, int64_t virtualNanos);
// The virtual time that a wall time corresponds to.
int64_t PacerVirtual(const Pacer& pacer, int64_t wall);
// Ahead of the wall clock by more than the lead: the yield sleeps.
bool PacerAhead(const Pacer& pacer, int64_t virtualNanos, int64_t wall);
// The wall clock has caught up with the virtual time: the sleeping is over.
bool PacerCaughtUp(const Pacer& pacer, int64_t virtualNanos, int64_t wall);
// While ahead: the wall time to sleep until, when the wall clock catches up
// or, with the screen refreshing, at the next refresh if that is sooner.
int64_t PacerWake(const Pacer& pacer, int64_t virtualNanos, int64_t wall, bool refreshing);
// Behind the wall clock by more than the limit: the reference moves to the
// present, and the show goes on from here. Within it, nothing changes: the
// yields do not sleep until the show has caught up.
void PacerLimitLag(Pacer& pacer, int64_t virtualNanos, int64_t wall);
// The virtual time of the next yield.
int64_t PacerNextYield(int64_t virtualNanos);
// After a pause of `paused` wall time, the show goes on as if it had not been.
void PacerShift(Pacer& pacer, int64_t paused);

// Whether the screen's refresh is due.
bool PacerRefreshDue(const Pacer& pacer, int64_t wall);
// A refresh was handled at `wall`: the next one a period after this one was
// due, or a period from `wall` if that has passed too.
void PacerRefreshShown(Pacer& pacer, int64_t wall);
// While the show stands still (paused, or its closing screen): the next
// refresh a period from `wall`.
void PacerRefreshHeld(Pacer& pacer, int64_t wall);
