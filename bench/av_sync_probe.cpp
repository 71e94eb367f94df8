// The A/V benchmark's reference: plays clicks through a PulseAudio server and
// turns a window white as each click is heard, so that the recording's own
// bias (picture time minus sound time of a perfect player) can be measured
// and subtracted.
//   av_sync_probe X Y W H CLICKS [MONITOR]
//   av_sync_probe record MONITOR PREFIX
// The window covers the screen rectangle (X, Y, W, H); a click sounds every
// 400.2 ms (the first 3 s after the start); the window stays white 50 ms.
// Without MONITOR the window turns white when the PulseAudio server says the
// click is being heard. With MONITOR, a PipeWire sink whose monitor is the
// reference: the probe records the monitor itself through PipeWire, stamped
// with the graph's clock, turns the window white once a click has come in,
// and prints for each flash how late it was ("late_ms L"), which the analysis
// takes off; pipewire-pulse's own reports are not used.
// record: records the PipeWire sink MONITOR's monitor, in mono at the graph's
// rate, until SIGINT or SIGTERM, into PREFIX.audio (16-bit) and
// PREFIX.apackets (one line a cycle: 1, the wall time of its first sample in
// microseconds of CLOCK_REALTIME, as ffmpeg's grabber stamps its frames, and
// its size in bytes), and the rate into PREFIX.arate.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/pipewire_monitor.h"

namespace {

constexpr int Rate = 44100;
// libpulse's interpolated time can run ahead while a stream starts, so the
// clicks begin once it has settled.
constexpr int64_t FirstClick = 3 * Rate;             // frames
// About 400 ms, not a whole number of milliseconds, so that the clicks fall
// at every phase of the grabber's millisecond.
constexpr int64_t ClickSpacing = 17650;  // frames
constexpr int64_t ClickLength = Rate * 3 / 1000;     // frames
constexpr int64_t WhiteNanos = 50'000'000;

pa_threaded_mainloop* Loop = nullptr;
pa_stream* Stream = nullptr;
int64_t FramesWritten = 0;  // mainloop thread
int64_t LastFrame = 0;      // frames to play in all

int64_t NowNanos() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool InClick(int64_t frame) {
  if (frame < FirstClick) return false;
  return (frame - FirstClick) % ClickSpacing < ClickLength;
}

void Write(pa_stream* stream, size_t bytes, void*) {
  void* data = nullptr;
  if (pa_stream_begin_write(stream, &data, &bytes) < 0 || !data) return;
  auto* samples = static_cast<int16_t*>(data);
  const size_t frames = bytes / 4;
  for (size_t i = 0; i < frames; ++i) {
    const int64_t frame = FramesWritten + int64_t(i);
    const int16_t value = frame < LastFrame && InClick(frame) ? 26000 : 0;
    samples[2 * i] = samples[2 * i + 1] = value;
  }
  FramesWritten += int64_t(frames);
  pa_stream_write(stream, data, frames * 4, nullptr, 0, PA_SEEK_RELATIVE);
}

void Signal(pa_context*, void*) { pa_threaded_mainloop_signal(Loop, 0); }
void StreamSignal(pa_stream*, void*) { pa_threaded_mainloop_signal(Loop, 0); }

bool ConnectPulse(bool asTheShow) {
  Loop = pa_threaded_mainloop_new();
  pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(Loop), "av_sync_probe");
  pa_context_set_state_callback(context, Signal, nullptr);
  pa_threaded_mainloop_lock(Loop);
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
      pa_threaded_mainloop_start(Loop) < 0) {
    pa_threaded_mainloop_unlock(Loop);
    return false;
  }
  for (;;) {
    pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) break;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      pa_threaded_mainloop_unlock(Loop);
      return false;
    }
    pa_threaded_mainloop_wait(Loop);
  }
  const pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, Rate, 2};
  Stream = pa_stream_new(context, "clicks", &sampleSpec, nullptr);
  pa_stream_set_state_callback(Stream, StreamSignal, nullptr);
  pa_stream_set_write_callback(Stream, Write, nullptr);
  pa_buffer_attr attr;
  attr.maxlength = uint32_t(-1);
  // On PipeWire the request the show's output makes, so that the graph runs
  // at the show's quantum, which the recording's bias depends on.
  attr.tlength = uint32_t(pa_usec_to_bytes(asTheShow ? 50'000 : 40'000, &sampleSpec));
  attr.prebuf = uint32_t(-1);
  attr.minreq = uint32_t(pa_usec_to_bytes(10'000, &sampleSpec));
  attr.fragsize = uint32_t(-1);
  const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                       PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_playback(Stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
    pa_threaded_mainloop_unlock(Loop);
    return false;
  }
  for (;;) {
    pa_stream_state_t state = pa_stream_get_state(Stream);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) {
      pa_threaded_mainloop_unlock(Loop);
      return false;
    }
    pa_threaded_mainloop_wait(Loop);
  }
  pa_threaded_mainloop_unlock(Loop);
  return true;
}

