// Windows: what WASAPI says of the default output device, for the heard
// position of SDL's audio (audio_sdl.cpp).
#pragma once

#include <cstdint>

// The time from when SDL's WASAPI output takes a buffer of sound to when it
// is heard, beyond the one buffer SDL itself accounts for: the shared-mode
// stream's latency, and the part of WASAPI's buffer SDL keeps filled beyond
// one device period, asked of a client opened on the default device as SDL
// opens its own. 0 when WASAPI does not answer.
int64_t WasapiOutputLatencyNanos();
