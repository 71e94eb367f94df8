// SDL2 audio output of the live platform, in a card's output form. Internal to
// the engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sound/engine.h"

// Fills `frames` interleaved frames in the form's channel count, 16-bit (8-bit
// forms already quantized to their top byte). `firstFrame` counts the frames
// rendered since the device opened. Runs on the audio thread.
using AudioRender = void (*)(int16_t* interleaved, size_t frames, int64_t firstFrame);

// Opens the default output device in the given form (SDL converts to the
// host's) and starts it. On failure returns false with a reason.
bool OpenAudioDevice(const OutputForm& form, AudioRender render, std::string& reason);
void CloseAudioDevice();
bool AudioDeviceOpen();
// Held while the main thread changes what the audio thread reads.
void LockAudioDevice();
void UnlockAudioDevice();
// The frame (counted like firstFrame) that the listener hears now; negative
// before the first buffer. Lock-free; cheap.
int64_t HeardAudioFrame();
