#include "platform/audio_out.h"

namespace {

// The back ends in the order they are tried.
#ifdef __EMSCRIPTEN__
const AudioBackend* const Backends[] = {&BrowserAudio};
#else
const AudioBackend* const Backends[] = {&SdlAudio};
#endif

const AudioBackend* Open = nullptr;

}  // namespace

bool OpenAudioDevice(const OutputForm& form, AudioRender render, std::string& reason) {
  CloseAudioDevice();
  for (const AudioBackend* backend : Backends) {
    if (backend->open(form, render, reason)) {
      Open = backend;
      return true;
    }
  }
  return false;
}

void CloseAudioDevice() {
  if (!Open) return;
  Open->close();
  Open = nullptr;
}

bool AudioDeviceOpen() { return Open != nullptr; }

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
