// The PipeWire back end against a real server: PipeWire with WirePlumber and
// pipewire-pulse of the test's own (its own XDG_RUNTIME_DIR), and a null sink
// whose monitor the test records through PipeWire, each cycle stamped with
// the graph's clock (bench/pipewire_monitor.h). The sound played is a click
// every 100 ms; when each click comes in on the monitor, the heard frame the
// back end reports must be the click's within a millisecond or two, at the
// quantum the stream asks for and at the graph's quantum forced larger and
// smaller, natively and through pipewire-pulse. PipeWire resamples the
// show's 44.1 kHz to its 48 kHz, so clicks, not frame numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/pipewire_monitor.h"
#include "platform/audio_out.h"
#include "tests/audio/sound_server.h"
#include "tests/support/files.h"

namespace {

using namespace sound_server;
constexpr int Rate = 44100;
constexpr int64_t ClickSpacing = 4447;  // frames: not a whole number of milliseconds
constexpr int64_t ClickLength = 132;     // 3 ms

void RenderClicks(int16_t* out, size_t frames, int64_t first) {
  for (size_t i = 0; i < frames; ++i) {
    const int16_t level = (first + int64_t(i)) % ClickSpacing < ClickLength ? 26000 : 0;
    out[2 * i] = out[2 * i + 1] = level;
  }
}

class PipeWireServer : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon", "pactl", "pw-metadata"})
      ASSERT_TRUE(Installed(program)) << program << " is not installed (quox.sh installs it)";
    environment.emplace(dir);
    const std::string bus = "unix:path=" + dir + "/bus";
    const std::string log = scratch.File("servers.log");
    ASSERT_TRUE(
        Spawn(dbus, {"dbus-daemon", "--session", "--address=" + bus, "--nofork", "--nopidfile"}, false, log));
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    ASSERT_TRUE(SucceedsWithin("test -S " + dir + "/bus", 20)) << "dbus-daemon did not start";
    ASSERT_TRUE(Spawn(pipewire, {"pipewire"}, false, log));
    ASSERT_TRUE(SucceedsWithin("test -S " + dir + "/pipewire-0", 20)) << "PipeWire did not start";
    ASSERT_TRUE(Spawn(sessionManager, {"wireplumber"}, false, log));
    // pipewire-pulse makes its folder only where none is there, and gives up
    // when `pactl`, polling for it, has made it in between.
    ASSERT_EQ(mkdir((dir + "/pulse").c_str(), 0700), 0);
    ASSERT_TRUE(Spawn(pulseServer, {"pipewire-pulse"}, false, log));
    ASSERT_TRUE(SucceedsWithin("pactl info", 20)) << "pipewire-pulse did not start";
    ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=quox >/dev/null 2>&1"), 0);
    ASSERT_TRUE(SucceedsWithin("pactl set-default-sink quox", 20)) << "no null sink";
  }

  void TearDown() override {
    CloseAudioDevice();
    monitor.Stop();
    pulseServer.Stop();
    sessionManager.Stop();
    pipewire.Stop();
    dbus.Stop();
    environment.reset();
  }

  const ScratchFolder scratch;
  const std::string dir = scratch.path();
  std::optional<ServerEnvironment> environment;
  Child dbus, pipewire, sessionManager, pulseServer;
  PipeWireMonitor monitor;
};

// The heard frame asked for while `seconds` pass, every 0.2 ms: (steady
// clock in ns, frame).
std::vector<std::pair<int64_t, int64_t>> FollowHeardFrame(double seconds) {
  std::vector<std::pair<int64_t, int64_t>> heard;
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    heard.push_back({now, HeardAudioFrame()});
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return heard;
}

// For each click that came in on the monitor from `firstOnset` on while the
// heard frame was followed: how far (ms) the heard frame then was from the
// click's first frame.
std::vector<double> ClickErrors(const PipeWireMonitor& monitor, size_t firstOnset,
                                const std::vector<std::pair<int64_t, int64_t>>& heard) {
  std::vector<double> errors;
  for (size_t i = firstOnset; i < monitor.Onsets(); ++i) {
    const int64_t at = monitor.Onset(i);
    auto after = std::lower_bound(heard.begin(), heard.end(), at,
                                  [](const auto& h, int64_t t) { return h.first < t; });
    if (after == heard.begin() || after == heard.end() || after[-1].second < 0) continue;
    const auto& before = after[-1];
    const double frame = double(before.second) + double(after->second - before.second) *
                                                     double(at - before.first) / double(after->first - before.first);
    const double click = std::round(frame / ClickSpacing) * ClickSpacing;
    errors.push_back((frame - click) * 1000 / Rate);
  }
  return errors;
}

