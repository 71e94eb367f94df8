// PipeWire output, natively: a pw_stream fed from PipeWire's thread loop, and
// the heard frame from the graph's own clock. Each cycle of the graph takes a
// buffer from the stream at the cycle's time; the stream's time report says
// which (the frames queued and not yet taken), how long the path to the
// device is (its delay, the device's declared latency) and what the resampler
// holds. The first frame of the buffer taken in a cycle is heard that delay
// after the cycle began; the loop thread publishes that to the show's
// thread without a lock, which runs it on with the wall clock.
//
// A sink that declares no latency (a null sink) fills its monitor at the end
// of a cycle for the next one: what it takes is heard a quantum later, as an
// ALSA sink declares a quantum for its device's buffer.
//
// The engine mixes ahead into a queue of the back end's own, so that the
// sound mixed stays the lead ahead of the sound heard whatever the graph's
// quantum (platform/audio_feed.h).
#include <pipewire/pipewire.h>
#include <spa/node/io.h>
#include <spa/param/audio/format-utils.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/audio_feed.h"
#include "platform/audio_out.h"

namespace {

// The quantum asked of the graph, as pipewire-pulse asks for the PulseAudio
// output's request; PIPEWIRE_LATENCY overrides it (pw_stream reads it).
constexpr int NodeLatencyMs = 15;
// The server has this long to answer and start the stream.
constexpr auto ConnectTimeout = std::chrono::seconds(3);

pw_thread_loop* Loop = nullptr;
pw_context* Context = nullptr;
pw_core* Core = nullptr;
pw_registry* Registry = nullptr;
pw_stream* Stream = nullptr;
spa_hook CoreListener, RegistryListener, StreamListener;
spa_io_position* Position = nullptr;  // the graph's clock (loop thread)
bool Initialized = false;             // pw_init called

// The loop thread (or the lock held).
OutputForm Form{};
size_t FrameBytes = 0;
int64_t LeadFrames = 0;
int SyncSeq = -1;
bool Synced = false, HaveSink = false, Failed = false;
bool Paused = false;
audio_feed::MixQueue Mixed;  // mixed, not yet handed to the stream
int64_t Written = 0;         // frames handed to the stream
// The buffers handed over and not yet known to be taken: end frame, size.
struct Handed {
  int64_t end, frames;
};
constexpr size_t HandedSlots = 32;
Handed HandedRing[HandedSlots];
size_t HandedCount = 0, HandedFirst = 0;
int64_t Taken = 0;  // frames the graph has taken
audio_feed::HeardClock Heard;

// The loop thread: reads the stream's time report of the latest cycle.
void NoteClock() {
  pw_time time{};
  if (pw_stream_get_time_n(Stream, &time, sizeof time) < 0 || time.now <= 0 || time.rate.denom == 0) return;
  const int64_t taken = Written - int64_t(time.queued);
  if (taken <= Taken) return;  // nothing taken since (a cycle without our sound)
  // The buffer taken last: the one that ends where the graph has taken to.
  int64_t start = taken;
  while (HandedCount > 0 && HandedRing[HandedFirst].end <= taken) {
    start = HandedRing[HandedFirst].end - HandedRing[HandedFirst].frames;
    HandedFirst = (HandedFirst + 1) % HandedSlots;
    --HandedCount;
  }
  Taken = taken;
  using audio_feed::Second;
  int64_t delay = time.delay * Second * time.rate.num / time.rate.denom;
  if (time.delay == 0 && Position && Position->clock.rate.denom > 0)
    delay += int64_t(Position->clock.duration) * Second * Position->clock.rate.num / Position->clock.rate.denom;
  delay += int64_t(time.buffered) * Second / Form.rate;
  if (!Paused) Heard.Publish({start, time.now + delay, taken, true});
}

void Process(void*) {
  NoteClock();
  pw_buffer* buffer = pw_stream_dequeue_buffer(Stream);
  if (!buffer) return;
  spa_data& data = buffer->buffer->datas[0];
  if (!data.data) {
    pw_stream_queue_buffer(Stream, buffer);
    return;
  }
  size_t frames = data.maxsize / FrameBytes;
  if (buffer->requested > 0) {
    frames = std::min<size_t>(frames, buffer->requested);
  } else if (Position && Position->clock.rate.denom > 0) {
    frames = std::min<size_t>(frames, Position->clock.duration * uint64_t(Form.rate) * Position->clock.rate.num /
                                          Position->clock.rate.denom);
  }
  // Enough for this buffer, and the lead ahead of what is heard now.
  int64_t wanted = int64_t(frames);
  if (Heard.own.running) wanted = std::max(wanted, Heard.FrameNow(AudioNowNanos()) + LeadFrames - Written);
  Mixed.MixUpTo(size_t(std::max<int64_t>(wanted, 0)));
  Mixed.CopyFront(data.data, frames);
  Mixed.Drop(frames);
  data.chunk->offset = 0;
  data.chunk->stride = int32_t(FrameBytes);
  data.chunk->size = uint32_t(frames * FrameBytes);
  buffer->size = frames;  // the time report counts queued frames
  pw_stream_queue_buffer(Stream, buffer);
  Written += int64_t(frames);
  if (HandedCount == HandedSlots) {
    HandedFirst = (HandedFirst + 1) % HandedSlots;
    --HandedCount;
  }
  HandedRing[(HandedFirst + HandedCount++) % HandedSlots] = {Written, int64_t(frames)};
}

void IoChanged(void*, uint32_t id, void* area, uint32_t size) {
  if (id == SPA_IO_Position) Position = size >= sizeof(spa_io_position) ? static_cast<spa_io_position*>(area) : nullptr;
}

void StreamChanged(void*, pw_stream_state, pw_stream_state state, const char*) {
  if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) Failed = true;
  pw_thread_loop_signal(Loop, false);
}

