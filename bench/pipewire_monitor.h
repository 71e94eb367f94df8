// A PipeWire sink's monitor, recorded through PipeWire itself on the graph's
// data thread, each cycle's buffer stamped with the cycle's time: what the
// A/V benchmark (bench/av_sync_probe.cpp) and the PipeWire output's test
// (tests/audio/pipewire_test.cpp) hold the sound against. A monitor buffer's
// first sample is heard at the cycle's time less the capture's delay; the
// capture asks for a long latency of its own, so that the graph's quantum is
// the player's. Header only.
#pragma once

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

class PipeWireMonitor {
 public:
  // Mono, 16-bit, at the graph's rate, when kept.
  struct Cycle {
    int64_t realMicros;  // its first sample, in CLOCK_REALTIME
    uint32_t frames;
  };

  PipeWireMonitor() = default;
  PipeWireMonitor(const PipeWireMonitor&) = delete;
  PipeWireMonitor& operator=(const PipeWireMonitor&) = delete;
  ~PipeWireMonitor() { Stop(); }

  // Records SINK's monitor until Stop; with `keepSeconds`, keeps that much of
  // the sound. False when it does not run within 5 s.
  bool Start(const char* sink, int keepSeconds = 0) {
    pw_init(nullptr, nullptr);
    initialized_ = true;
    samples_.resize(size_t(keepSeconds) * 96000);  // up to 96 kHz
    cycles_.resize(size_t(keepSeconds) * 2000);
    loop_ = pw_thread_loop_new("monitor", nullptr);
    if (!loop_) return false;
    events_.version = PW_VERSION_STREAM_EVENTS;
    events_.param_changed = [](void* self, uint32_t id, const spa_pod* param) {
      static_cast<PipeWireMonitor*>(self)->Format(id, param);
    };
    events_.process = [](void* self) { static_cast<PipeWireMonitor*>(self)->Process(); };
    stream_ = pw_stream_new_simple(
        pw_thread_loop_get_loop(loop_), "monitor",
        pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_STREAM_CAPTURE_SINK,
                          "true", PW_KEY_TARGET_OBJECT, sink, PW_KEY_NODE_LATENCY, "8192/48000", nullptr),
        &events_, this);
    if (!stream_) return false;
    uint8_t podBuffer[512];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof podBuffer);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.channels = 1;
    info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    pw_thread_loop_start(loop_);
    pw_thread_loop_lock(loop_);
    const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    const int status = pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1);
    pw_thread_loop_unlock(loop_);
    if (status < 0) return false;
    for (int waited = 0; cycleSeen_.load() == 0; waited += 10) {
      if (waited > 5000) return false;
      const timespec pause{0, 10'000'000};
      nanosleep(&pause, nullptr);
    }
    return true;
  }

  // Takes the stream out of the graph: its data thread is done with it.
  void Stop() {
    if (loop_) {
      pw_thread_loop_lock(loop_);
      if (stream_) pw_stream_destroy(stream_);
      stream_ = nullptr;
      pw_thread_loop_unlock(loop_);
      pw_thread_loop_stop(loop_);
      pw_thread_loop_destroy(loop_);
      loop_ = nullptr;
    }
    if (initialized_) pw_deinit();
    initialized_ = false;
  }

  int Rate() const { return rate_.load(); }
  uint32_t Quantum() const { return quantum_.load(std::memory_order_relaxed); }
  // The times (CLOCK_MONOTONIC, ns) at which the sound first rose above
  // `threshold` after being below it, in order.
  size_t Onsets() const { return onsetCount_.load(std::memory_order_acquire); }
  int64_t Onset(size_t i) const { return onsets_[i]; }
  // The sound kept (after Stop).
  const int16_t* Samples() const { return samples_.data(); }
  size_t SampleCount() const { return sampleCount_.load(std::memory_order_acquire); }
  const Cycle* Cycles() const { return cycles_.data(); }
  size_t CycleCount() const { return cycleCount_.load(std::memory_order_acquire); }

  static constexpr float Threshold = 0.4f;

 private:
  void Format(uint32_t id, const spa_pod* param) {
    if (id != SPA_PARAM_Format || !param) return;
    spa_audio_info_raw info{};
    if (spa_format_audio_raw_parse(param, &info) >= 0) rate_.store(int(info.rate));
  }

  void Process() {
    pw_buffer* buffer = pw_stream_dequeue_buffer(stream_);
    if (!buffer) return;
    pw_time time{};
    pw_stream_get_time_n(stream_, &time, sizeof time);
    const spa_data& data = buffer->buffer->datas[0];
    const int rate = rate_.load();
    if (data.data && rate > 0 && time.rate.denom > 0) {
      const auto* samples = reinterpret_cast<const float*>(static_cast<const uint8_t*>(data.data) + data.chunk->offset);
      const uint32_t count = data.chunk->size / sizeof(float);
      quantum_.store(count, std::memory_order_relaxed);
      const int64_t first = time.now - time.delay * 1'000'000'000 * time.rate.num / time.rate.denom;
      for (uint32_t i = 0; i < count; ++i) {
        const bool on = std::fabs(samples[i]) > Threshold;
        const size_t n = onsetCount_.load(std::memory_order_relaxed);
        if (on && !inSound_ && n < MaxOnsets) {
          onsets_[n] = first + int64_t(i) * 1'000'000'000 / rate;
          onsetCount_.store(n + 1, std::memory_order_release);
        }
        inSound_ = on;
      }
      const size_t have = sampleCount_.load(std::memory_order_relaxed);
      const size_t cycle = cycleCount_.load(std::memory_order_relaxed);
      if (have + count <= samples_.size() && cycle < cycles_.size()) {
        for (uint32_t i = 0; i < count; ++i)
          samples_[have + i] = int16_t(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767));
        timespec real, mono;
        clock_gettime(CLOCK_REALTIME, &real);
        clock_gettime(CLOCK_MONOTONIC, &mono);
        const int64_t offset =
            (int64_t(real.tv_sec) - int64_t(mono.tv_sec)) * 1'000'000'000 + real.tv_nsec - mono.tv_nsec;
        cycles_[cycle] = {(first + offset) / 1000, count};
        sampleCount_.store(have + count, std::memory_order_release);
        cycleCount_.store(cycle + 1, std::memory_order_release);
      }
      cycleSeen_.store(1);
    }
    pw_stream_queue_buffer(stream_, buffer);
  }

  static constexpr size_t MaxOnsets = 4096;
  bool initialized_ = false;
  pw_thread_loop* loop_ = nullptr;
  pw_stream* stream_ = nullptr;
  pw_stream_events events_{};
  std::atomic<int> rate_{0};
  std::atomic<int> cycleSeen_{0};
  std::atomic<uint32_t> quantum_{0};
  bool inSound_ = false;  // data thread
  int64_t onsets_[MaxOnsets];
  std::atomic<size_t> onsetCount_{0};
  std::vector<int16_t> samples_;
  std::atomic<size_t> sampleCount_{0};
  std::vector<Cycle> cycles_;
  std::atomic<size_t> cycleCount_{0};
};
