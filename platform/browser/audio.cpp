// The browser's audio output: SDL2's browser audio (a ScriptProcessorNode of
// Web Audio) on the page's AudioContext, and the frame being heard, worked
// out from the context's clock and latencies.
#include <emscripten.h>

#include "platform/audio_out.h"

namespace {

// SDL2 makes an AudioContext of its own, and closes it when the device
// closes; the page's context (made at the start gesture, when the browser
// lets a page start sound) is used instead, every time.
EM_JS(void, UsePageAudioContext, (), {
  var context = Module['quoxAudioContext'];
  if (!context) return;
  if (!Module['SDL2']) Module['SDL2'] = {};
  Module['SDL2'].audioContext = context;
  if (context.state === 'suspended') context.resume();
});

// SDL2's node mixes a buffer whenever Web Audio asks for one; each request
// says when the buffer's first frame is played (playbackTime, on the
// context's clock). The frames are counted at the context's rate; `rate` is
// the rate the program mixes at, which SDL2 converts from.
EM_JS(void, FollowPageAudio, (int rate), {
  var sdl = Module['SDL2'];
  var node = sdl && sdl.audio && sdl.audio.scriptProcessorNode;
  var context = sdl && sdl.audioContext;
  if (!node || !context) { Module['quoxAudio'] = null; return; }
  var audio = {context: context, rate: rate, frames: 0, bufferFrame: -1, bufferTime: 0, heard: -1,
               clockTime: -1, clockAt: 0, opened: (Module['quoxAudioOpened'] || 0) + 1};
  Module['quoxAudioOpened'] = audio.opened;
  var mix = node.onaudioprocess;
  audio.node = node;
  audio.bufferLength = node.bufferSize;
  node.onaudioprocess = function (event) {
    // While paused SDL2 plays silence, which holds none of the program's frames.
    if (!audio.paused) {
      audio.resuming = false;
      audio.bufferFrame = audio.frames;
      audio.bufferTime = event.playbackTime;
      audio.frames += event.outputBuffer.length;
    }
    mix(event);
  };
  Module['quoxAudio'] = audio;
});

// A node that was asked for one more buffer as it closed would mix it with
// the device that SDL2 has freed by then: it is silenced first.
EM_JS(void, LeavePageAudio, (), {
  var audio = Module['quoxAudio'];
  if (audio && audio.node) audio.node.onaudioprocess = function (event) {};
  Module['quoxAudio'] = null;
});

EM_JS(void, PausePageAudio, (int paused), {
  var audio = Module['quoxAudio'];
  if (!audio) return;
  // Until the first buffer after the pause, the frame heard is the one of the pause.
  if (audio.paused && !paused) audio.resuming = true;
  audio.paused = paused !== 0;
});

// A frame played at context time t is heard baseLatency + outputLatency later.
EM_JS(double, PageHeardFrame, (), {
  var audio = Module['quoxAudio'];
  if (!audio || audio.bufferFrame < 0) return -1;
  if (audio.paused || audio.resuming) return audio.heard;
  var context = audio.context;
  // currentTime moves in steps of the audio thread's buffers: between two
  // steps it goes on with the page's clock (for at most 20 ms).
  var now = performance.now() / 1000, time = context.currentTime;
  if (time !== audio.clockTime) {
    audio.clockTime = time;
    audio.clockAt = now;
  }
  time += Math.min(now - audio.clockAt, 0.02);
  var heardTime = time - (context.baseLatency || 0) - (context.outputLatency || 0);
  var deviceFrame = audio.bufferFrame + (heardTime - audio.bufferTime) * context.sampleRate;
  var frame = Math.floor(deviceFrame * audio.rate / context.sampleRate);
  // The steps and the latencies are estimates: the frame heard never goes back.
  if (frame < audio.heard) frame = audio.heard;
  audio.heard = frame;
  return frame;
});

bool OpenBrowserAudio(const OutputForm& form, AudioRender render, std::string& reason) {
  UsePageAudioContext();
  if (!SdlAudio.open(form, render, reason)) return false;
  FollowPageAudio(form.rate);
  return true;
}

void CloseBrowserAudio() {
  LeavePageAudio();
  SdlAudio.close();
}
// No threads: SDL2 calls the mixer on the page's own thread, between its turns.
void LockBrowserAudio() {}
void UnlockBrowserAudio() {}

void PauseBrowserAudio(bool paused) {
  SdlAudio.pause(paused);
  PausePageAudio(paused ? 1 : 0);
}

int64_t HeardBrowserFrame() { return static_cast<int64_t>(PageHeardFrame()); }

}  // namespace

const AudioBackend BrowserAudio = {"web audio",        OpenBrowserAudio,  CloseBrowserAudio, LockBrowserAudio,
                                   UnlockBrowserAudio, PauseBrowserAudio, HeardBrowserFrame};