// Opens the device, which must be `backend`'s (with PipeWire's own socket
// out of reach for the program, `outOfReach`), and checks the heard frame
// against the monitor at the quantum the stream asks for (512 frames), then
// forced larger and smaller; each settles for a second, then is measured for
// two.
void ExpectHeardFrameFollowsTheMonitor(PipeWireMonitor& monitor, const char* backend, bool outOfReach) {
  ASSERT_TRUE(monitor.Start("quox")) << "the monitor could not be recorded";
  if (outOfReach) setenv("PIPEWIRE_REMOTE", "quox-none", 1);
  std::string reason;
  ASSERT_TRUE(OpenAudioDevice(OutputForm{16, 2, Rate}, RenderClicks, reason)) << reason;
  ASSERT_STREQ(AudioBackendName(), backend);

  struct Phase {
    int quantum;  // 0: as asked
    uint32_t seen;
    std::vector<double> errors;
  };
  Phase phases[] = {{0, 0, {}}, {2048, 0, {}}, {128, 0, {}}};
  for (Phase& phase : phases) {
    if (phase.quantum > 0) {
      const std::string force =
          "env -u PIPEWIRE_REMOTE pw-metadata -n settings 0 clock.force-quantum " + std::to_string(phase.quantum);
      ASSERT_EQ(std::system((force + " >/dev/null 2>&1").c_str()), 0);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const size_t from = monitor.Onsets();
    const auto heard = FollowHeardFrame(2);
    phase.seen = monitor.Quantum();
    phase.errors = ClickErrors(monitor, from, heard);
  }

  for (Phase& phase : phases) {
    SCOPED_TRACE("quantum " + std::to_string(phase.seen) + " frames");
    if (phase.quantum > 0) {
      EXPECT_EQ(phase.seen, uint32_t(phase.quantum)) << "the quantum was not forced";
    }
    ASSERT_GE(phase.errors.size(), 15u) << "too few clicks came in";
    std::vector<double> sorted = phase.errors;
    std::sort(sorted.begin(), sorted.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
    // Most within a millisecond; a busy machine may delay a cycle now and then.
    EXPECT_LT(std::fabs(sorted[sorted.size() / 2]), 1.0) << "the heard frame is off the monitor by "
                                                         << sorted[sorted.size() / 2] << " ms (median)";
    EXPECT_LT(std::fabs(sorted[sorted.size() * 9 / 10]), 3.0)
        << "a tenth of the clicks are off by more than " << sorted[sorted.size() * 9 / 10] << " ms";
  }
}

TEST_F(PipeWireServer, HeardFrameFollowsTheMonitorAtEveryQuantum) {
  ExpectHeardFrameFollowsTheMonitor(monitor, "pipewire", false);
}

// Without PipeWire's own socket (a sandbox that lets only PulseAudio's
// through) the PulseAudio back end plays through pipewire-pulse, whose
// reports it reads by the graph's cycles.
TEST_F(PipeWireServer, ThroughPipeWirePulseTheHeardFrameFollowsTheMonitorToo) {
  ExpectHeardFrameFollowsTheMonitor(monitor, "pulse", true);
}

// What the graph has taken plays out: a quantum and the null sink's monitor's
// (512 frames at 48 kHz each).
constexpr double DrainMs = 25;

TEST_F(PipeWireServer, PauseHoldsTheHeardFrame) {
  ExpectPauseHoldsTheHeardFrame(RenderClicks, Rate, DrainMs);
  EXPECT_STREQ(AudioBackendName(), "pipewire");
}

// After a pause the cycles' line is drawn afresh: the old one lies a pause
// behind.
TEST_F(PipeWireServer, ThroughPipeWirePulsePauseHoldsTheHeardFrame) {
  setenv("PIPEWIRE_REMOTE", "quox-none", 1);
  ExpectPauseHoldsTheHeardFrame(RenderClicks, Rate, DrainMs);
  EXPECT_STREQ(AudioBackendName(), "pulse");
}

}  // namespace
