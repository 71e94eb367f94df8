// Events of the show for the capture tool's timeline. They cost the period
// machine nothing; without a sink installed they do nothing.
#pragma once

#include <functional>
#include <string>

struct TraceEvent {
  std::string event;   // "scene", "play", "snapshot", "page", "key", "end"
  std::string name;    // scene operation name, or key name
  int value = 0;       // song, layer, page or exit code
};

extern std::function<void(const TraceEvent&)> TraceSink;

inline void Trace(const char* event, const std::string& name, int value) {
  if (TraceSink) TraceSink(TraceEvent{event, name, value});
}
inline void TraceScene(const char* name) { Trace("scene", name, 0); }
inline void TracePlay(int song) { Trace("play", "", song); }
inline void TraceSnapshot(int layer) { Trace("snapshot", "", layer); }
inline void TracePage(int page) { Trace("page", "", page); }
inline void TraceKey(const std::string& key) { Trace("key", key, 0); }
inline void TraceEnd(int code) { Trace("end", "", code); }
// A named moment inside a scene, for the capture's figures (not in the timeline).
inline void TraceMark(const char* name) { Trace("mark", name, 0); }

// Loop passes of the running scene (star passes, bursts, frames, words, bobs,
// pages): one call per pass.
extern int64_t ScenePasses;
inline void CountPass() { ++ScenePasses; }
