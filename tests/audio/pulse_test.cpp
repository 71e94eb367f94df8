// The PulseAudio back end against a real server: a PulseAudio daemon of the
// test's own (its own XDG_RUNTIME_DIR) with a null sink, whose monitor `parec`
// records. The sound played names its own frame numbers (low 15 bits left,
// the next 15 right), so each recorded chunk says which frames the sink has
// just begun to play; the heard frame the back end reports at that moment
// must agree within 2 ms, before and after the stream's latency changes; and
// so through ALSA's PulseAudio plugin, where SDL_AUDIODRIVER=alsa has the
// program play to ALSA.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_out.h"
#include "tests/audio/sound_server.h"
#include "tests/support/files.h"

namespace {

using namespace sound_server;
constexpr int Rate = 44100;

// The frames the render callback writes: each names itself.
std::atomic<int64_t> FramesRendered{0};
void RenderFrameNumbers(int16_t* out, size_t frames, int64_t first) {
  for (size_t i = 0; i < frames; ++i) {
    const int64_t frame = first + int64_t(i);
    out[2 * i] = int16_t(frame & 0x7FFF);
    out[2 * i + 1] = int16_t(frame >> 15 & 0x7FFF);
  }
  FramesRendered.store(first + int64_t(frames));
}

// One chunk of the recording: the frames it held, the heard frame the back
// end reported when it came in, and the frames rendered by then.
struct Chunk {
  int64_t first, last, frames, heard, rendered;
};

class PulseServer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Installed("pulseaudio")) << "pulseaudio is not installed (quox.sh installs it)";
    ASSERT_TRUE(Installed("parec")) << "parec is not installed (pulseaudio-utils; quox.sh installs it)";
    environment.emplace(dir);
    ASSERT_TRUE(Spawn(server,
                      {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                       "-L", "module-native-protocol-unix", "-L",
                       "module-null-sink sink_name=quox rate=44100 format=s16le channels=2"},
                      false));
    ASSERT_TRUE(SucceedsWithin("pactl info", 20)) << "the PulseAudio server did not start";
  }

  void TearDown() override {
    CloseAudioDevice();
    StopRecording();
    server.Stop();
    environment.reset();
  }

  // Records the monitor from now on; each chunk is noted with the back end's
  // heard frame at its arrival.
  void StartRecording() {
    ASSERT_TRUE(Spawn(recorder,
                      {"parec", "-d", "quox.monitor", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                       "--latency-msec=2"},
                      true));
    reader = std::thread([this] {
      std::vector<int16_t> buffer(8192);
      size_t carry = 0;  // bytes of a frame split between reads
      for (;;) {
        const ssize_t n = read(recorder.output, reinterpret_cast<char*>(buffer.data()) + carry,
                               buffer.size() * 2 - carry);
        if (n <= 0) return;
        const int64_t heard = HeardAudioFrame();
        const int64_t rendered = FramesRendered.load();
        const size_t bytes = carry + size_t(n);
        const size_t frames = bytes / 4;
        if (frames > 0) {
          auto number = [&](size_t i) { return int64_t(buffer[2 * i]) | int64_t(buffer[2 * i + 1]) << 15; };
          std::lock_guard<std::mutex> hold(lock);
          chunks.push_back({number(0), number(frames - 1), int64_t(frames), heard, rendered});
        }
        carry = bytes % 4;
        std::memmove(buffer.data(), reinterpret_cast<char*>(buffer.data()) + frames * 4, carry);
      }
    });
  }

  std::vector<Chunk> ChunksSince(size_t from) {
    std::lock_guard<std::mutex> hold(lock);
    return std::vector<Chunk>(chunks.begin() + std::min(from, chunks.size()), chunks.end());
  }
  size_t ChunkCount() {
    std::lock_guard<std::mutex> hold(lock);
    return chunks.size();
  }
  void StopRecording() {
    recorder.Stop();
    if (reader.joinable()) reader.join();
  }

  const ScratchFolder scratch;
  const std::string dir = scratch.path();
  std::optional<ServerEnvironment> environment;
  Child server, recorder;
  std::thread reader;
  std::mutex lock;
  std::vector<Chunk> chunks;
};

// What a stretch of the recording says: the median distance (ms) of the
// heard frame from the first frame of the chunk arriving, and the median
// sound queued ahead of the heard frame (ms). The null sink hands a block to
// its monitor as it begins to play it, so a chunk's first frame is the one
// heard then; the distance is the monitor's delivery, a fraction of a
// millisecond.
struct Agreement {
  size_t chunks = 0;
  double offsetMs = 0, queuedMs = 0;
};

Agreement Measure(const std::vector<Chunk>& stretch) {
  std::vector<double> offsets, queued;
  for (const Chunk& c : stretch) {
    // Chunks of the silence before the stream started name no run of frames.
    if (c.heard < 0 || c.last - c.first + 1 != c.frames) continue;
    offsets.push_back(double(c.heard - c.first) * 1000 / Rate);
    queued.push_back(double(c.rendered - c.heard) * 1000 / Rate);
  }
  Agreement a;
  a.chunks = offsets.size();
  if (offsets.empty()) return a;
  std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
  std::nth_element(queued.begin(), queued.begin() + queued.size() / 2, queued.end());
  a.offsetMs = offsets[offsets.size() / 2];
  a.queuedMs = queued[queued.size() / 2];
  return a;
}

