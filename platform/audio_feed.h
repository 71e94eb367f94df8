// What the outputs that feed their device from a thread of their own share
// (platform/audio_pipewire.cpp, audio_alsa.cpp): the lead they keep mixed
// ahead of the heard frame, the queue they mix into, and the heard frame
// they publish from that thread to the show's, standing still while paused.
// Nothing else includes it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/audio_out.h"

namespace audio_feed {

constexpr int64_t Second = 1'000'000'000;

// Frames to keep mixed ahead of the heard frame: room for the picture's lead
// (up to about 25 ms), short enough that a new song is soon heard. 50 ms, or
// PULSE_LATENCY_MSEC, as the PulseAudio output's server reads it.
int64_t LeadFrames(int rate);

// The frames mixed and not yet handed to the device, in the card's form: a
// ring that grows as needed.
struct MixQueue {
  void Reset(const OutputForm& form, AudioRender render);
  // Mixes until the queue holds `frames`.
  void MixUpTo(size_t frames);
  // Copies the first `frames` (at most Frames()) to `out` in the form's
  // samples (8-bit unsigned, or 16-bit), leaving them in the queue.
  void CopyFront(void* out, size_t frames) const;
  void Drop(size_t frames);
  size_t Frames() const { return held; }
  size_t FrameBytes() const { return size_t(form.channels) * size_t(form.bits / 8); }

  OutputForm form{};
  AudioRender render = nullptr;
  std::vector<int16_t> ring;
  size_t first = 0, held = 0;
  int64_t mixed = 0;  // all the frames mixed
};

// What is heard: `frame` at `at` (steady clock, ns), running on from there
// with the wall clock while `running`, never past `limit` (the frames the
// device has taken).
struct Heard {
  int64_t frame = -1, at = 0, limit = 0;
  bool running = false;
};

// The heard frame, published by the feeding thread with a sequence lock: a
// reader that meets a write in progress retries a few times, then goes on
// with what it read before.
struct HeardClock {
  // Before the feeding thread starts.
  void Reset(int rate);
  // The feeding thread (or its lock held).
  void Publish(const Heard& heard);
  int64_t FrameNow(int64_t now) const;  // what it published last, run on to `now`
  // Stands still at the frame heard `now` (a pause) until the next Publish.
  void Hold(int64_t now);
  // The show's thread: the frame heard now, never less than it said before;
  // negative before the first buffer.
  int64_t Read();

  int rate = 1;
  Heard own;  // the feeding thread's: what it published last
  std::atomic<uint32_t> sequence{0};
  std::atomic<int64_t> frame{-1}, at{0}, limit{0};
  std::atomic<bool> running{false};
  Heard lastRead;      // the show's thread's: what it read whole last
  int64_t said = -1;   // the show's thread's: the frame it said last
};

}  // namespace audio_feed