// The frame being heard now, or -1 before the server has said.
int64_t HeardFrame() {
  pa_usec_t usec = 0;
  pa_threaded_mainloop_lock(Loop);
  const int status = pa_stream_get_time(Stream, &usec);
  pa_threaded_mainloop_unlock(Loop);
  if (status < 0) return -1;
  return int64_t(usec) * Rate / 1'000'000;
}

PipeWireMonitor Watch;

volatile sig_atomic_t StopRecording = 0;
void OnStop(int) { StopRecording = 1; }

int RunRecorder(const char* sink, const std::string& prefix) {
  signal(SIGINT, OnStop);
  signal(SIGTERM, OnStop);
  if (!Watch.Start(sink, 300)) {
    std::fprintf(stderr, "av_sync_probe: cannot record %s's monitor through PipeWire\n", sink);
    return 1;
  }
  while (!StopRecording) {
    const timespec pause{0, 20'000'000};
    nanosleep(&pause, nullptr);
  }
  Watch.Stop();
  FILE* audio = std::fopen((prefix + ".audio").c_str(), "wb");
  FILE* packets = std::fopen((prefix + ".apackets").c_str(), "w");
  FILE* rate = std::fopen((prefix + ".arate").c_str(), "w");
  if (!audio || !packets || !rate) {
    std::fprintf(stderr, "av_sync_probe: cannot write %s.*\n", prefix.c_str());
    return 1;
  }
  std::fwrite(Watch.Samples(), sizeof(int16_t), Watch.SampleCount(), audio);
  for (size_t i = 0; i < Watch.CycleCount(); ++i)
    std::fprintf(packets, "1,%lld,%u\n", static_cast<long long>(Watch.Cycles()[i].realMicros),
                 Watch.Cycles()[i].frames * 2);
  std::fprintf(rate, "%d\n", Watch.Rate());
  std::fclose(audio);
  std::fclose(packets);
  std::fclose(rate);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "record") == 0) return RunRecorder(argv[2], argv[3]);
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: av_sync_probe X Y W H CLICKS [MONITOR] | record MONITOR PREFIX\n");
    return 2;
  }
  const char* monitor = argc == 7 ? argv[6] : nullptr;
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]);
  const int w = std::atoi(argv[3]), h = std::atoi(argv[4]), clicks = std::atoi(argv[5]);
  if (w <= 0 || h <= 0 || clicks <= 0) {
    std::fprintf(stderr, "av_sync_probe: bad geometry or click count\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "av_sync_probe: cannot open the display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = BlackPixel(display, screen);
  const Window window =
      XCreateWindow(display, RootWindow(display, screen), x, y, unsigned(w), unsigned(h), 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XSelectInput(display, window, ExposureMask);
  XMapRaised(display, window);
  for (XEvent event;;) {
    XNextEvent(display, &event);
    if (event.type == Expose) break;
  }
  GC gc = XCreateGC(display, window, 0, nullptr);
  auto fill = [&](unsigned long pixel) {
    XSetForeground(display, gc, pixel);
    XFillRectangle(display, window, gc, 0, 0, unsigned(w), unsigned(h));
    XSync(display, False);
  };
  fill(BlackPixel(display, screen));

  LastFrame = FirstClick + ClickSpacing * clicks;
  if (monitor && !Watch.Start(monitor)) {
    std::fprintf(stderr, "av_sync_probe: cannot record %s's monitor through PipeWire\n", monitor);
    return 1;
  }
  if (!ConnectPulse(monitor != nullptr)) {
    std::fprintf(stderr, "av_sync_probe: no PulseAudio server\n");
    return 1;
  }
  int shown = 0;
  int64_t whiteSince = -1;
  for (;;) {
    const bool heard = monitor ? Watch.Onsets() > size_t(shown)
                               : HeardFrame() >= FirstClick + ClickSpacing * shown;
    const int64_t now = NowNanos();
    if (shown < clicks && heard) {
      fill(WhitePixel(display, screen));
      whiteSince = now;
      if (monitor) std::printf("late_ms %.3f\n", double(NowNanos() - Watch.Onset(size_t(shown))) / 1e6);
      ++shown;
    } else if (whiteSince >= 0 && now - whiteSince >= WhiteNanos) {
      fill(BlackPixel(display, screen));
      whiteSince = -1;
      if (shown == clicks) break;
    }
    const timespec pause{0, 100'000};
    nanosleep(&pause, nullptr);
  }
  pa_threaded_mainloop_lock(Loop);
  pa_stream_disconnect(Stream);
  pa_threaded_mainloop_unlock(Loop);
  pa_threaded_mainloop_stop(Loop);
  if (monitor) {
    std::fprintf(stderr, "probe: graph quantum %u frames at %d Hz\n", Watch.Quantum(), Watch.Rate());
    Watch.Stop();
  }
  XCloseDisplay(display);
  return 0;
}
