// The platform layer: what the DOS machine did around the show (display,
// keyboard, terminal, clock, files), in back ends behind one interface: live
// (SDL2 window, terminal), headless (virtual clock only) and browser (the
// page's canvas, platform/browser/). The program starts one; it stays the
// active one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

struct HeadlessOptions {
  // Time of day at program start, in hundredths of a second since midnight.
  int64_t startHundredths = 12 * 3600 * 100;
  // Called at every 1/70 s of virtual time (frame index from 0), if set.
  std::function<void(int64_t frame)> onFrame;
  // Receives the text printed on the starting text screen, if set.
  std::function<void(const std::string& text, bool lineEnd)> onStartupText;
};

struct IndexedPicture;

// What F12's hook answers: one line for the user, and whether it says that
// the picture was not saved.
struct ScreenshotReport {
  std::string line;
  bool failed = false;
};

// What the program sets of the live platform.
struct LiveOptions {
  bool fullscreen = false;  // the window opens in full screen
  // The window's first size; 0 x 0: the largest whole multiple of 320 x 240
  // up to 3 that fits the desktop.
  int windowWidth = 0, windowHeight = 0;
  // The window's icon, iconSize x iconSize RGBA pixels, if set.
  const uint8_t* iconRgba = nullptr;
  int iconSize = 0;
  // F12 hands it the picture on screen; the line it returns is shown on the
  // terminal, if there is one. Without one, a failure goes to stderr and,
  // for a few seconds, to the window's title.
  std::function<ScreenshotReport(const IndexedPicture& picture)> onScreenshot;
};

// Live: opens nothing yet (the window opens at the first SetGraphicsMode);
// sets up the terminal for raw key reads when stdin is one. The keys of the
// port itself never reach the show: Alt+Enter (full screen), F12 (the
// screenshot) and Pause (picture, sound and clock stand still until Pause
// again).
void StartLivePlatform(const LiveOptions& options = {});
// The time the live platform has stood still for Pause so far, in
// nanoseconds; the clocks of the show leave it out. 0 headless.
int64_t PausedNanos();
void StartHeadlessPlatform(const HeadlessOptions& options);
// The active back end's name: "live", "headless".
const char* PlatformName();
// Whether the engine mixes the sound in step with the virtual clock (headless)
// rather than playing it through the audio output.
bool SoundOnVirtualClock();

// The platform as at program start: a live one stopped, then the headless
// one with default options, no key scheduled or waiting, the period machine
// and the screen reset.
void ResetPlatform();

// Shuts the platform down at program end: restores the terminal, writes the
// closing text screen to it (live), closes the window. Safe to call twice.
void StopPlatform(int status);

// Nanoseconds from now to the middle of the time that the picture now being
// drawn will be on the screen: to the next refresh, plus the time a refresh
// takes to show (measured), plus half a refresh period. Live with the window
// open; 0 otherwise. The engine answers position queries with what will be
// heard then, so that a picture drawn on a beat is seen on it.
int64_t PictureLeadNanos();

// Time of day in hundredths of a second since midnight, as ReadClock sees it
// (start time plus virtual time headless, the wall clock live).
int64_t TimeOfDayHundredths();

// Called by the surface when the graphics screen is set up (the live window
// opens on the first call) and when text is printed on the starting text
// screen before any graphics (the live platform echoes it to the terminal).
void OnGraphicsModeSet();
void OnStartupText(const std::string& text, bool lineEnd);

// Keys scheduled at virtual times (headless): entered into the key queue
// when VirtualNanos reaches `atNanos`. Keys must be added in time order.
void ScheduleKey(int64_t atNanos, const std::string& key);

// The show's executable by name: `name` in the current directory, or this
// program's own executable when the current directory has no such file.
// Returns an OS file descriptor, or -1 (also for anything but a regular file,
// which is refused without waiting on it).
int OpenShowFileByName(const char* name);
// The name of an open show file for messages: this program's own file as it
// was run (its first argument, such as "quox" or "./build/QUOX.EXE") when the
// handle is that file, else `name`.
std::string ShowFileNameOf(int handle, const char* name);
