// quox-capture: runs the show headless on the virtual clock and writes what it
// shows and plays: frames, audio, timeline, sample grid, console text, figures.
#include "tools/capture/capture.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/render.h"
#include "platform/trace.h"
#include "scenes/sample_grid.h"
#include "show/timeline.h"
#include "sound/engine.h"
#include "surface/graphics.h"
#include "surface/text.h"
#include "tools/capture/capture_files.h"
#include "tools/capture/figures.h"
#include "tools/capture/options.h"
#include "tools/capture/video.h"
#include "tools/capture/wav.h"

namespace {

constexpr double DefaultUntilSeconds = 900.0;

// Thrown from the frame hook to stop the run at --until.
struct CaptureStop {};

// The files a run writes while it runs.
struct Outputs {
  std::string dir;  // with its trailing slash
  TimelineWriter timeline;
  FrameWriter frames;
  VideoWriter video;
  int videoFps = 35;
  WavWriter wav;
  std::string wavPath;
  bool wantWav = false;
};

// How a run ended.
struct RunEnd {
  int status = 0;
  bool stopped = false;  // by --until or the default limit
};

// ---- Outputs ----------------------------------------------------------------

// Makes the folders and opens the files of the run; the audio sink and the
// video encoder start here.
bool OpenOutputs(const CaptureOptions& options, Outputs& out) {
  std::error_code ec;
  std::filesystem::create_directories(options.outDir, ec);
  if (ec) CaptureUsageError("cannot create '" + options.outDir + "': " + ec.message());
  out.dir = options.outDir + "/";
  if (options.fps > 0) {
    std::filesystem::create_directories(out.dir + "frames", ec);
    if (ec) CaptureUsageError("cannot create '" + out.dir + "frames': " + ec.message());
  }
  if (!out.timeline.Open(out.dir + "timeline.jsonl")) CaptureUsageError("cannot write '" + out.dir + "timeline.jsonl'");
  out.frames = FrameWriter(out.dir + "frames/");
  out.videoFps = options.fps > 0 ? options.fps : 35;
  if (!options.video.empty() && !out.video.Start(options.video, out.dir, out.videoFps)) {
    std::fprintf(stderr, "quox-capture: cannot start ffmpeg for --video\n");
    return false;
  }
  out.wantWav = options.audio || out.video.Running();
  out.wavPath = options.audio ? out.dir + "audio.wav" : out.dir + ".video-audio.wav";
  if (out.wantWav) {
    if (!out.wav.Open(out.wavPath, SinkRate, 2)) CaptureUsageError("cannot write '" + out.wavPath + "'");
    SetAudioSink([&out](const int16_t* stereo, size_t frames) { out.wav.Append(stereo, frames); });
  }
  return true;
}

// Ends the audio, then writes the files made from the whole run.
int FinishOutputs(const CaptureOptions& options, Outputs& out, int status,
                  std::chrono::steady_clock::time_point wallStart) {
  if (out.wantWav) {
    FlushAudio();
    SetAudioSink(nullptr);
    out.wav.Close();
  }
  TraceSink = nullptr;
  // The closing text screen, as a terminal shows it without colours.
  if (ShownScreen == ScreenKind::Text && !StartingTextScreen) out.timeline.ConsoleScreen();
  out.timeline.Close();

  WriteFile(out.dir + "console.txt", out.timeline.ConsoleText());
  std::string grid(4000 * 9, '\0');
  for (int i = 0; i < 4000; ++i)
    for (int k = 0; k < 9; ++k) grid[i * 9 + k] = static_cast<char>(SampleGrid[i].Sample[k]);
  WriteFile(out.dir + "samples.bin", grid);

  if (out.video.Running() && !out.video.Finish(out.wavPath)) {
    std::fprintf(stderr, "quox-capture: ffmpeg failed to encode %s\n", options.video.c_str());
    status = status ? status : 1;
  }
  if (!options.audio && out.wantWav) std::remove(out.wavPath.c_str());
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  WriteFile(out.dir + "stats.json", FiguresJson(wall));
  return status;
}

// ---- Run ----------------------------------------------------------------------

// Runs the show headless with the options' clock and keys; the trace goes to
// the figures and the timeline, every 1/70 s frame to the frame outputs.
RunEnd RunHeadless(const CaptureOptions& options, Outputs& out) {
  ResetFigures();
  TraceSink = [&out](const TraceEvent& e) {
    FiguresOnTrace(e);
    if (e.event != "mark") out.timeline.Write(VirtualNanos, PeekSongPosition(), e);
  };

  // Without --until a run that never ends (a prompt waiting for keys that
  // never come) is stopped after a generous limit and reported.
  const double until = options.until >= 0 ? options.until : DefaultUntilSeconds;
  int64_t framesWanted = 0, videoFramesWanted = 0;
  IndexedPicture picture;
  bool pictureFresh = false;

  HeadlessOptions headless;
  headless.startHundredths = options.startHundredths;
  headless.onStartupText = [&out](const std::string& text, bool lineEnd) { out.timeline.Console(text, lineEnd); };
  headless.onFrame = [&](int64_t frame) {
    const int64_t now = FrameNanos(frame);
    pictureFresh = false;
    auto render = [&]() {
      if (!pictureFresh) RenderShownScreen(picture, BlinkVisibleAt(now));
      pictureFresh = true;
    };
    FiguresOnFrame(frame);
    if (options.fps > 0) {
      while (framesWanted * 1000000000LL / options.fps <= now) {
        render();
        out.frames.Write(picture);
        ++framesWanted;
      }
    }
    if (out.video.Running()) {
      while (videoFramesWanted * 1000000000LL / out.videoFps <= now) {
        render();
        out.video.Write(picture);
        ++videoFramesWanted;
      }
    }
    if (static_cast<double>(now) / 1e9 >= until) throw CaptureStop{};
  };

  StartHeadlessPlatform(headless);
  for (const ScriptedKey& key : options.keys) ScheduleKey(key.atNanos, key.text);
  RunEnd end;
  try {
    RunShow();
  } catch (const ProgramEnd& programEnd) {
    end.status = programEnd.status;
  } catch (const CaptureStop&) {
    end.stopped = true;
    if (options.until < 0) {
      std::fprintf(stderr, "quox-capture: the show did not end within %.0f s of virtual time\n", until);
      end.status = 1;
    }
  }
  FiguresEnd();
  if (!end.stopped) out.timeline.Write(VirtualNanos, PeekSongPosition(), TraceEvent{"end", "", end.status});
  FreeDriver();
  return end;
}

}  // namespace

int CaptureMain(int argc, char** argv) {
  const CaptureOptions options = ParseCaptureOptions(argc, argv);
  const auto wallStart = std::chrono::steady_clock::now();
  Outputs out;
  if (!OpenOutputs(options, out)) return 2;
  const RunEnd end = RunHeadless(options, out);
  return FinishOutputs(options, out, end.status, wallStart);
}
