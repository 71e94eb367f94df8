// ALSA output, where SDL_AUDIODRIVER names SDL's ALSA driver first: a thread
// of the back end's own feeds the PCM device (AUDIODEV, else "default", as
// SDL takes it), and the heard frame comes from the device: the frames
// written less its delay, which counts what lies behind the device too (the
// server's latency, through ALSA's PulseAudio plugin). The thread reads the
// delay as it wakes, every half period, and publishes the heard frame to the
// show's thread, which runs it on with the wall clock between readings.
//
// The thread keeps the lead mixed ahead of the heard frame, and the device
// at least two periods deep (a server's latency may be most of the lead).
//
// Through the PulseAudio plugin the delay is libpulse's interpolated
// latency, whose clock never goes back: where the server holds a new stream
// back at its start (a sink that has played far ahead), that clock runs on
// meanwhile, and the heard frame is early for as long once the sound flows.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio_feed.h"
#include "platform/audio_out.h"

namespace {

constexpr unsigned PeriodMs = 10;
constexpr snd_pcm_uframes_t DevicePeriods = 2;  // the least the device holds

snd_pcm_t* Pcm = nullptr;
std::thread Feeder;
// Held while the feeding thread mixes and calls the device, and by the
// back end's lock.
std::recursive_mutex Lock;
std::condition_variable_any Wake;

// Lock held.
bool Stopping = false, Paused = false, CanPause = false;
snd_pcm_uframes_t BufferFrames = 0, PeriodFrames = 0;
int64_t LeadFrames = 0;
int64_t Written = 0;  // frames handed to the device
audio_feed::MixQueue Mixed;
std::vector<uint8_t> Bytes;
audio_feed::HeardClock Heard;

// Lock held: reads where the device is, publishes the heard frame, and
// writes what keeps the lead.
void FeedOnce() {
  snd_pcm_sframes_t avail = 0, delay = 0;
  const int64_t before = AudioNowNanos();
  int error = snd_pcm_avail_delay(Pcm, &avail, &delay);
  const int64_t at = before + (AudioNowNanos() - before) / 2;
  if (error < 0) {
    // An underrun has played all that was written; a suspend lost the rest.
    Heard.Publish({Written, at, Written, false});
    snd_pcm_recover(Pcm, error, 1);
    return;
  }
  const bool running = snd_pcm_state(Pcm) == SND_PCM_STATE_RUNNING;
  const int64_t filled = int64_t(BufferFrames) - std::min<int64_t>(avail, int64_t(BufferFrames));
  const int64_t heard = Written - std::max<int64_t>(running ? delay : filled, 0);
  if (running) Heard.Publish({heard, at, Written, true});

  int64_t wanted = std::max(heard + LeadFrames - Written, int64_t(DevicePeriods * PeriodFrames) - filled);
  wanted = std::min<int64_t>(wanted, avail);
  if (wanted <= 0) return;
  Mixed.MixUpTo(size_t(wanted));
  if (Bytes.size() < size_t(wanted) * Mixed.FrameBytes()) Bytes.resize(size_t(wanted) * Mixed.FrameBytes());
  Mixed.CopyFront(Bytes.data(), size_t(wanted));
  const snd_pcm_sframes_t done = snd_pcm_writei(Pcm, Bytes.data(), snd_pcm_uframes_t(wanted));
  if (done > 0) {
    Mixed.Drop(size_t(done));
    Written += done;
  } else if (done < 0 && done != -EAGAIN) {
    Heard.Publish({Written, at, Written, false});
    snd_pcm_recover(Pcm, int(done), 1);
  }
}

void Feed() {
  const auto nap = std::chrono::microseconds(int64_t(PeriodFrames) * 1'000'000 / Mixed.form.rate / 2);
  std::unique_lock<std::recursive_mutex> hold(Lock);
  while (!Stopping) {
    if (!Paused) FeedOnce();
    Wake.wait_for(hold, nap);
  }
}

void CloseAlsa() {
  if (Feeder.joinable()) {
    {
      std::lock_guard<std::recursive_mutex> hold(Lock);
      Stopping = true;
    }
    Wake.notify_all();
    Feeder.join();
  }
  if (Pcm) {
    snd_pcm_drop(Pcm);
    snd_pcm_close(Pcm);
    Pcm = nullptr;
  }
}

// Sets the device up in the card's form, a period of PeriodMs and room for
// the lead; false with the reason.
bool SetUp(const OutputForm& form, std::string& reason) {
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  unsigned rate = unsigned(form.rate);
  snd_pcm_uframes_t period = rate * PeriodMs / 1000;
  snd_pcm_uframes_t buffer = snd_pcm_uframes_t(LeadFrames) + 4 * period;
  int error = snd_pcm_hw_params_any(Pcm, hw);
  if (error >= 0) error = snd_pcm_hw_params_set_access(Pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (error >= 0) error = snd_pcm_hw_params_set_format(Pcm, hw, form.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16);
  if (error >= 0) error = snd_pcm_hw_params_set_channels(Pcm, hw, unsigned(form.channels));
  if (error >= 0) error = snd_pcm_hw_params_set_rate_resample(Pcm, hw, 1);
  if (error >= 0) error = snd_pcm_hw_params_set_rate(Pcm, hw, rate, 0);
  if (error >= 0) error = snd_pcm_hw_params_set_period_size_near(Pcm, hw, &period, nullptr);
  if (error >= 0) error = snd_pcm_hw_params_set_buffer_size_near(Pcm, hw, &buffer);
  if (error >= 0) error = snd_pcm_hw_params(Pcm, hw);
  if (error < 0) {
    reason = std::string("the ALSA device does not take the card's form: ") + snd_strerror(error);
    return false;
  }
  CanPause = snd_pcm_hw_params_can_pause(hw);
  snd_pcm_hw_params_get_period_size(hw, &PeriodFrames, nullptr);
  snd_pcm_hw_params_get_buffer_size(hw, &BufferFrames);

  snd_pcm_sw_params_t* sw;
  snd_pcm_sw_params_alloca(&sw);
  error = snd_pcm_sw_params_current(Pcm, sw);
  if (error >= 0) error = snd_pcm_sw_params_set_start_threshold(Pcm, sw, PeriodFrames);
  if (error >= 0) error = snd_pcm_sw_params_set_avail_min(Pcm, sw, PeriodFrames);
  if (error >= 0) error = snd_pcm_sw_params(Pcm, sw);
  if (error >= 0) error = snd_pcm_prepare(Pcm);
  if (error < 0) {
    reason = std::string("the ALSA device did not start: ") + snd_strerror(error);
    return false;
  }
  return true;
}

bool OpenAlsa(const OutputForm& form, AudioRender render, std::string& reason) {
  CloseAlsa();
  QuietStandardError quiet;
  const char* named = std::getenv("AUDIODEV");
  const char* device = named && *named ? named : "default";
  const int error = snd_pcm_open(&Pcm, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (error < 0) {
    Pcm = nullptr;
    reason = std::string("no ALSA device ") + device + ": " + snd_strerror(error);
    return false;
  }
  Stopping = Paused = false;
  Written = 0;
  LeadFrames = audio_feed::LeadFrames(form.rate);
  Mixed.Reset(form, render);
  Heard.Reset(form.rate);
  if (!SetUp(form, reason)) {
    CloseAlsa();
    return false;
  }
  Feeder = std::thread(Feed);
  return true;
}

void LockAlsa() { Lock.lock(); }
void UnlockAlsa() { Lock.unlock(); }

void PauseAlsa(bool paused) {
  std::lock_guard<std::recursive_mutex> hold(Lock);
  if (!Pcm || paused == Paused) return;
  if (paused) {
    // The heard frame stands still from here; it goes on from the first
    // reading after the pause.
    Heard.Hold(AudioNowNanos());
    if (CanPause && snd_pcm_state(Pcm) == SND_PCM_STATE_RUNNING)
      snd_pcm_pause(Pcm, 1);
    else
      snd_pcm_drop(Pcm);  // what was written and not heard is lost
  } else if (snd_pcm_state(Pcm) == SND_PCM_STATE_PAUSED) {
    snd_pcm_pause(Pcm, 0);
  } else {
    snd_pcm_prepare(Pcm);
  }
  Paused = paused;
  Wake.notify_all();
}

int64_t HeardAlsaFrame() { return Heard.Read(); }

}  // namespace

const AudioBackend AlsaAudio = {"alsa", OpenAlsa, CloseAlsa, LockAlsa, UnlockAlsa, PauseAlsa, HeardAlsaFrame};
