// Live: the pacing, and the platform's start and end. The show runs ahead of the wall
// clock by at most about a millisecond (platform/pacer.h): at each yield the
// platform handles the window's events and the terminal's keys, shows the
// screen when a refresh is due (70 per second) and sleeps until the wall
// clock has caught up.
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
#include "platform/pacer.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "platform/terminal.h"

namespace live_detail {

LiveOptions Options;
bool PauseRequested = false;
// Behind the wall clock by more than 20 ms, the show does not catch up.
Pacer Pacing{.maxLag = 20'000'000};

}  // namespace live_detail

using namespace live_detail;

namespace {

using std::chrono::nanoseconds;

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
int64_t Paused = 0;  // all the pauses so far (ns)

// Keys of the window and the terminal; the screen if a refresh is due.
void Service(int64_t now) {
  PumpWindow();
  ReadTerminalKeys(TerminalPortKey);
  if (WindowOpen() && PacerRefreshDue(Pacing, now)) {
    const int64_t due = Pacing.nextRefresh;
    if (Present(now)) NotePresentDelay(WallNanos() - due);
    PacerRefreshShown(Pacing, now);
  }
}

// A closed window or a signal ends the program, once.
void EndIfAsked() {
  if (EndRequested) return;
  if (PendingSignal) {
    EndRequested = true;
#ifdef SIGPIPE
    if (PendingSignal == SIGPIPE) std::fputs("the program's output was closed\n", stderr);
#endif
    EndProgram(SignalStatus(PendingSignal));
  }
  if (WindowClosed) {
    EndRequested = true;
    std::fputs("the window was closed\n", stderr);
    EndProgram(WindowClosedStatus);
  }
}

// Pause: picture, sound and the show's clocks stand still until Pause
// again; the window stays alive, and its other keys wait in the queue.
void HoldWhilePaused() {
  if (!PauseRequested) return;
  const int64_t begun = WallNanos();
  PauseAudioDevice(true);
  while (PauseRequested) {
    const int64_t now = WallNanos();
    PumpWindow();
    ReadTerminalKeys(TerminalPortKey);
    if (PendingSignal || WindowClosed) {
      PauseRequested = false;
      break;
    }
    if (WindowOpen() && PacerRefreshDue(Pacing, now)) {
      Present(begun);  // the blinking stands still too
      PacerRefreshHeld(Pacing, now);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int64_t paused = WallNanos() - begun;
  Paused += paused;
  PacerShift(Pacing, paused);
  Pacing.nextRefresh = WallNanos();
  ShiftBlinkClock(paused);
  PauseAudioDevice(false);
  EndIfAsked();
}

void Start(const LiveOptions& options) {
  Options = options;
  PauseRequested = false;
  Paused = 0;
  // The platform handles the signals itself (terminal, sound, window).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  StartTerminal();
  InstallSignalHandlers();
  Started = true;
  Stopped = false;
  EndRequested = false;
  WindowClosed = false;
  VirtualNanos = 0;
  PacerStart(Pacing, WallNanos(), VirtualNanos);
  NextYieldNanos = PacerNextYield(VirtualNanos);
  DelayCount = DelayNext = 0;
  PresentDelay = 0;
}

void Yield() {
  PushScheduledKeys(VirtualNanos);
  int64_t now = WallNanos();
  if (PacerAhead(Pacing, VirtualNanos, now)) {
    // Ahead of the wall clock: wait for it, keeping the window alive.
    for (;;) {
      Service(now);
      EndIfAsked();
      HoldWhilePaused();
      now = WallNanos();
      if (PacerCaughtUp(Pacing, VirtualNanos, now)) break;
      const int64_t wake = PacerWake(Pacing, VirtualNanos, now, WindowOpen());
      std::this_thread::sleep_until(Clock::time_point(nanoseconds(std::max(wake, now + 100'000))));
      now = WallNanos();
    }
  } else {
    // Level with or behind the wall clock (a slow host): still keep the
    // window alive, and never race to catch up.
    if (!WindowOpen() || PacerRefreshDue(Pacing, now)) Service(now);
    EndIfAsked();
    HoldWhilePaused();
    PacerLimitLag(Pacing, VirtualNanos, WallNanos());
  }
  NextYieldNanos = PacerNextYield(VirtualNanos);
}

int64_t TimeOfDay() {
  // The time of day as if the pauses had not been.
  auto now = std::chrono::system_clock::now() -
             std::chrono::duration_cast<std::chrono::system_clock::duration>(nanoseconds(Paused));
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
  const int64_t toRefresh = Pacing.nextRefresh - WallNanos();
  return std::max<int64_t>(0, toRefresh + PresentDelay + FrameLengthNanos / 2);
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

int64_t PausedNanos() { return Paused; }

namespace live_detail {

void TakeScreenshot() {
  if (!Options.onScreenshot) return;
  IndexedPicture picture;
  RenderShownScreen(picture, true);
  const ScreenshotReport report = Options.onScreenshot(picture);
  if (report.line.empty()) return;
  if (TerminalOutput()) {
    // The terminal may be raw: the line starts and ends at the left margin.
    std::fprintf(stdout, "\r%s\n", report.line.c_str());
    std::fflush(stdout);
  } else if (report.failed) {
    std::fprintf(stderr, "%s\n", report.line.c_str());
    ShowWindowNote(report.line);
  }
}

bool TerminalPortKey(const std::string& key) {
  if (key != ScanKey(ScanF12)) return false;
  TakeScreenshot();
  return true;
}

}  // namespace live_detail
