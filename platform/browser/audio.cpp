// The browser's audio output: the page's sound (platform/browser/sound.js),
// an AudioWorklet on the AudioContext the page made at the start gesture.
// The page asks for the mixing whenever its queue runs low, on its own
// thread between the show's turns; the frame being heard is worked out from
// the worklet's reports and the context's clock and latencies.
#include <emscripten.h>

#include <vector>

#include "platform/audio_out.h"
#include "platform/browser/browser.h"

namespace {

AudioRender Render = nullptr;
int Channels = 0;
int64_t Rendered = 0;
std::vector<int16_t> Mixed;

// Opens the page's sound at `rate` with `channels`; its mixing comes from
// QuoxMixAudio, as numbers from -1 to 1.
EM_ASYNC_JS(int, OpenPageSound, (int rate, int channels), {
  var sound = Module['quoxSound'];
  if (!sound) return 0;
  var mix = function (frames) {
    var at = _QuoxMixAudio(frames) >> 1, count = frames * channels;
    var ints = HEAP16.subarray(at, at + count), samples = new Float32Array(count);
    for (var i = 0; i < count; ++i) samples[i] = ints[i] / 32768;
    return samples;
  };
  return (await sound.open(rate, channels, mix)) ? 1 : 0;
});

EM_JS(void, ClosePageSound, (), { if (Module['quoxSound']) Module['quoxSound'].close(); });
EM_JS(void, PausePageSound, (int paused), { if (Module['quoxSound']) Module['quoxSound'].pause(paused !== 0); });
EM_JS(double, PageHeardFrame, (double atMs), { return Module['quoxSound'] ? Module['quoxSound'].heard(atMs) : -1; });

bool OpenBrowserAudio(const OutputForm& form, AudioRender render, std::string& reason) {
  Render = render;
  Channels = form.channels;
  Rendered = 0;
  if (!OpenPageSound(form.rate, form.channels)) {
    Render = nullptr;
    reason = "the page has no Web Audio";
    return false;
  }
  return true;
}

void CloseBrowserAudio() {
  ClosePageSound();
  Render = nullptr;
}

// No threads: the page mixes on its own thread, between the show's turns.
void LockBrowserAudio() {}
void UnlockBrowserAudio() {}

void PauseBrowserAudio(bool paused) { PausePageSound(paused ? 1 : 0); }

// Asked once a yield, at the yield's wall clock (platform/browser/browser.h).
int64_t HeardBrowserFrame() {
  static int64_t keptYield = -1, kept = -1;
  if (keptYield != BrowserYields) {
    kept = static_cast<int64_t>(PageHeardFrame(static_cast<double>(BrowserYieldWall) / 1e6));
    keptYield = BrowserYields;
  }
  return kept;
}

}  // namespace

// The next `frames` frames of the show's mixing, interleaved; silence once
// the device has closed.
extern "C" EMSCRIPTEN_KEEPALIVE int16_t* QuoxMixAudio(int frames) {
  Mixed.assign(static_cast<size_t>(frames) * static_cast<size_t>(Channels > 0 ? Channels : 1), 0);
  if (Render) Render(Mixed.data(), static_cast<size_t>(frames), Rendered);
  Rendered += frames;
  return Mixed.data();
}

const AudioBackend BrowserAudio = {"web audio",        OpenBrowserAudio,  CloseBrowserAudio, LockBrowserAudio,
                                   UnlockBrowserAudio, PauseBrowserAudio, HeardBrowserFrame};