void Global(void*, uint32_t, uint32_t, const char* type, uint32_t, const spa_dict* props) {
  if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0 || !props) return;
  const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
  if (mediaClass && std::strcmp(mediaClass, "Audio/Sink") == 0) HaveSink = true;
}

void CoreDone(void*, uint32_t id, int seq) {
  if (id == PW_ID_CORE && seq == SyncSeq) Synced = true;
  pw_thread_loop_signal(Loop, false);
}

void CoreError(void*, uint32_t id, int, int, const char*) {
  if (id == PW_ID_CORE) Failed = true;
  pw_thread_loop_signal(Loop, false);
}

pw_stream_events StreamEvents() {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = StreamChanged;
  events.io_changed = IoChanged;
  events.process = Process;
  return events;
}
pw_registry_events RegistryEvents() {
  pw_registry_events events{};
  events.version = PW_VERSION_REGISTRY_EVENTS;
  events.global = Global;
  return events;
}
pw_core_events CoreEvents() {
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  events.done = CoreDone;
  events.error = CoreError;
  return events;
}
const pw_stream_events StreamEventTable = StreamEvents();
const pw_registry_events RegistryEventTable = RegistryEvents();
const pw_core_events CoreEventTable = CoreEvents();

void ClosePipeWire() {
  if (Loop) {
    pw_thread_loop_lock(Loop);
    if (Stream) {
      spa_hook_remove(&StreamListener);
      pw_stream_destroy(Stream);
      Stream = nullptr;
    }
    if (Registry) {
      spa_hook_remove(&RegistryListener);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(Registry));
      Registry = nullptr;
    }
    if (Core) {
      spa_hook_remove(&CoreListener);
      pw_core_disconnect(Core);
      Core = nullptr;
    }
    if (Context) pw_context_destroy(Context);
    Context = nullptr;
    pw_thread_loop_unlock(Loop);
    pw_thread_loop_stop(Loop);
    pw_thread_loop_destroy(Loop);
    Loop = nullptr;
  }
  Position = nullptr;
  if (Initialized) pw_deinit();
  Initialized = false;
}

// Waits, with the lock held, until `ready` or a failure or the time is up;
// false unless ready.
template <typename Ready>
bool WaitFor(Ready ready, std::chrono::steady_clock::time_point deadline) {
  while (!ready()) {
    if (Failed || std::chrono::steady_clock::now() >= deadline) return false;
    pw_thread_loop_timed_wait(Loop, 1);
  }
  return true;
}

