// What the platform's units share: the table of operations each back end
// fills in, and the keys scheduled at virtual times.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// One back end of the platform. Each has its table and its start function
// (StartLivePlatform in live.cpp, StartHeadlessPlatform in headless.cpp,
// StartBrowserPlatform in browser/browser.cpp), which makes the table the
// active one; platform.cpp passes the platform's calls to it.
struct PlatformOps {
  const char* name;
  // The engine mixes the sound itself in step with the virtual clock, rather
  // than through the audio output.
  bool soundOnVirtualClock;
  void (*stop)(int status);
  void (*yield)();
  int64_t (*timeOfDay)();  // hundredths of a second since midnight
  int64_t (*pictureLead)();  // see PictureLeadNanos
  void (*graphicsModeSet)();
  void (*startupText)(const std::string& text, bool lineEnd);
};

extern const PlatformOps LiveOps;
extern const PlatformOps HeadlessOps;

// Makes `ops` the active back end and drops the keys scheduled before.
void UsePlatform(const PlatformOps& ops);

// Scheduled keys (platform/platform.cpp).
// Time of the next scheduled key, or INT64_MAX when there is none.
int64_t NextScheduledKeyNanos();
// Enters into the key queue every scheduled key due at `nanos` or earlier.
void PushScheduledKeys(int64_t nanos);
void ClearScheduledKeys();
