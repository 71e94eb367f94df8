// quox-capture: runs the show headless on the virtual clock and writes what it
// shows and plays: frames, audio, timeline, sample grid, console text, figures.
#include "tools/capture/capture.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/render.h"
#include "platform/trace.h"
#include "scenes/sample_grid.h"
#include "show/timeline.h"
#include "sound/engine.h"
#include "sound/wav.h"
#include "surface/graphics.h"
#include "surface/text.h"
#include "tools/capture/capture_files.h"

namespace {

constexpr double DefaultUntilSeconds = 900.0;

struct CaptureOptions {
  std::string outDir = "capture";
  std::vector<ScriptedKey> keys;
  int64_t startHundredths = 12 * 3600 * 100;
  int fps = 0;
  double until = -1;
  std::string video;
  bool audio = true;
};

// Thrown from the frame hook to stop the run at --until.
struct CaptureStop {};

[[noreturn]] void Usage(const std::string& message) {
  std::fprintf(stderr, "quox-capture: %s\n", message.c_str());
  std::exit(2);
}

bool ParseReal(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(value);
}

CaptureOptions ParseOptions(int argc, char** argv) {
  CaptureOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage("option " + arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--out") {
      options.outDir = value();
      if (options.outDir.empty()) Usage("--out needs a directory");
    } else if (arg == "--keys") {
      std::string error;
      if (!ParseKeyList(value(), options.keys, error)) Usage("--keys: " + error);
    } else if (arg == "--clock") {
      const std::string text = value();
      if (!ParseClock(text, options.startHundredths)) Usage("--clock wants HH:MM:SS.hh, not '" + text + "'");
    } else if (arg == "--fps") {
      const std::string text = value();
      double fps = 0;
      if (!ParseReal(text, fps) || fps < 0 || fps > 1000 || fps != std::floor(fps))
        Usage("--fps wants a whole number from 0 to 1000, not '" + text + "'");
      options.fps = static_cast<int>(fps);
    } else if (arg == "--until") {
      const std::string text = value();
      if (!ParseReal(text, options.until) || options.until < 0)
        Usage("--until wants a number of seconds, not '" + text + "'");
    } else if (arg == "--video") {
      options.video = value();
      if (options.video.empty()) Usage("--video needs a file name");
    } else if (arg == "--no-audio") {
      options.audio = false;
    } else if (arg == "--help" || arg == "-h") {
      std::printf(
          "usage: quox-capture [--out DIR] [--keys T=KEY,...] [--clock HH:MM:SS.hh] [--fps N]\n"
          "                    [--until T] [--video FILE] [--no-audio]\n");
      std::exit(0);
    } else {
      Usage("unknown option '" + arg + "'");
    }
  }
  return options;
}

void StartAudioCapture(WavWriter& wav, const std::string& path) {
  if (!wav.Open(path, SinkRate, 2)) Usage("cannot write '" + path + "'");
  SetAudioSink([&wav](const int16_t* stereo, size_t frames) { wav.Append(stereo, frames); });
}

void FinishAudioCapture(WavWriter& wav) {
  FlushAudio();
  SetAudioSink(nullptr);
  wav.Close();
}

double Seconds(int64_t nanos) { return static_cast<double>(nanos) / 1e9; }

struct SceneFigure {
  std::string name;
  int64_t begin = 0, end = 0;
  int64_t passes = 0;
};

}  // namespace

