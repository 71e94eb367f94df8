// What the platform's units share: the live and headless implementations
// behind platform.h, and the keys scheduled at virtual times.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

// Headless (platform/headless.cpp).
void StartHeadless(const HeadlessOptions& options);
void HeadlessYield();
int64_t HeadlessTimeOfDay();
void HeadlessStartupText(const std::string& text, bool lineEnd);

// Live (platform/live.cpp).
void StartLive();
void StopLive(int status);
void LiveYield();
int64_t LiveTimeOfDay();
void LiveGraphicsModeSet();
void LiveStartupText(const std::string& text, bool lineEnd);

// Scheduled keys (platform/platform.cpp).
// Time of the next scheduled key, or INT64_MAX when there is none.
int64_t NextScheduledKeyNanos();
// Enters into the key queue every scheduled key due at `nanos` or earlier.
void PushScheduledKeys(int64_t nanos);
void ClearScheduledKeys();
