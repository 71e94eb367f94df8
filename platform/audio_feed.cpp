/*
 * Mixes sound ahead into a ring and tells another thread which frame is being heard. The feeding
 * side tops the ring up with MixUpTo, copies frames out with CopyFront and calls Drop for those
 * the device took. It publishes device readings to HeardClock, and Read runs the last one on to
 * the present. The ring has no lock of its own.
 */
#include "platform/audio_feed.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace audio_feed {

namespace {

constexpr int64_t DefaultLeadMs = 50;

int64_t FrameAt(const Heard& heard, int64_t now, int rate) {
  if (!heard.running) return heard.frame;
  // 128 bits keep a long gap between readings from overflowing. At 48000 Hz, 10 ms past the
  // reading adds 480 frames, unless limit comes first.
  return std::min(heard.frame + int64_t(__int128(now - heard.at) * rate / Second), heard.limit);
}

}  // namespace

int64_t LeadFrames(int rate) {
  const char* latency = std::getenv("PULSE_LATENCY_MSEC");
  const int64_t ms = latency && std::atoi(latency) > 0 ? std::atoi(latency) : DefaultLeadMs;
  return ms * rate / 1000;
}

void MixQueue::Reset(const OutputForm& outputForm, AudioRender outputRender) {
  form = outputForm;
  render = outputRender;
  ring.assign(size_t(form.rate / 10) * size_t(form.channels), 0);
  first = held = 0;
  mixed = 0;
}

void MixQueue::MixUpTo(size_t frames) {
  const size_t channels = size_t(form.channels);
  const size_t slots = ring.size() / channels;
  if (frames > slots) {
    // Grows the ring, its contents first.
    std::vector<int16_t> grown(frames * 2 * channels);
    // Unwraps with the old slot count, so the oldest frame lands in slot 0 and first can restart
    // there.
    for (size_t i = 0; i < held; ++i)
      std::memcpy(&grown[i * channels], &ring[((first + i) % slots) * channels], channels * sizeof(int16_t));
    ring.swap(grown);
    first = 0;
  }
  const size_t capacity = ring.size() / channels;
  while (held < frames) {
    const size_t at = (first + held) % capacity;
    // A run stops at the ring's end, so render gets unbroken memory: with 4410 slots, first 4300
    // and held 100, 30 more frames come as 10, then 20 from slot 0.
    const size_t run = std::min(frames - held, capacity - at);
    render(&ring[at * channels], run, mixed);
    mixed += int64_t(run);
    held += run;
  }
}

void MixQueue::CopyFront(void* out, size_t frames) const {
  const size_t channels = size_t(form.channels);
  const size_t capacity = ring.size() / channels;
  auto* bytes = static_cast<uint8_t*>(out);
  for (size_t i = 0; i < std::min(frames, held); ++i) {
    const int16_t* frame = &ring[((first + i) % capacity) * channels];
    if (form.bits == 8) {
      // Signed to unsigned: -32768 gives 0, silence 128 and 32767 gives 255.
      for (size_t c = 0; c < channels; ++c) *bytes++ = uint8_t((frame[c] >> 8) + 128);
    } else {
      std::memcpy(bytes, frame, channels * sizeof(int16_t));
      bytes += channels * sizeof(int16_t);
    }
  }
}

void MixQueue::Drop(size_t frames) {
  frames = std::min(frames, held);
  first = (first + frames) % (ring.size() / size_t(form.channels));
  held -= frames;
}

void HeardClock::Reset(int outputRate) {
  rate = outputRate;
  Publish({});
  lastRead = {};
  said = -1;
}

void HeardClock::Publish(const Heard& heard) {
  own = heard;
  const uint32_t before = sequence.load(std::memory_order_relaxed);
  // An odd count marks a write under way. The separate load and store allow only one writer at a
  // time.
  sequence.store(before + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  frame.store(heard.frame, std::memory_order_relaxed);
  at.store(heard.at, std::memory_order_relaxed);
  limit.store(heard.limit, std::memory_order_relaxed);
  running.store(heard.running, std::memory_order_relaxed);
  sequence.store(before + 2, std::memory_order_release);
}

int64_t HeardClock::FrameNow(int64_t now) const { return FrameAt(own, now, rate); }

void HeardClock::Hold(int64_t now) { Publish({FrameNow(now), now, own.limit, false}); }

int64_t HeardClock::Read() {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const uint32_t before = sequence.load(std::memory_order_acquire);
    Heard read;
    read.frame = frame.load(std::memory_order_relaxed);
    read.at = at.load(std::memory_order_relaxed);
    read.limit = limit.load(std::memory_order_relaxed);
    read.running = running.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    // An even, unchanged count means that the four fields belong to one reading.
    if ((before & 1) == 0 && sequence.load(std::memory_order_relaxed) == before) {
      lastRead = read;
      break;
    }
  }
  // A new reading may lie behind the frame already said; the answer then stands still until the
  // clock catches up.
  said = std::max(said, FrameAt(lastRead, AudioNowNanos(), rate));
  return said < 0 ? -1 : said;
}

}  // namespace audio_feed
