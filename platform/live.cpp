// Live: the pacing, and the platform's start and end. The show runs ahead of the wall
// clock by at most about a millisecond: at each yield the platform handles
// the window's events and the terminal's keys, shows the screen when a
// refresh is due (70 per second) and sleeps until the wall clock has caught up.
// How long a refresh takes to show, from its due time to the end of the
// present, is measured here for the picture's lead (PictureLeadNanos).
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>

#include "platform/audio_out.h"
#include "platform/internal.h"
#include "platform/keyboard.h"
#include "platform/live_internal.h"
#include "platform/machine.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace live_detail {

LiveOptions Options;
bool PauseRequested = false;

}  // namespace live_detail

using namespace live_detail;

namespace {

using std::chrono::nanoseconds;

constexpr int64_t Millisecond = 1'000'000;
// The show may run this far ahead of the wall clock before it sleeps.
constexpr int64_t Lead = Millisecond;
// Behind the wall clock by more than this, the show does not catch up.
constexpr int64_t MaxLag = 20 * Millisecond;

// Pacing: virtual time VirtualRef corresponds to the wall time WallRef.
Clock::time_point WallRef;
int64_t VirtualRef = 0;

// The last few measured refreshes that drew, from their due time to the end
// of the present (ns); their median is the refresh's delay.
constexpr size_t DelaySamples = 15;
int64_t Delays[DelaySamples];
size_t DelayCount = 0, DelayNext = 0;
int64_t PresentDelay = 0;

void NotePresentDelay(int64_t nanos) {
  Delays[DelayNext] = nanos;
  DelayNext = (DelayNext + 1) % DelaySamples;
  DelayCount = std::min(DelayCount + 1, DelaySamples);
  int64_t sorted[DelaySamples];
  std::copy(Delays, Delays + DelayCount, sorted);
  std::nth_element(sorted, sorted + DelayCount / 2, sorted + DelayCount);
  PresentDelay = sorted[DelayCount / 2];
}

bool Started = false;
bool Stopped = false;
bool EndRequested = false;  // EndProgram was called once for a close or a signal
Clock::duration Paused{0};  // all the pauses so far

int64_t WallVirtual(Clock::time_point now) {
  return VirtualRef + std::chrono::duration_cast<nanoseconds>(now - WallRef).count();
}

// Keys of the window and the terminal; the screen if a refresh is due.
void Service(Clock::time_point now) {
  PumpWindow();
  ReadTerminalKeys(TerminalPortKey);
  if (WindowOpen() && now >= NextRefresh) {
    const Clock::time_point due = NextRefresh;
    if (Present(now)) NotePresentDelay(std::chrono::duration_cast<nanoseconds>(Clock::now() - due).count());
    NextRefresh += RefreshPeriod;
    if (NextRefresh <= now) NextRefresh = now + RefreshPeriod;
  }
}

// A closed window or a signal ends the program, once.
void EndIfAsked() {
  if (EndRequested) return;
  if (PendingSignal) {
    EndRequested = true;
    EndProgram(SignalStatus(PendingSignal));
  }
  if (WindowClosed) {
    EndRequested = true;
    EndProgram(WindowClosedStatus);
  }
}

// Pause: picture, sound and the show's clocks stand still until Pause
// again; the window stays alive, and its other keys wait in the queue.
void HoldWhilePaused() {
  if (!PauseRequested) return;
  const Clock::time_point begun = Clock::now();
  PauseAudioDevice(true);
  while (PauseRequested) {
    const Clock::time_point now = Clock::now();
    PumpWindow();
    ReadTerminalKeys(TerminalPortKey);
    if (PendingSignal || WindowClosed) {
      PauseRequested = false;
      break;
    }
    if (WindowOpen() && now >= NextRefresh) {
      Present(begun);  // the blinking stands still too
      NextRefresh = now + RefreshPeriod;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const Clock::duration paused = Clock::now() - begun;
  Paused += paused;
  WallRef += paused;
  NextRefresh = Clock::now();
  ShiftBlinkClock(paused);
  PauseAudioDevice(false);
  EndIfAsked();
}

void Start(const LiveOptions& options) {
  Options = options;
  PauseRequested = false;
  Paused = Clock::duration{0};
  // The platform handles the signals itself (terminal, sound, window).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  StartTerminal();
  InstallSignalHandlers();
  Started = true;
  Stopped = false;
  EndRequested = false;
  WindowClosed = false;
  VirtualNanos = 0;
  WallRef = Clock::now();
  VirtualRef = VirtualNanos;
  NextRefresh = WallRef;
  NextYieldNanos = VirtualNanos + Lead;
  DelayCount = DelayNext = 0;
  PresentDelay = 0;
}

void Yield() {
  PushScheduledKeys(VirtualNanos);
  Clock::time_point now = Clock::now();
  if (VirtualNanos > WallVirtual(now) + Lead) {
    // Ahead of the wall clock: wait for it, keeping the window alive.
    for (;;) {
      Service(now);
      EndIfAsked();
      HoldWhilePaused();
      now = Clock::now();
      int64_t ahead = VirtualNanos - WallVirtual(now);
      if (ahead <= 0) break;
      auto wake = now + nanoseconds(ahead);
      if (WindowOpen()) wake = std::min(wake, NextRefresh);
      std::this_thread::sleep_until(std::max(wake, now + nanoseconds(100'000)));
      now = Clock::now();
    }
  } else {
    // Level with or behind the wall clock (a slow host): still keep the
    // window alive, and never race to catch up.
    if (!WindowOpen() || now >= NextRefresh) Service(now);
    EndIfAsked();
    HoldWhilePaused();
    now = Clock::now();
    if (WallVirtual(now) - VirtualNanos > MaxLag) {
      WallRef = now;
      VirtualRef = VirtualNanos;
    }
  }
  NextYieldNanos = VirtualNanos + Lead;
}

int64_t TimeOfDay() {
  // The time of day as if the pauses had not been.
  auto now = std::chrono::system_clock::now() - std::chrono::duration_cast<std::chrono::system_clock::duration>(Paused);
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local;
  localtime_r(&seconds, &local);
  auto sinceSecond = now - std::chrono::system_clock::from_time_t(seconds);
  int64_t hundredths = std::chrono::duration_cast<std::chrono::milliseconds>(sinceSecond).count() / 10;
  hundredths = std::clamp<int64_t>(hundredths, 0, 99);
  int64_t secondOfDay = (int64_t{local.tm_hour} * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59);
  return secondOfDay * 100 + hundredths;
}

int64_t PictureLead() {
  if (!WindowOpen()) return 0;
  const int64_t toRefresh = std::chrono::duration_cast<nanoseconds>(NextRefresh - Clock::now()).count();
  return std::max<int64_t>(0, toRefresh + PresentDelay + RefreshPeriod.count() / 2);
}

void StartupText(const std::string& text, bool lineEnd) {
  std::fputs(text.c_str(), stdout);
  if (lineEnd) std::fputc('\n', stdout);
  std::fflush(stdout);
  // Without a terminal to read and show it, the window shows the text screen.
  if (!TerminalInput() || !TerminalOutput()) OpenWindow();
}

void Stop(int status) {
  if (!Started || Stopped) return;
  Stopped = true;
  // Only the end of the show leaves its text screen behind; a close or an
  // interrupt during the tunnel's text screen leaves nothing.
  bool closingScreen = status == 0 && ShownScreen == ScreenKind::Text && !StartingTextScreen;
  if (closingScreen) LeaveClosingScreen();
  RestoreTerminal();
  CloseWindow();
  std::fflush(stdout);
}

}  // namespace

const PlatformOps LiveOps = {
    .name = "live",
    .soundOnVirtualClock = false,
    .stop = Stop,
    .yield = Yield,
    .timeOfDay = TimeOfDay,
    .pictureLead = PictureLead,
    .graphicsModeSet = OpenWindow,
    .startupText = StartupText,
};

void StartLivePlatform(const LiveOptions& options) {
  UsePlatform(LiveOps);
  Start(options);
}

int64_t PausedNanos() { return std::chrono::duration_cast<nanoseconds>(Paused).count(); }

namespace live_detail {

void TakeScreenshot() {
  if (!Options.onScreenshot) return;
  IndexedPicture picture;
  RenderShownScreen(picture, true);
  const std::string line = Options.onScreenshot(picture);
  if (line.empty() || !TerminalOutput()) return;
  // The terminal may be raw: the line starts and ends at the left margin.
  std::fprintf(stdout, "\r%s\n", line.c_str());
  std::fflush(stdout);
}

bool TerminalPortKey(const std::string& key) {
  if (key != ScanKey(ScanF12)) return false;
  TakeScreenshot();
  return true;
}

}  // namespace live_detail
