// Headless: the virtual clock is the only clock. A yield happens at every
// frame boundary (1/70 s of virtual time) and at every scheduled key; nothing
// sleeps, so a run depends only on its inputs.
#include <algorithm>
#include <climits>

#include "platform/internal.h"
#include "platform/machine.h"

namespace {

HeadlessOptions Options;
int64_t NextFrame = 0;  // index of the next frame boundary to report

constexpr int64_t DayHundredths = 24 * 3600 * 100;

void SetNextYield() {
  NextYieldNanos = std::min(FrameNanos(NextFrame), NextScheduledKeyNanos());
}

void Yield() {
  // Keys and frames in time order; a key due at a frame's time is in the
  // queue before that frame is taken. A charge made by a frame callback does
  // not yield again.
  NextYieldNanos = INT64_MAX;
  struct Restore {
    ~Restore() { SetNextYield(); }
  } restore;
  for (;;) {
    int64_t frameAt = FrameNanos(NextFrame);
    int64_t keyAt = NextScheduledKeyNanos();
    if (keyAt <= VirtualNanos && keyAt <= frameAt) {
      PushScheduledKeys(keyAt);
    } else if (frameAt <= VirtualNanos) {
      int64_t frame = NextFrame++;
      if (Options.onFrame) Options.onFrame(frame);
    } else {
      break;
    }
  }
}

int64_t TimeOfDay() {
  int64_t start = Options.startHundredths % DayHundredths;
  if (start < 0) start += DayHundredths;
  return (start + VirtualNanos / 10'000'000) % DayHundredths;
}

void StartupText(const std::string& text, bool lineEnd) {
  if (Options.onStartupText) Options.onStartupText(text, lineEnd);
}

}  // namespace

const PlatformOps HeadlessOps = {
    .name = "headless",
    .soundOnVirtualClock = true,
    .stop = [](int) {},
    .yield = Yield,
    .timeOfDay = TimeOfDay,
    .pictureLead = [] { return int64_t{0}; },
    .graphicsModeSet = [] {},
    .startupText = StartupText,
};

void StartHeadlessPlatform(const HeadlessOptions& options) {
  UsePlatform(HeadlessOps);
  Options = options;
  NextFrame = 0;
  VirtualNanos = 0;
  SetNextYield();
}
