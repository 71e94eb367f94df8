// PulseAudio output (PipeWire too, through pipewire-pulse, where PipeWire's
// own socket is out of reach): libpulse's threaded mainloop feeds the stream
// from its write callback, and the server says what is heard: timing
// reports, asked for every 20 ms, give the stream's read position and the
// sink's latency; the mainloop thread publishes the heard time to the show's
// thread without a lock, which runs it on with the wall clock between
// reports.
//
// pipewire-pulse's reports give the read position and the sink's latency as
// they stood at the graph's last cycle, stamped with the time of the answer,
// up to a quantum later. The position rises by a quantum's frames at each
// cycle, at the cycle's time: the cycles lie on the line through the least
// (time - position) of the recent reports, and the quantum is the least rise
// between them. The reports are also asked for right after each write, which
// the server requests right after a cycle, so that some fall close to the
// line. The buffer taken at a cycle starts that cycle's sink latency later;
// a sink that declares none beyond its resampler's (a null sink) fills its
// monitor a cycle later (as audio_pipewire.cpp says).
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/audio_out.h"

namespace {

constexpr int64_t Second = 1'000'000'000;
// Sound queued ahead of what is heard: room for the picture's lead (up to
// about 25 ms), short enough that a new song is soon heard.
constexpr pa_usec_t TargetLatency = 50'000;
constexpr pa_usec_t RequestSize = 10'000;
// How often the server is asked where the stream is.
constexpr pa_usec_t SampleInterval = 20'000;
// The server has this long to answer at start.
constexpr auto ConnectTimeout = std::chrono::seconds(3);

pa_threaded_mainloop* Loop = nullptr;
pa_context* Context = nullptr;
pa_stream* Stream = nullptr;
pa_time_event* Sampler = nullptr;
AudioRender Render = nullptr;
OutputForm Form{};
size_t FrameBytes = 0;
std::vector<int16_t> Scratch;
bool Corked = false;                   // mainloop lock
bool OnPipeWire = false;               // the server is pipewire-pulse
int64_t ReportsFrom = 0;               // reports older than this (wall clock, ns) are stale
// pipewire-pulse's cycles (mainloop thread): the recent reports' time less
// position (ns), and the rises of the position between them (ns of sound).
constexpr int64_t CycleWindow = 1'000'000'000;  // the reports of the last second
struct Report {
  int64_t at, value;
};
constexpr size_t CycleSlots = 512;
Report Offsets[CycleSlots], Rises[CycleSlots];
size_t OffsetCount = 0, RiseCount = 0, OffsetNext = 0, RiseNext = 0;
int64_t LastRead = -1;
std::atomic<int64_t> FramesWritten{0};

// The server's heard time (ns of stream time) when it was last read, at
// SampledAt (steady clock, ns), and whether it was running on then; a
// sequence lock as in the SDL back end.
std::atomic<uint32_t> Sequence{0};
std::atomic<int64_t> HeardNanos{0};
std::atomic<int64_t> SampledAt{0};
std::atomic<bool> Running{false};
int64_t LastHeardNanos = 0, LastSampledAt = 0;  // the show's thread
bool LastRunning = false;

int64_t RealNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The least value of the reports in `ring` made since `from`, or `otherwise`.
int64_t LeastSince(const Report* ring, size_t count, int64_t from, int64_t otherwise) {
  int64_t least = INT64_MAX;
  for (size_t i = 0; i < count; ++i)
    if (ring[i].at >= from) least = std::min(least, ring[i].value);
  return least == INT64_MAX ? otherwise : least;
}

void Note(Report* ring, size_t& count, size_t& next, Report report) {
  ring[next] = report;
  next = (next + 1) % CycleSlots;
  count = std::min(count + 1, CycleSlots);
}

// Starts the cycles' line afresh: the stream stopped (a pause, an underrun)
// and goes on later.
void ForgetCycles() {
  OffsetCount = RiseCount = OffsetNext = RiseNext = 0;
  LastRead = -1;
}

// pipewire-pulse: the heard time (ns of stream time) at the wall clock's
// `now` by the cycles' line, from a report of the read position `read` (ns
// of stream time) and the sink's latency `sink` made at `reportedAt`.
int64_t HeardOnPipeWire(int64_t read, int64_t sink, int64_t reportedAt, bool playing, int64_t now) {
  if (!playing || read < LastRead) ForgetCycles();
  if (playing) {
    if (LastRead >= 0 && read > LastRead && OffsetCount > 0) Note(Rises, RiseCount, RiseNext, {reportedAt, read - LastRead});
    Note(Offsets, OffsetCount, OffsetNext, {reportedAt, reportedAt - read});
  }
  LastRead = read;
  const pa_buffer_attr* attr = pa_stream_get_buffer_attr(Stream);
  const int64_t request = attr ? int64_t(attr->minreq / FrameBytes) * Second / Form.rate : 0;
  const int64_t cycle = LeastSince(Rises, RiseCount, now - CycleWindow, request);
  const int64_t line = LeastSince(Offsets, OffsetCount, now - CycleWindow, reportedAt - read);
  // The sound of the last cycle started at the line's time less a cycle.
  int64_t heard = (playing ? now : reportedAt) - line - cycle - sink;
  if (sink < cycle / 2) heard -= cycle;
  return heard;
}

// Mainloop thread (or the lock held): what the server's last timing report
// says is heard now. The report gives, at the server's moment `timestamp`
// (the wall clock), how far the server has read the stream and how much of
// that the sink has yet to play. libpulse's own interpolation is not used:
// it runs on while a stream waits to start (a sink whose earlier buffer has
// still to drain) and then holds a time far ahead.
void SampleHeard() {
  const pa_timing_info* timing = Stream ? pa_stream_get_timing_info(Stream) : nullptr;
  if (!timing || timing->read_index_corrupt) return;
  const int64_t reportedAt = int64_t(timing->timestamp.tv_sec) * Second + int64_t(timing->timestamp.tv_usec) * 1000;
  if (reportedAt < ReportsFrom) return;
  const bool running = timing->playing && !Corked;
  const int64_t read = int64_t(__int128(std::max<int64_t>(timing->read_index, 0)) * Second /
                               (int64_t(FrameBytes) * Form.rate));
  // A corked stream has been taken back out of the sink: its read position
  // is what has been heard.
  int64_t heard = read;
  if (Corked) {
    ForgetCycles();
  } else if (OnPipeWire) {
    heard = HeardOnPipeWire(read, int64_t(timing->sink_usec) * 1000, reportedAt, running, RealNanos());
  } else {
    heard -= int64_t(timing->sink_usec) * 1000;
    if (running) heard += std::max<int64_t>(0, RealNanos() - reportedAt);
  }
  const uint32_t sequence = Sequence.load(std::memory_order_relaxed);
  Sequence.store(sequence + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  HeardNanos.store(std::max<int64_t>(heard, 0), std::memory_order_relaxed);
  SampledAt.store(AudioNowNanos(), std::memory_order_relaxed);
  Running.store(running, std::memory_order_relaxed);
  Sequence.store(sequence + 2, std::memory_order_release);
}

// Asks the server for a timing report every SampleInterval.
void RequestReport();
void Sample(pa_mainloop_api*, pa_time_event* event, const struct timeval*, void*) {
  if (Stream) RequestReport();
  pa_context_rttime_restart(Context, event, pa_rtclock_now() + SampleInterval);
}

void Write(pa_stream* stream, size_t bytes, void*) {
  while (bytes >= FrameBytes) {
    void* data = nullptr;
    size_t size = bytes;
    if (pa_stream_begin_write(stream, &data, &size) < 0 || !data) return;
    const size_t frames = std::min(size, bytes) / FrameBytes;
    if (frames == 0) {
      pa_stream_cancel_write(stream);
      return;
    }
    const size_t samples = frames * size_t(Form.channels);
    if (Scratch.size() < samples) Scratch.resize(samples);
    const int64_t first = FramesWritten.load(std::memory_order_relaxed);
    Render(Scratch.data(), frames, first);
    if (Form.bits == 8) {
      auto* out = static_cast<uint8_t*>(data);
      for (size_t i = 0; i < samples; ++i) out[i] = uint8_t((Scratch[i] >> 8) + 128);
    } else {
      std::memcpy(data, Scratch.data(), samples * sizeof(int16_t));
    }
    if (pa_stream_write(stream, data, frames * FrameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
    FramesWritten.store(first + int64_t(frames), std::memory_order_release);
    bytes -= frames * FrameBytes;
  }
  SampleHeard();
  // pipewire-pulse asks for sound right after a cycle: a report now is close
  // to it.
  if (OnPipeWire) RequestReport();
}

void LatencyUpdated(pa_stream*, void*) { SampleHeard(); }
void ServerInfo(pa_context*, const pa_server_info* info, void* done) {
  OnPipeWire = info && info->server_name && std::strstr(info->server_name, "PipeWire");
  *static_cast<bool*>(done) = true;
}
void ContextChanged(pa_context*, void*) { pa_threaded_mainloop_signal(Loop, 0); }
void StreamChanged(pa_stream*, void*) { pa_threaded_mainloop_signal(Loop, 0); }

void ClosePulse() {
  if (!Loop) return;
  pa_threaded_mainloop_lock(Loop);
  if (Sampler) pa_threaded_mainloop_get_api(Loop)->time_free(Sampler);
  Sampler = nullptr;
  if (Stream) {
    pa_stream_set_write_callback(Stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(Stream, nullptr, nullptr);
    pa_stream_set_state_callback(Stream, nullptr, nullptr);
    pa_stream_disconnect(Stream);
    pa_stream_unref(Stream);
    Stream = nullptr;
  }
  if (Context) {
    pa_context_set_state_callback(Context, nullptr, nullptr);
    pa_context_disconnect(Context);
    pa_context_unref(Context);
    Context = nullptr;
  }
  pa_threaded_mainloop_unlock(Loop);
  pa_threaded_mainloop_stop(Loop);
  pa_threaded_mainloop_free(Loop);
  Loop = nullptr;
}

// Waits, with the lock held, until `ready` or `failed` says so or the time
// is up; false unless ready.
template <typename Ready, typename Failed>
bool WaitFor(Ready ready, Failed failed, std::chrono::steady_clock::time_point deadline) {
  while (!ready()) {
    if (failed() || std::chrono::steady_clock::now() >= deadline) return false;
    pa_threaded_mainloop_unlock(Loop);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pa_threaded_mainloop_lock(Loop);
  }
  return true;
}

bool OpenPulse(const OutputForm& form, AudioRender render, std::string& reason) {
  ClosePulse();
  QuietStandardError quiet;
  Form = form;
  Render = render;
  FrameBytes = size_t(form.channels) * size_t(form.bits / 8);
  Scratch.assign(size_t(form.rate / 10) * size_t(form.channels), 0);
  FramesWritten.store(0);
  Corked = false;
  ReportsFrom = 0;
  ForgetCycles();
  HeardNanos.store(0);
  SampledAt.store(0);
  Running.store(false);
  LastHeardNanos = LastSampledAt = 0;
  LastRunning = false;

  Loop = pa_threaded_mainloop_new();
  if (!Loop) {
    reason = "no PulseAudio mainloop";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + ConnectTimeout;
  pa_threaded_mainloop_lock(Loop);
  Context = pa_context_new(pa_threaded_mainloop_get_api(Loop), "QUOX");
  bool ready = false;
  if (Context) {
    pa_context_set_state_callback(Context, ContextChanged, nullptr);
    ready = pa_context_connect(Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
            pa_threaded_mainloop_start(Loop) >= 0 &&
            WaitFor([] { return pa_context_get_state(Context) == PA_CONTEXT_READY; },
                    [] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(Context)); }, deadline);
  }
  if (ready) {
    bool answered = false;
    OnPipeWire = false;
    if (pa_operation* operation = pa_context_get_server_info(Context, ServerInfo, &answered)) {
      pa_operation_unref(operation);
      WaitFor([&] { return answered; }, [] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(Context)); }, deadline);
    }
  }
  if (ready) {
    pa_sample_spec sampleSpec{};
    sampleSpec.format = form.bits == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16NE;
    sampleSpec.rate = uint32_t(form.rate);
    sampleSpec.channels = uint8_t(form.channels);
    Stream = pa_stream_new(Context, "QUOX", &sampleSpec, nullptr);
    ready = Stream != nullptr;
    if (ready) {
      pa_stream_set_state_callback(Stream, StreamChanged, nullptr);
      pa_stream_set_write_callback(Stream, Write, nullptr);
      pa_stream_set_latency_update_callback(Stream, LatencyUpdated, nullptr);
      pa_buffer_attr attr{};
      attr.maxlength = uint32_t(-1);
      attr.tlength = uint32_t(pa_usec_to_bytes(TargetLatency, &sampleSpec));
      attr.prebuf = uint32_t(-1);
      attr.minreq = uint32_t(pa_usec_to_bytes(RequestSize, &sampleSpec));
      attr.fragsize = uint32_t(-1);
      const auto flags = pa_stream_flags_t(PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_ADJUST_LATENCY);
      ready = pa_stream_connect_playback(Stream, nullptr, &attr, flags, nullptr, nullptr) >= 0 &&
              WaitFor([] { return pa_stream_get_state(Stream) == PA_STREAM_READY; },
                      [] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(Stream)); }, deadline);
    }
  }
  if (ready) Sampler = pa_context_rttime_new(Context, pa_rtclock_now() + SampleInterval, Sample, nullptr);
  if (!ready) {
    reason = Context ? pa_strerror(pa_context_errno(Context)) : "no PulseAudio context";
    pa_threaded_mainloop_unlock(Loop);
    ClosePulse();
    return false;
  }
  pa_threaded_mainloop_unlock(Loop);
  return true;
}

void LockPulse() {
  if (Loop) pa_threaded_mainloop_lock(Loop);
}

void UnlockPulse() {
  if (Loop) pa_threaded_mainloop_unlock(Loop);
}

void RequestReport() {
  if (pa_operation* operation = pa_stream_update_timing_info(Stream, nullptr, nullptr)) pa_operation_unref(operation);
}

void PausePulse(bool paused) {
  if (!Loop) return;
  pa_threaded_mainloop_lock(Loop);
  if (Stream && paused != Corked) {
    // The heard time stands still from here until a report made after the
    // change says where the stream is.
    SampleHeard();
    const int64_t heard = HeardNanos.load(std::memory_order_relaxed);
    Corked = paused;
    ForgetCycles();
    if (pa_operation* operation = pa_stream_cork(Stream, paused ? 1 : 0, nullptr, nullptr))
      pa_operation_unref(operation);
    ReportsFrom = RealNanos();
    const uint32_t sequence = Sequence.load(std::memory_order_relaxed);
    Sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    HeardNanos.store(heard, std::memory_order_relaxed);
    SampledAt.store(AudioNowNanos(), std::memory_order_relaxed);
    Running.store(false, std::memory_order_relaxed);
    Sequence.store(sequence + 2, std::memory_order_release);
    RequestReport();
  }
  pa_threaded_mainloop_unlock(Loop);
}

int64_t HeardPulseFrame() {
  int64_t heard = LastHeardNanos, at = LastSampledAt;
  bool running = LastRunning;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const uint32_t before = Sequence.load(std::memory_order_acquire);
    const int64_t h = HeardNanos.load(std::memory_order_relaxed);
    const int64_t a = SampledAt.load(std::memory_order_relaxed);
    const bool r = Running.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if ((before & 1) == 0 && Sequence.load(std::memory_order_relaxed) == before) {
      heard = LastHeardNanos = h;
      at = LastSampledAt = a;
      running = LastRunning = r;
      break;
    }
  }
  if (at == 0) return -1;
  // Between readings the stream plays on at the wall clock's pace; nothing
  // is heard that has not been written.
  if (running) heard += AudioNowNanos() - at;
  const int64_t frame = int64_t(__int128(heard) * Form.rate / Second);
  return std::min(frame, FramesWritten.load(std::memory_order_acquire));
}


}  // namespace

const AudioBackend PulseAudio = {"pulse",     OpenPulse,  ClosePulse,     LockPulse,
                                 UnlockPulse, PausePulse, HeardPulseFrame};

bool SetPulseLatency(int milliseconds) {
  if (!Loop) return false;
  pa_threaded_mainloop_lock(Loop);
  bool done = false;
  if (Stream) {
    pa_buffer_attr attr = *pa_stream_get_buffer_attr(Stream);
    attr.tlength = uint32_t(pa_usec_to_bytes(pa_usec_t(milliseconds) * 1000, pa_stream_get_sample_spec(Stream)));
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    if (pa_operation* operation = pa_stream_set_buffer_attr(Stream, &attr, nullptr, nullptr)) {
      pa_operation_unref(operation);
      done = true;
    }
  }
  pa_threaded_mainloop_unlock(Loop);
  return done;
}