TEST_F(PulseServer, HeardFrameFollowsTheMonitorAcrossLatencyChanges) {
  // The recorder first: its short latency keeps the null sink from playing
  // far ahead, which would hold the stream back at its start.
  StartRecording();
  FramesRendered.store(0);
  std::string reason;
  ASSERT_TRUE(OpenAudioDevice(OutputForm{16, 2, Rate}, RenderFrameNumbers, reason)) << reason;
  ASSERT_STREQ(AudioBackendName(), "pulse");

  // The latency the back end asks for, then a long one (as a Bluetooth
  // headset has), then a short one; each settles for a second, then is
  // measured for two.
  struct Phase {
    int latencyMs;  // 0: as opened
    Agreement seen;
  };
  Phase phases[] = {{0, {}}, {150, {}}, {20, {}}};
  for (Phase& phase : phases) {
    if (phase.latencyMs > 0) {
      ASSERT_TRUE(SetAudioLatencyForTesting(phase.latencyMs));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const size_t from = ChunkCount();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    phase.seen = Measure(ChunksSince(from));
  }
  StopRecording();

  for (const Phase& phase : phases) {
    SCOPED_TRACE("latency " + std::to_string(phase.latencyMs) + " ms");
    ASSERT_GT(phase.seen.chunks, 50u) << "too little was recorded";
    EXPECT_LT(std::fabs(phase.seen.offsetMs), 2.0) << "the heard frame is off the monitor by "
                                                     << phase.seen.offsetMs << " ms";
  }
  // The latency did change: the sound queued ahead of the heard frame grew
  // by tens of milliseconds, and shrank again.
  EXPECT_GT(phases[1].seen.queuedMs, phases[0].seen.queuedMs + 40)
      << "queued " << phases[0].seen.queuedMs << " ms, then " << phases[1].seen.queuedMs << " ms";
  EXPECT_LT(phases[2].seen.queuedMs, phases[1].seen.queuedMs - 40)
      << "queued " << phases[1].seen.queuedMs << " ms, then " << phases[2].seen.queuedMs << " ms";
}

// Each card's output form goes to the server as it is.
TEST_F(PulseServer, StreamKeepsTheCardsOutputForm) {
  struct Form {
    OutputForm form;
    const char* listed;  // as pactl lists it
  };
  const Form forms[] = {{{8, 1, 22050}, "u8 1ch 22050Hz"},
                        {{8, 2, 22050}, "u8 2ch 22050Hz"},
                        {{16, 2, 44100}, "s16le 2ch 44100Hz"}};
  for (const Form& f : forms) {
    SCOPED_TRACE(f.listed);
    std::string reason;
    ASSERT_TRUE(OpenAudioDevice(f.form, RenderFrameNumbers, reason)) << reason;
    std::string listing;
    FILE* pipe = popen("pactl list sink-inputs 2>/dev/null", "r");
    ASSERT_NE(pipe, nullptr);
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) listing += line;
    pclose(pipe);
    EXPECT_NE(listing.find(std::string(f.listed)), std::string::npos) << listing;
    CloseAudioDevice();
  }
}

TEST_F(PulseServer, PauseHoldsTheHeardFrame) { ExpectPauseHoldsTheHeardFrame(RenderFrameNumbers, Rate, 10); }

// Through ALSA's PulseAudio plugin the device's delay counts the server's
// latency behind the plugin: the heard frame follows the monitor with the
// lead as it comes and a longer one (the device's buffer and the server's
// latency grow with it).
TEST_F(PulseServer, ThroughAlsaTheHeardFrameFollowsTheMonitor) {
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  // The recorder first, and under way: until its short latency holds, the
  // null sink plays seconds ahead, and the plugin's stream would wait that
  // long at its start while libpulse's interpolated clock, which the
  // plugin's delay comes from, runs on (the heard frame is then early for as
  // long once the sound flows).
  StartRecording();
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (ChunkCount() == 0) {
    ASSERT_LT(Clock::now(), deadline) << "the monitor is not recorded";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  struct Phase {
    const char* leadMs;  // PULSE_LATENCY_MSEC; nullptr: unset
    Agreement seen;
  };
  Phase phases[] = {{nullptr, {}}, {"150", {}}};
  for (Phase& phase : phases) {
    SCOPED_TRACE(std::string("PULSE_LATENCY_MSEC ") + (phase.leadMs ? phase.leadMs : "unset"));
    if (phase.leadMs) setenv("PULSE_LATENCY_MSEC", phase.leadMs, 1);
    FramesRendered.store(0);
    std::string reason;
    // On a loaded machine the plugin's second connection in a run is now and
    // then refused (about once in a hundred runs beside sixteen busy
    // processes); the program itself opens the device once.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
      opened = OpenAudioDevice(OutputForm{16, 2, Rate}, RenderFrameNumbers, reason);
    }
    ASSERT_TRUE(opened) << reason;
    ASSERT_STREQ(AudioBackendName(), "alsa");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const size_t from = ChunkCount();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    phase.seen = Measure(ChunksSince(from));
    CloseAudioDevice();
  }
  StopRecording();

  for (const Phase& phase : phases) {
    SCOPED_TRACE(std::string("PULSE_LATENCY_MSEC ") + (phase.leadMs ? phase.leadMs : "unset"));
    ASSERT_GT(phase.seen.chunks, 50u) << "too little was recorded";
    EXPECT_LT(std::fabs(phase.seen.offsetMs), 2.0) << "the heard frame is off the monitor by "
                                                     << phase.seen.offsetMs << " ms";
  }
  EXPECT_GT(phases[1].seen.queuedMs, phases[0].seen.queuedMs + 40)
      << "queued " << phases[0].seen.queuedMs << " ms, then " << phases[1].seen.queuedMs << " ms";
}

TEST_F(PulseServer, ThroughAlsaPauseHoldsTheHeardFrame) {
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  ExpectPauseHoldsTheHeardFrame(RenderFrameNumbers, Rate, 10);
  EXPECT_STREQ(AudioBackendName(), "alsa");
}

}  // namespace
