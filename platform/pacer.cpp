// Pacing of the virtual clock against a wall clock.
#include "platform/pacer.h"

#include <algorithm>

#include "platform/machine.h"

void PacerStart(Pacer& pacer, int64_t wall, int64_t virtualNanos) {
  pacer.wallRef = wall;
  pacer.virtualRef = virtualNanos;
  pacer.nextRefresh = wall;
}

int64_t PacerVirtual(const Pacer& pacer, int64_t wall) { return pacer.virtualRef + (wall - pacer.wallRef); }

bool PacerAhead(const Pacer& pacer, int64_t virtualNanos, int64_t wall) {
  // Sleeping starts only beyond the lead of 1,000,000 ns but, by PacerCaughtUp, ends at a
  // difference of 0, so the show does not flip between sleeping and running around one threshold.
  return virtualNanos > PacerVirtual(pacer, wall) + PaceLead;
}

bool PacerCaughtUp(const Pacer& pacer, int64_t virtualNanos, int64_t wall) {
  return virtualNanos - PacerVirtual(pacer, wall) <= 0;
}

int64_t PacerWake(const Pacer& pacer, int64_t virtualNanos, int64_t wall, bool refreshing) {
  const int64_t wake = wall + (virtualNanos - PacerVirtual(pacer, wall));
  return refreshing ? std::min(wake, pacer.nextRefresh) : wake;
}

void PacerLimitLag(Pacer& pacer, int64_t virtualNanos, int64_t wall) {
  // With maxLag at its default of 0, any lag at all puts the two clocks level here.
  if (PacerVirtual(pacer, wall) - virtualNanos <= pacer.maxLag) return;
  pacer.wallRef = wall;
  pacer.virtualRef = virtualNanos;
}

int64_t PacerNextYield(int64_t virtualNanos) { return virtualNanos + PaceLead; }

// Moving wallRef by the pause keeps PacerVirtual at the value it had when the pause began;
// nextRefresh is not moved.
void PacerShift(Pacer& pacer, int64_t paused) { pacer.wallRef += paused; }

bool PacerRefreshDue(const Pacer& pacer, int64_t wall) { return wall >= pacer.nextRefresh; }

void PacerRefreshShown(Pacer& pacer, int64_t wall) {
  pacer.nextRefresh += FrameLengthNanos;
  // Due at 0 and handled at 5 ms, the next refresh stays at 14,285,714 ns; handled at 20 ms, it
  // becomes 34,285,714 ns, so missed refreshes are dropped, not made up.
  if (pacer.nextRefresh <= wall) pacer.nextRefresh = wall + FrameLengthNanos;
}

void PacerRefreshHeld(Pacer& pacer, int64_t wall) { pacer.nextRefresh = wall + FrameLengthNanos; }