int CaptureMain(int argc, char** argv) {
  const CaptureOptions options = ParseOptions(argc, argv);
  const auto wallStart = std::chrono::steady_clock::now();

  std::error_code ec;
  std::filesystem::create_directories(options.outDir, ec);
  if (ec) Usage("cannot create '" + options.outDir + "': " + ec.message());
  const std::string dir = options.outDir + "/";
  if (options.fps > 0) {
    std::filesystem::create_directories(dir + "frames", ec);
    if (ec) Usage("cannot create '" + dir + "frames': " + ec.message());
  }

  TimelineWriter timeline;
  if (!timeline.Open(dir + "timeline.jsonl")) Usage("cannot write '" + dir + "timeline.jsonl'");

  // Scenes and their figures.
  std::vector<SceneFigure> scenes;
  std::map<std::string, int64_t> marks;
  int64_t starPassesAwayFromCues = 0, starNanosAwayFromCues = 0;
  int64_t lastFramePasses = 0;
  auto closeScene = [&]() {
    if (!scenes.empty()) {
      scenes.back().end = VirtualNanos;
      scenes.back().passes = ScenePasses;
    }
  };
  int64_t pageBegin = 0, longestPageDrawing = 0;
  TraceSink = [&](const TraceEvent& e) {
    if (e.event == "mark") {
      marks[e.name] = VirtualNanos;
      if (e.name == "page-drawn") longestPageDrawing = std::max(longestPageDrawing, VirtualNanos - pageBegin);
      return;
    }
    if (e.event == "page") pageBegin = VirtualNanos;
    if (e.event == "scene") {
      closeScene();
      scenes.push_back(SceneFigure{e.name, VirtualNanos, VirtualNanos, 0});
      ScenePasses = 0;
      lastFramePasses = 0;
    }
    timeline.Write(VirtualNanos, PeekSongPosition(), e);
  };

  // Frames: the picture at every 1/fps s, taken at the 70 Hz frame hook.
  FrameWriter frames(dir + "frames/", options.fps);
  VideoWriter video;
  const int videoFps = options.fps > 0 ? options.fps : 35;
  if (!options.video.empty() && !video.Start(options.video, dir, videoFps)) {
    std::fprintf(stderr, "quox-capture: cannot start ffmpeg for --video\n");
    return 2;
  }
  // Without --until a run that never ends (a prompt waiting for keys that
  // never come) is stopped after a generous limit and reported.
  const double until = options.until >= 0 ? options.until : DefaultUntilSeconds;
  int64_t framesWanted = 0, videoFramesWanted = 0;
  IndexedPicture picture;
  bool pictureFresh = false;

  HeadlessOptions headless;
  headless.startHundredths = options.startHundredths;
  headless.onStartupText = [&](const std::string& text, bool lineEnd) {
    timeline.Console(text, lineEnd);
  };
  headless.onFrame = [&](int64_t frame) {
    const int64_t now = frame * 1000000000 / 70;
    pictureFresh = false;
    auto render = [&]() {
      if (!pictureFresh) RenderShownScreen(picture, BlinkVisibleAt(now));
      pictureFresh = true;
    };
    // Starfield pace away from the glyph cues.
    if (!scenes.empty() && scenes.back().name == "RunStarfield") {
      const SongPosition position = PeekSongPosition();
      if (position.row != 10 && position.row != 20 && position.row != 30 && frame > 0) {
        starPassesAwayFromCues += ScenePasses - lastFramePasses;
        starNanosAwayFromCues += 1000000000 / 70;
      }
      lastFramePasses = ScenePasses;
    }
    if (options.fps > 0) {
      while (framesWanted * 1000000000LL / options.fps <= now) {
        render();
        frames.Write(picture);
        ++framesWanted;
      }
    }
    if (video.Running()) {
      while (videoFramesWanted * 1000000000LL / videoFps <= now) {
        render();
        video.Write(picture);
        ++videoFramesWanted;
      }
    }
    if (Seconds(now) >= until) throw CaptureStop{};
  };

  WavWriter wav;
  const bool wantWav = options.audio || video.Running();
  const std::string wavPath = options.audio ? dir + "audio.wav" : dir + ".video-audio.wav";
  if (wantWav) StartAudioCapture(wav, wavPath);

  StartHeadlessPlatform(headless);
  for (const ScriptedKey& key : options.keys) ScheduleKey(key.atNanos, key.text);
  int status = 0;
  bool stopped = false;
  try {
    RunShow();
  } catch (const ProgramEnd& end) {
    status = end.status;
  } catch (const CaptureStop&) {
    stopped = true;
    if (options.until < 0) {
      std::fprintf(stderr, "quox-capture: the show did not end within %.0f s of virtual time\n", until);
      status = 1;
    }
  }
  closeScene();
  if (!stopped) timeline.Write(VirtualNanos, PeekSongPosition(), TraceEvent{"end", "", status});
  FreeDriver();
  if (wantWav) FinishAudioCapture(wav);
  TraceSink = nullptr;

  // The closing text screen, as a terminal shows it without colours.
  if (ShownScreen == ScreenKind::Text && !StartingTextScreen) timeline.ConsoleScreen();
  timeline.Close();

  WriteFile(dir + "console.txt", timeline.ConsoleText());
  std::string grid(4000 * 9, '\0');
  for (int i = 0; i < 4000; ++i)
    for (int k = 0; k < 9; ++k) grid[i * 9 + k] = static_cast<char>(SampleGrid[i].Sample[k]);
  WriteFile(dir + "samples.bin", grid);

  if (video.Running() && !video.Finish(wavPath)) {
    std::fprintf(stderr, "quox-capture: ffmpeg failed to encode %s\n", options.video.c_str());
    status = status ? status : 1;
  }
  if (!options.audio && wantWav) std::remove(wavPath.c_str());

  // Figures.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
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
    return (a != marks.end() && b != marks.end()) ? Seconds(b->second - a->second) : -1.0;
  };
  int64_t burstFrames = 0;
  for (const SceneFigure& scene : scenes)
    if (scene.name == "RunLetterBurstScene") burstFrames = scene.passes;
  const double burstSeconds = span("burst", "burst-end");
  std::snprintf(line, sizeof line,
                "\"starfield_passes_per_second_away_from_cues\":%.2f,"
                "\"letter_burst_frames_per_second\":%.2f,\"title_frame_trace_seconds\":%.3f,"
                "\"title_fade_seconds\":%.3f,\"credits_longest_page_drawing_seconds\":%.3f,\"show_seconds\":%.3f,\"wall_seconds\":%.3f,"
                "\"speed_ratio\":%.1f}\n",
                starNanosAwayFromCues ? starPassesAwayFromCues / Seconds(starNanosAwayFromCues) : 0.0,
                burstSeconds > 0 ? burstFrames / burstSeconds : 0.0,
                span("frame-trace", "frame-trace-end"), span("fade", "fade-end"), Seconds(longestPageDrawing), Seconds(VirtualNanos), wall,
                wall > 0 ? Seconds(VirtualNanos) / wall : 0.0);
  stats += line;
  WriteFile(dir + "stats.json", stats);
  return status;
}
