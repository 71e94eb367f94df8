/*
 * Gathers timing figures while the show runs and formats them as one JSON object. Trace events
 * open scenes and stamp marks with the virtual time, while the frame calls add up the starfield's
 * pace, all in shared file-level state. ResetFigures comes before a run; FiguresEnd must come
 * before FiguresJson, since the last scene gets its end and pass count only there.
 */
#include "program/capture/figures.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "platform/machine.h"
#include "sound/engine.h"

namespace {

struct SceneFigure {
  std::string name;
  int64_t begin = 0, end = 0;
  int64_t passes = 0;
};

std::vector<SceneFigure> scenes;
std::map<std::string, int64_t> marks;
int64_t starPassesAwayFromCues = 0, starNanosAwayFromCues = 0;
int64_t lastFramePasses = 0;
int64_t pageBegin = 0, longestPageDrawing = 0;

double Seconds(int64_t nanos) { return static_cast<double>(nanos) / 1e9; }

// Must run while ScenePasses still holds the closing scene's count, so a new scene zeroes the
// counter only afterwards.
void CloseScene() {
  if (!scenes.empty()) {
    scenes.back().end = VirtualNanos;
    scenes.back().passes = ScenePasses;
  }
}

}  // namespace

void ResetFigures() {
  scenes.clear();
  marks.clear();
  starPassesAwayFromCues = starNanosAwayFromCues = 0;
  lastFramePasses = 0;
  pageBegin = longestPageDrawing = 0;
}

void FiguresOnTrace(const TraceEvent& e) {
  if (e.event == "mark") {
    // A repeated mark replaces the earlier time, so spans are measured between the last
    // occurrences.
    marks[e.name] = VirtualNanos;
    // A page begun at 2 s and drawn at 2.5 s counts as 0.5 s; only the longest is kept.
    if (e.name == "page-drawn") longestPageDrawing = std::max(longestPageDrawing, VirtualNanos - pageBegin);
    return;
  }
  if (e.event == "page") pageBegin = VirtualNanos;
  if (e.event == "scene") {
    CloseScene();
    scenes.push_back(SceneFigure{e.name, VirtualNanos, VirtualNanos, 0});
    ScenePasses = 0;
    lastFramePasses = 0;
  }
}

void FiguresOnFrame(int64_t frame) {
  // Starfield pace away from the glyph cues.
  if (scenes.empty() || scenes.back().name != "RunStarfield") return;
  const SongPosition position = PeekSongPosition();
  if (position.row != 10 && position.row != 20 && position.row != 30 && frame > 0) {
    starPassesAwayFromCues += ScenePasses - lastFramePasses;
    starNanosAwayFromCues += FrameLengthNanos;
  }
  // Updated on cue rows too, so that passes made there do not slip into the next counted
  // difference.
  lastFramePasses = ScenePasses;
}

void FiguresEnd() { CloseScene(); }

std::string FiguresJson(double wall) {
  std::string stats = "{\"scenes\":[";
  for (size_t i = 0; i < scenes.size(); ++i) {
    const SceneFigure& s = scenes[i];
    const double seconds = Seconds(s.end - s.begin);
    char line[256];
    std::snprintf(line, sizeof line, "%s{\"name\":\"%s\",\"seconds\":%.3f,\"passes\":%lld,\"per_second\":%.2f}",
                  i ? "," : "", s.name.c_str(), seconds, static_cast<long long>(s.passes),
                  seconds > 0 ? s.passes / seconds : 0.0);
    stats += line;
  }
  stats += "],";
  char line[512];
  auto span = [&](const char* from, const char* to) {
    auto a = marks.find(from), b = marks.find(to);
    // A missing mark gives -1, which the title figures print as it is; the burst rate tests for a
    // positive span and prints 0.
    return (a != marks.end() && b != marks.end()) ? Seconds(b->second - a->second) : -1.0;
  };
  int64_t burstFrames = 0;
  for (const SceneFigure& scene : scenes)
    if (scene.name == "RunLetterBurstScene") burstFrames = scene.passes;
  const double burstSeconds = span("burst", "burst-end");
  std::snprintf(line, sizeof line,
                "\"starfield_passes_per_second_away_from_cues\":%.2f,"
                "\"letter_burst_frames_per_second\":%.2f,\"title_frame_trace_seconds\":%.3f,"
                "\"title_fade_seconds\":%.3f,\"credits_longest_page_drawing_seconds\":%.3f,\"show_seconds\":%.3f,"
                "\"wall_seconds\":%.3f,\"speed_ratio\":%.1f}\n",
                starNanosAwayFromCues ? starPassesAwayFromCues / Seconds(starNanosAwayFromCues) : 0.0,
                burstSeconds > 0 ? burstFrames / burstSeconds : 0.0, span("frame-trace", "frame-trace-end"),
                span("fade", "fade-end"), Seconds(longestPageDrawing), Seconds(VirtualNanos), wall,
                wall > 0 ? Seconds(VirtualNanos) / wall : 0.0);
  stats += line;
  return stats;
}
