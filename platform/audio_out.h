// Audio output of the live platform: a device that plays what the engine
// renders, in a sound card's output form. Back ends implement AudioBackend;
// the calls below go to the one that opened the device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The form a card puts out.
struct OutputForm {
  int bits;      // 8 or 16
  int channels;  // 1 or 2
  int rate;      // Hz
};

// Fills `frames` interleaved frames in the form's channel count, 16-bit (8-bit
// forms already quantized to their top byte). `firstFrame` counts the frames
// rendered since the device opened. Runs on the back end's audio thread.
using AudioRender = void (*)(int16_t* interleaved, size_t frames, int64_t firstFrame);

struct AudioBackend {
  const char* name;
  // Opens the default output device in the given form (the back end converts
  // to the host's) and starts it. On failure returns false with a reason.
  bool (*open)(const OutputForm& form, AudioRender render, std::string& reason);
  void (*close)();
  // Held while the main thread changes what the audio thread reads.
  void (*lock)();
  void (*unlock)();
  // Stops the sound where it is (the heard frame stands still) or goes on.
  void (*pause)(bool paused);
  // The frame (counted like firstFrame) that the listener hears now; negative
  // before the first buffer. Lock-free; cheap.
  int64_t (*heardFrame)();
};

// PipeWire, natively (platform/audio_pipewire.cpp): the heard frame from the
// graph's clock.
extern const AudioBackend PipeWireAudio;
// PulseAudio (platform/audio_pulse.cpp): the heard frame is the server's;
// also PipeWire through pipewire-pulse where PipeWire's own socket is out of
// reach.
extern const AudioBackend PulseAudio;
bool SetPulseLatency(int milliseconds);
// ALSA (platform/audio_alsa.cpp), where SDL_AUDIODRIVER names SDL's ALSA
// driver: the heard frame from the device's delay.
extern const AudioBackend AlsaAudio;
// SDL2 audio (platform/audio_sdl.cpp): the heard frame is estimated from the
// callbacks.
extern const AudioBackend SdlAudio;
// SDL2's browser audio on the page's Web Audio context (platform/browser/audio.cpp).
extern const AudioBackend BrowserAudio;

// The first open tries the back ends in turn (PipeWire, PulseAudio, ALSA, then
// SDL2; in the browser the page's Web Audio); the first that opens is the one the
// program uses from then on. On failure the reason is the last back end's.
bool OpenAudioDevice(const OutputForm& form, AudioRender render, std::string& reason);
void CloseAudioDevice();
bool AudioDeviceOpen();
// The back end in use ("pipewire", "pulse", "alsa", "sdl"), or "" before one has
// opened.
const char* AudioBackendName();
void LockAudioDevice();
void UnlockAudioDevice();
void PauseAudioDevice(bool paused);
int64_t HeardAudioFrame();
// For tests: asks the PulseAudio server for another latency (sound queued
// ahead of what is heard); false unless the PulseAudio output is open.
bool SetAudioLatencyForTesting(int milliseconds);
// For tests: closes the device, and the next open tries the back ends anew.
void ForgetAudioBackendForTesting();

// The steady clock in nanoseconds: the outputs' time of their reports.
int64_t AudioNowNanos();

// True when SDL_AUDIODRIVER names one of SDL's drivers other than those
// whose servers the program asks itself (pulseaudio, pulse, pipewire): the
// device is then SDL's, or ALSA's (below). SDL tries the names of a list in
// turn; the first decides.
bool AudioDriverLeftToSdl();
// True when the driver SDL_AUDIODRIVER names first is SDL's ALSA driver: the
// program plays to ALSA itself.
bool AudioDriverNamesAlsa();

// Keeps the sound libraries' own complaints (ALSA prints several lines when
// there is no card) off the terminal while a device is sought; the engine
// reports a failure in one line of its own.
struct QuietStandardError {
  int saved;
  QuietStandardError();
  ~QuietStandardError();
};