bool OpenPipeWire(const OutputForm& form, AudioRender render, std::string& reason) {
  ClosePipeWire();
  QuietStandardError quiet;
  Form = form;
  FrameBytes = size_t(form.channels) * size_t(form.bits / 8);
  LeadFrames = audio_feed::LeadFrames(form.rate);
  Mixed.Reset(form, render);
  Written = Taken = 0;
  HandedCount = HandedFirst = 0;
  SyncSeq = -1;
  Synced = HaveSink = Failed = Paused = false;
  Heard.Reset(form.rate);

  pw_init(nullptr, nullptr);
  Initialized = true;
  if (!std::getenv("PIPEWIRE_DEBUG")) pw_log_set_level(SPA_LOG_LEVEL_NONE);
  Loop = pw_thread_loop_new("quox-audio", nullptr);
  if (!Loop) {
    reason = "no PipeWire thread loop";
    ClosePipeWire();
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + ConnectTimeout;
  pw_thread_loop_lock(Loop);
  Context = pw_context_new(pw_thread_loop_get_loop(Loop), nullptr, 0);
  if (Context && pw_thread_loop_start(Loop) == 0) Core = pw_context_connect(Context, nullptr, 0);
  bool ready = Core != nullptr;
  if (!ready) reason = "no PipeWire server";
  if (ready) {
    // The server plays sound only where a session manager has made it sinks
    // (a PipeWire for screens and cameras beside a PulseAudio has none).
    pw_core_add_listener(Core, &CoreListener, &CoreEventTable, nullptr);
    Registry = pw_core_get_registry(Core, PW_VERSION_REGISTRY, 0);
    if (Registry) pw_registry_add_listener(Registry, &RegistryListener, &RegistryEventTable, nullptr);
    SyncSeq = pw_core_sync(Core, PW_ID_CORE, 0);
    ready = Registry && WaitFor([] { return Synced; }, deadline) && HaveSink;
    if (!ready) reason = "no PipeWire sink";
  }
  if (ready) {
    char nodeLatency[32];
    std::snprintf(nodeLatency, sizeof nodeLatency, "%d/%d", NodeLatencyMs * form.rate / 1000, form.rate);
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback",
                                             PW_KEY_MEDIA_ROLE, "Game", PW_KEY_APP_NAME, "QUOX", PW_KEY_NODE_NAME,
                                             "QUOX", PW_KEY_NODE_LATENCY, nodeLatency, nullptr);
    Stream = pw_stream_new(Core, "QUOX", props);
    ready = Stream != nullptr;
    if (ready) {
      pw_stream_add_listener(Stream, &StreamListener, &StreamEventTable, nullptr);
      uint8_t podBuffer[1024];
      spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBuffer, sizeof podBuffer);
      spa_audio_info_raw info{};
      info.format = form.bits == 8 ? SPA_AUDIO_FORMAT_U8 : SPA_AUDIO_FORMAT_S16;
      info.rate = uint32_t(form.rate);
      info.channels = uint32_t(form.channels);
      if (form.channels == 1) {
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
      } else {
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
      }
      const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
      const auto flags = pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
      ready = pw_stream_connect(Stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) == 0 &&
              WaitFor([] { return pw_stream_get_state(Stream, nullptr) == PW_STREAM_STATE_STREAMING; }, deadline);
      if (!ready) reason = "the PipeWire stream did not start";
    }
  }
  pw_thread_loop_unlock(Loop);
  if (!ready) {
    ClosePipeWire();
    return false;
  }
  return true;
}

void LockPipeWire() {
  if (Loop) pw_thread_loop_lock(Loop);
}

void UnlockPipeWire() {
  if (Loop) pw_thread_loop_unlock(Loop);
}

void PausePipeWire(bool paused) {
  if (!Loop) return;
  pw_thread_loop_lock(Loop);
  if (Stream && paused != Paused) {
    if (paused) {
      // The heard frame stands still from here; it goes on from the first
      // buffer the graph takes after the pause.
      Heard.Hold(AudioNowNanos());
    }
    Paused = paused;
    pw_stream_set_active(Stream, !paused);
  }
  pw_thread_loop_unlock(Loop);
}

int64_t HeardPipeWireFrame() { return Heard.Read(); }

}  // namespace

const AudioBackend PipeWireAudio = {"pipewire",     OpenPipeWire,  ClosePipeWire,     LockPipeWire,
                                    UnlockPipeWire, PausePipeWire, HeardPipeWireFrame};
