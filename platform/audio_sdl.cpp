// SDL2 audio: the device is fed from SDL's callback thread; what is heard is
// worked out from when the last callback began and how many buffers SDL's
// driver keeps ahead of the one being heard, which is all SDL says. Its ALSA
// driver keeps the device two periods deep (it asks for two, and writes each
// buffer with a blocking call once the callback has filled it): the buffer
// filled at a callback starts two buffers later. Its other drivers are
// taken to play the buffer after the one playing at the callback. What lies
// behind the device (ALSA's PulseAudio plugin and its server) SDL cannot say.
#include "platform/audio_out.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include "platform/windows/precision.h"
#include "platform/windows/wasapi.h"
#endif

namespace {

SDL_AudioDeviceID Device = 0;
AudioRender Render = nullptr;
OutputForm DeviceForm{};
int BufferFrames = 0;
// Frames between a callback's buffer and the listener that the output adds
// beyond the one buffer (WASAPI's, on Windows).
int64_t OutputLatencyFrames = 0;
int BuffersAhead = 1;  // buffers SDL's driver plays before the one a callback fills
std::vector<int16_t> Scratch;
int64_t FramesDone = 0;  // audio thread

// Where the last callback began, published by a sequence lock: the audio
// thread never waits; a reader that meets a write in progress retries a few
// times, then goes on with the pair it read before.
std::atomic<uint32_t> Sequence{0};
std::atomic<int64_t> CallbackFrame{0};
std::atomic<int64_t> CallbackNanos{0};
// The pair a query last read whole (main thread only).
int64_t LastFrameRead = 0, LastNanosRead = 0;
// While paused, the frame heard when the pause began (main thread only).
bool Paused = false;
int64_t PausedFrame = -1;

void FillDevice(void*, Uint8* stream, int length) {
#ifdef _WIN32
  UseExtendedPrecision();  // SDL's thread
#endif
  const int channels = DeviceForm.channels;
  const int sampleBytes = DeviceForm.bits / 8;
  const size_t frames = size_t(length) / size_t(channels * sampleBytes);

  uint32_t sequence = Sequence.load(std::memory_order_relaxed);
  Sequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  CallbackFrame.store(FramesDone, std::memory_order_relaxed);
  CallbackNanos.store(AudioNowNanos(), std::memory_order_relaxed);
  Sequence.store(sequence + 2, std::memory_order_release);

  if (Scratch.size() < frames * channels) Scratch.resize(frames * channels);  // not expected: sized at open
  Render(Scratch.data(), frames, FramesDone);
  const size_t samples = frames * channels;
  if (DeviceForm.bits == 8) {
    for (size_t i = 0; i < samples; ++i) stream[i] = Uint8((Scratch[i] >> 8) + 128);
  } else {
    SDL_memcpy(stream, Scratch.data(), samples * sizeof(int16_t));
  }
  FramesDone += int64_t(frames);
}

void CloseSdl() {
  if (Device == 0) return;
  SDL_CloseAudioDevice(Device);
  Device = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool OpenSdl(const OutputForm& form, AudioRender render, std::string& reason) {
  if (Device != 0) CloseSdl();
  QuietStandardError quiet;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    reason = SDL_GetError();
    return false;
  }
  SDL_AudioSpec wanted{};
  wanted.freq = form.rate;
  wanted.format = form.bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
  wanted.channels = Uint8(form.channels);
  // About 11.6 ms of sound per buffer, so the position heard is close to the
  // position mixed.
  wanted.samples = form.rate > 32000 ? 512 : 256;
  wanted.callback = FillDevice;
  SDL_AudioSpec obtained{};
  DeviceForm = form;
  Render = render;
  BufferFrames = wanted.samples;
  Scratch.assign(size_t(wanted.samples) * form.channels, 0);
  FramesDone = 0;
  OutputLatencyFrames = 0;
  CallbackFrame.store(0);
  CallbackNanos.store(0);
  LastFrameRead = LastNanosRead = 0;
  Paused = false;
  Device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (Device == 0) {
    reason = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  BufferFrames = obtained.samples;
  const char* driver = SDL_GetCurrentAudioDriver();
  BuffersAhead = driver && std::strcmp(driver, "alsa") == 0 ? 2 : 1;
  Scratch.assign(size_t(obtained.samples) * form.channels, 0);
#ifdef _WIN32
  if (std::strcmp(SDL_GetCurrentAudioDriver(), "wasapi") == 0)
    OutputLatencyFrames = WasapiOutputLatencyNanos() * form.rate / 1'000'000'000;
#endif
  SDL_PauseAudioDevice(Device, 0);
  return true;
}

void LockSdl() {
  if (Device != 0) SDL_LockAudioDevice(Device);
}

void UnlockSdl() {
  if (Device != 0) SDL_UnlockAudioDevice(Device);
}

int64_t HeardSdlFrame();

void PauseSdl(bool paused) {
  if (Device == 0 || paused == Paused) return;
  if (paused) PausedFrame = HeardSdlFrame();
  SDL_PauseAudioDevice(Device, paused ? 1 : 0);
  Paused = paused;
  if (!paused) {
    // Heard again from the first callback after the pause.
    SDL_LockAudioDevice(Device);
    CallbackNanos.store(0);
    SDL_UnlockAudioDevice(Device);
  }
}

int64_t HeardSdlFrame() {
  if (Paused) return PausedFrame;
  int64_t frame = LastFrameRead, nanos = LastNanosRead;
  for (int attempt = 0; attempt < 4; ++attempt) {
    uint32_t before = Sequence.load(std::memory_order_acquire);
    int64_t f = CallbackFrame.load(std::memory_order_relaxed);
    int64_t n = CallbackNanos.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if ((before & 1) == 0 && Sequence.load(std::memory_order_relaxed) == before) {
      frame = LastFrameRead = f;
      nanos = LastNanosRead = n;
      break;
    }
  }
  if (nanos == 0) return -1;
  // The buffer filled at the callback is heard after those ahead of it.
  int64_t elapsed = AudioNowNanos() - nanos;
  return frame + elapsed * DeviceForm.rate / 1000000000 - int64_t(BufferFrames) * BuffersAhead - OutputLatencyFrames;
}

}  // namespace

const AudioBackend SdlAudio = {"sdl", OpenSdl, CloseSdl, LockSdl, UnlockSdl, PauseSdl, HeardSdlFrame};
