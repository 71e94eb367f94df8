/*
 * Sends the program's audio calls to one back end out of a list fixed per platform. The first that
 * opens is remembered in Chosen, and later opens go to it alone; Open is set only while a device
 * is open, and without it the forwarding calls do nothing or return -1. The rest serves the back
 * ends: a steady clock, the reading of SDL_AUDIODRIVER and a guard that silences standard error.
 */
#include "platform/audio_out.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// The back ends in the order they are tried.
#ifdef __EMSCRIPTEN__
const AudioBackend* const Backends[] = {&BrowserAudio};
#elif defined(_WIN32)
// SDL2 on WASAPI.
const AudioBackend* const Backends[] = {&SdlAudio};
#else
const AudioBackend* const Backends[] = {&PipeWireAudio, &PulseAudio, &AlsaAudio, &SdlAudio};
#endif

// Whether SDL_AUDIODRIVER leaves a back end to be tried: the program's own
// servers unless it names another of SDL's drivers, ALSA only where it names
// ALSA.
bool Wanted(const AudioBackend* backend) {
#if !defined(__EMSCRIPTEN__) && !defined(_WIN32)
  if (backend == &PipeWireAudio || backend == &PulseAudio) return !AudioDriverLeftToSdl();
  if (backend == &AlsaAudio) return AudioDriverNamesAlsa();
#endif
  (void)backend;
  return true;
}

const AudioBackend* Chosen = nullptr;  // the first that opened
const AudioBackend* Open = nullptr;

}  // namespace

bool OpenAudioDevice(const OutputForm& form, AudioRender render, std::string& reason) {
  CloseAudioDevice();
  // Once a back end has been chosen, its failure is final for this call: no other is tried, and
  // Chosen stays for the next attempt.
  if (Chosen) {
    if (!Chosen->open(form, render, reason)) return false;
    Open = Chosen;
    return true;
  }
  for (const AudioBackend* backend : Backends) {
    if (Wanted(backend) && backend->open(form, render, reason)) {
      Open = Chosen = backend;
      return true;
    }
  }
  return false;
}

void CloseAudioDevice() {
  if (!Open) return;
  Open->close();
  // Chosen is kept, so AudioBackendName still answers after a close.
  Open = nullptr;
}

bool AudioDeviceOpen() { return Open != nullptr; }

const char* AudioBackendName() { return Chosen ? Chosen->name : ""; }

void ForgetAudioBackendForTesting() {
  CloseAudioDevice();
  Chosen = nullptr;
}

void LockAudioDevice() {
  if (Open) Open->lock();
}

void UnlockAudioDevice() {
  if (Open) Open->unlock();
}

void PauseAudioDevice(bool paused) {
  if (Open) Open->pause(paused);
}

int64_t HeardAudioFrame() { return Open ? Open->heardFrame() : -1; }

#if defined(__EMSCRIPTEN__) || defined(_WIN32)
bool SetAudioLatencyForTesting(int) { return false; }
#else
bool SetAudioLatencyForTesting(int milliseconds) { return Open == &PulseAudio && SetPulseLatency(milliseconds); }
#endif

namespace {

// The first name of SDL_AUDIODRIVER's list and its length, or nullptr.
const char* FirstAudioDriver(size_t& length) {
  const char* list = std::getenv("SDL_AUDIODRIVER");
  if (!list) return nullptr;
  while (*list == ',') ++list;
  if (!*list) return nullptr;
  // The name is not terminated at length, as it points into the whole list: ",,alsa,pulse" gives
  // "alsa,pulse" with length 4.
  length = std::strcspn(list, ",");
  return list;
}

bool Names(const char* name, size_t length, const char* driver) {
  // Equal lengths are needed so that "pulse" does not match the start of "pulseaudio".
  return length == std::strlen(driver) && strncasecmp(name, driver, length) == 0;
}

}  // namespace

int64_t AudioNowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool AudioDriverLeftToSdl() {
  size_t length = 0;
  const char* first = FirstAudioDriver(length);
  // Unset, empty or only commas counts as no choice, so PipeWire and PulseAudio are tried. With
  // "alsa,pulse" only the first name counts, and both are passed over.
  if (!first) return false;
  for (const char* ours : {"pulseaudio", "pulse", "pipewire"})
    if (Names(first, length, ours)) return false;
  return true;
}

bool AudioDriverNamesAlsa() {
  size_t length = 0;
  const char* first = FirstAudioDriver(length);
  return first && Names(first, length, "alsa");
}

QuietStandardError::QuietStandardError() {
  // Text written earlier must leave before descriptor 2 is redirected. The redirection holds for
  // the whole process, other threads included.
  std::fflush(stderr);
  saved = dup(2);
#ifdef _WIN32
  int null = open("NUL", O_WRONLY | O_CLOEXEC);
#else
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
#endif
  if (null >= 0) {
    dup2(null, 2);
    close(null);
  }
}

QuietStandardError::~QuietStandardError() {
  if (saved < 0) return;
  // Flushed while descriptor 2 still leads to the null device, so that text buffered meanwhile
  // does not appear after the restore.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
}
