// quox-capture: runs the show headless on the virtual clock and writes what it
// shows and plays: frames, audio, timeline, sample grid, console text, figures.
#include "program/capture/capture.h"

#include <fcntl.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/file.h>
#endif

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "platform/trace.h"
#include "program/card.h"
#include "program/option_reader.h"
#include "scenes/sample_grid.h"
#include "show/timeline.h"
#include "sound/engine.h"
#include "program/capture/capture_files.h"
#include "program/capture/failure.h"
#include "program/capture/figures.h"
#include "program/capture/frames.h"
#include "program/capture/options.h"
#include "program/capture/sha256.h"
#include "program/capture/stop_signal.h"
#include "program/capture/timeline_line.h"
#include "program/capture/video.h"
#include "program/capture/wav.h"
#ifdef _WIN32
#include "platform/windows/console.h"
#include "program/capture/windows/folder_lock.h"
#endif

namespace {

// Thrown from the frame hook to stop the run: at --until, after a write
// failure or a stop signal.
struct CaptureStop {};

using Clock = std::chrono::steady_clock;

// The files a run writes while it runs.
struct Outputs {
  std::string dir;  // with its trailing slash
  TimelineWriter timeline;
  FrameWriter frames;
  VideoWriter video;
  WavWriter wav;
  bool wantWav = false;
  bool videoMade = false;    // in place, whole
  std::string frameDigests;  // frames.sha256, with --frame-digests
  int folderLock = -1;       // DIR, locked for the run
  bool inUse = false;        // DIR is locked by another capture

  Outputs() = default;
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;
  ~Outputs() {
    if (folderLock >= 0) close(folderLock);
  }
};

// How a run ended.
struct RunEnd {
  int status = 0;
  bool stopped = false;  // by --until, the default limit, a failure or a signal
  int64_t frames = 0;    // PNG frames given
  int64_t lastNanos = 0; // the time of the last frame taken
};

// ---- Progress -----------------------------------------------------------------

// One line on stderr, rewritten in place, when stderr is a terminal.
struct Progress {
  bool on = false;
  bool shown = false;
  Clock::time_point start, last;

  void Begin() {
    on = isatty(STDERR_FILENO) == 1;
#ifdef _WIN32
    // A console (not NUL, which isatty also names), set to take \033[K.
    on = ConsoleTakesSequences(STD_ERROR_HANDLE);
#endif
    start = last = Clock::now();
  }
  void Show(int64_t nanos, const char* what, bool now = false) {
    if (!on) return;
    const Clock::time_point t = Clock::now();
    if (!now && t - last < std::chrono::milliseconds(200)) return;
    last = t;
    const double wall = std::chrono::duration<double>(t - start).count();
    const double show = static_cast<double>(nanos) / 1e9;
#ifdef _WIN32
    // In one piece: a console (Wine's) takes \033[K only so.
    char line[256];
    std::snprintf(line, sizeof line, "\rquox-capture: %.1f s of show, %.1fx real time%s\033[K", show,
                  wall > 0 ? show / wall : 0.0, what);
    WriteConsoleWhole(STD_ERROR_HANDLE, line);
#else
    std::fprintf(stderr, "\rquox-capture: %.1f s of show, %.1fx real time%s\033[K", show,
                 wall > 0 ? show / wall : 0.0, what);
    std::fflush(stderr);
#endif
    shown = true;
  }
  // Ends the line, so that what follows starts on a line of its own.
  void End() {
    if (shown) std::fputc('\n', stderr);
    shown = false;
  }
};

Progress progress;

// ---- Outputs ----------------------------------------------------------------

bool MakeFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // A file in the way is "not a directory" on every file system.
  std::error_code ignored;
  if (ec && std::filesystem::exists(path, ignored) && !std::filesystem::is_directory(path, ignored))
    ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) NoteWriteFailure(path, ec.message());
  return !ec;
}

// Locks DIR for the run (the lock goes with the program): two captures into
// one folder would mix their files. False when another capture holds it.
bool LockFolder(const std::string& dir, Outputs& out) {
#ifdef _WIN32
  // Windows locks no folder: a mutex named for the folder's full path, which
  // goes with the program as the lock would.
  std::error_code ec;
  std::string name = std::filesystem::weakly_canonical(std::filesystem::absolute(dir, ec), ec).string();
  for (char& c : name) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  char key[64];
  std::snprintf(key, sizeof key, "Local\\quox-capture-%016zx", std::hash<std::string>{}(name));
  if (FolderMutex(key)) return true;
  out.inUse = true;
  return false;
#else
  out.folderLock = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (out.folderLock < 0) return true;  // a folder that cannot be read is written unlocked
  if (flock(out.folderLock, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return true;
  out.inUse = true;
  return false;
#endif
}

// Makes the folders and opens the files of the run; the audio sink and the
// video encoder start here.
bool OpenOutputs(const CaptureOptions& options, Outputs& out) {
  if (!MakeFolder(options.outDir) || !LockFolder(options.outDir, out)) return false;
  out.dir = options.outDir + "/";
  if (options.fps > 0 && !MakeFolder(out.dir + "frames")) return false;
  if (!out.timeline.Open(out.dir + "timeline.jsonl")) return false;
  out.frames = FrameWriter(out.dir + "frames/");
  if (!options.video.empty()) {
    VideoSettings video;
    video.path = options.video;
    video.matroska = options.matroska;
    video.lossless = options.lossless;
    video.width = options.videoWidth;
    video.height = options.videoHeight;
    video.fps = options.videoFps;
    // Stopped while it started: the run stops at once, without it.
    if (!out.video.Start(video, out.dir) && (WriteFailed() || StopSignal() == 0)) return false;
  }
  out.wantWav = options.audio;
  if (out.wantWav && !out.wav.Open(out.dir + "audio.wav", SinkRate, 2)) return false;
  if (out.wantWav || out.video.Running()) {
    SetAudioSink([&out](const int16_t* stereo, size_t frames) {
      if (out.wantWav) out.wav.Append(stereo, frames);
      out.video.WriteAudio(stereo, frames);
    });
  }
  return true;
}

// Waits for the frames and ends the audio, then writes the files made from
// the whole run.
void FinishOutputs(const CaptureOptions& options, Outputs& out, Clock::time_point wallStart) {
  // Stopped by a signal: the video is not finished; the rest is.
  if (StopSignal() != 0) out.video.Abandon();
  out.frames.Finish();
  if (out.wantWav || out.video.Running()) {
    FlushAudio();
    SetAudioSink(nullptr);
  }
  if (out.wantWav) out.wav.Close();
  TraceSink = nullptr;
  // The closing text screen, as a terminal shows it without colours.
  if (ShownScreen == ScreenKind::Text && !StartingTextScreen) out.timeline.ConsoleScreen();
  out.timeline.Close();

  WriteFile(out.dir + "console.txt", out.timeline.ConsoleText());
  std::string grid(4000 * 9, '\0');
  for (int i = 0; i < 4000; ++i)
    for (int k = 0; k < 9; ++k) grid[i * 9 + k] = static_cast<char>(SampleGrid[i].Sample[k]);
  WriteFile(out.dir + "samples.bin", grid);
  if (options.frameDigests) WriteFile(out.dir + "frames.sha256", out.frameDigests);

  if (out.video.Running()) {
    if (WriteFailed()) {
      out.video.Abandon();
    } else {
      progress.Show(VirtualNanos, ", finishing the video", true);
      out.videoMade = out.video.Finish();
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
  WriteFile(out.dir + "stats.json", FiguresJson(wall));
}

// ---- Run ----------------------------------------------------------------------

// Frames of a rate taken from the 70 Hz frames: each takes the picture on
// show at its time.
struct FrameClock {
  int rate = 0;
  int64_t taken = 0;
  // How many frames are due once the picture of 70 Hz frame `frame` is on
  // show: those whose times fall before the next one's.
  int64_t DueBy(int64_t frame) const {
    return (static_cast<int64_t>(rate) * (frame + 1) + FramesPerSecond - 1) / FramesPerSecond;
  }
};

// The SHA-256 of a picture: its size (two little-endian 32-bit words), its
// 256 colours and its pixels.
std::string PictureDigest(const IndexedPicture& picture) {
  Sha256 sha;
  const uint32_t size[2] = {static_cast<uint32_t>(picture.width), static_cast<uint32_t>(picture.height)};
  for (uint32_t v : size) {
    uint8_t bytes[4];
    WriteLe32(bytes, v);
    sha.Update(bytes, 4);
  }
  sha.Update(picture.colours, sizeof picture.colours);
  sha.Update(picture.index.data(), picture.index.size());
  return sha.HexDigest();
}

// The picture outputs: PNG frames and video frames.
struct Pictures {
  FrameClock png, video;
  IndexedPicture picture;
  // --frame-digests: the last picture digested and its digest.
  IndexedPicture digested;
  std::string digest;

  // One line of frames.sha256 for 70 Hz frame `frame`; a picture that has not
  // changed keeps its digest.
  void Digest(int64_t frame, Outputs& out) {
    IndexedPicture now;
    RenderShownScreen(now, BlinkVisibleAt(FrameNanos(frame)));
    if (digest.empty() || now.width != digested.width || now.height != digested.height ||
        now.index != digested.index || std::memcmp(now.colours, digested.colours, sizeof now.colours) != 0) {
      digest = PictureDigest(now);
      digested = std::move(now);
    }
    out.frameDigests += digest;
    out.frameDigests += '\n';
  }

  // At 70 Hz frame `frame`: every PNG and video frame due.
  void Take(int64_t frame, Outputs& out) {
    const int64_t now = FrameNanos(frame);
    bool fresh = false;
    auto render = [&]() {
      if (!fresh) RenderShownScreen(picture, BlinkVisibleAt(now));
      fresh = true;
    };
    for (; png.rate > 0 && png.taken < png.DueBy(frame); ++png.taken) {
      render();
      out.frames.Write(picture);
    }
    for (; out.video.Running() && video.taken < video.DueBy(frame); ++video.taken) {
      render();
      out.video.Write(picture);
    }
  }
};

// Runs the show headless with the options' clock and keys; the trace goes to
// the figures and the timeline, every 1/70 s frame to the picture outputs.
// After the show's end the closing screen is held for --hold seconds.
RunEnd RunHeadless(const CaptureOptions& options, const std::string& typeAhead, Outputs& out) {
  ResetFigures();
  TraceSink = [&out](const TraceEvent& e) {
    FiguresOnTrace(e);
    if (InTimeline(e)) out.timeline.Write(VirtualNanos, PeekSongPosition(), e);
  };

  // Without --until a run that never ends (a prompt waiting for keys that
  // never come) is stopped after a generous limit and reported.
  const double until = options.until >= 0 ? options.until : MaxRunSeconds;
  const int64_t untilNanos = static_cast<int64_t>(until * 1e9);
  Pictures pictures;
  pictures.png.rate = options.fps;
  pictures.video.rate = options.videoFps;
  int64_t lastFrame = -1;

  HeadlessOptions headless;
  headless.startHundredths = options.startHundredths;
  headless.onStartupText = [&out](const std::string& text, bool lineEnd) { out.timeline.Console(text, lineEnd); };
  headless.onFrame = [&](int64_t frame) {
    lastFrame = frame;
    FiguresOnFrame(frame);
    if (options.frameDigests) pictures.Digest(frame, out);
    pictures.Take(frame, out);
    progress.Show(FrameNanos(frame), "");
    if (WriteFailed() || StopSignal() != 0 || FrameNanos(frame) >= untilNanos) throw CaptureStop{};
  };

  StartHeadlessPlatform(headless);
  if (!typeAhead.empty()) ScheduleKey(0, typeAhead);
  for (const ScriptedKey& key : options.keys) ScheduleKey(key.atNanos, key.text);
  RunEnd end;
  try {
    RunShow();
  } catch (const ProgramEnd& programEnd) {
    end.status = programEnd.status;
  } catch (const CaptureStop&) {
    end.stopped = true;
    if (options.until < 0 && !WriteFailed() && StopSignal() == 0) {
      progress.End();
      std::fprintf(stderr, "quox-capture: the show did not end within %.0f s of virtual time\n", until);
      end.status = 1;
    }
  }
  FiguresEnd();
  if (!end.stopped) out.timeline.Write(VirtualNanos, PeekSongPosition(), TraceEvent{"end", "", end.status});
  FreeDriver();

  // The hold: the screen left on show (the closing screen), frame by frame.
  if (!end.stopped && (options.fps > 0 || out.video.Running())) {
    const int64_t holdEnd = VirtualNanos + static_cast<int64_t>(options.hold * 1e9);
    for (int64_t frame = lastFrame + 1; FrameNanos(frame) < holdEnd && !WriteFailed() && StopSignal() == 0;
         ++frame) {
      lastFrame = frame;
      pictures.Take(frame, out);
      progress.Show(FrameNanos(frame), ", holding the closing screen");
      if (FrameNanos(frame) >= untilNanos) break;
    }
  }
  end.frames = pictures.png.taken;
  end.lastNanos = lastFrame >= 0 ? FrameNanos(lastFrame) : 0;
  return end;
}

// After a stop signal, what the run kept: one line.
std::string KeptLine(int signal, const CaptureOptions& options, const Outputs& out, const RunEnd& end) {
  char at[64];
  std::snprintf(at, sizeof at, " at %.2f s", static_cast<double>(end.lastNanos) / 1e9);
  std::string line = "stopped by " + StopSignalName(signal) + at + "; kept in " + options.outDir + ": timeline.jsonl";
  if (out.wantWav) line += ", audio.wav";
  line += ", console.txt, samples.bin, stats.json";
  if (options.frameDigests) line += ", frames.sha256";
  if (options.fps > 0) line += ", " + std::to_string(end.frames) + " frames";
  if (!options.video.empty()) line += out.videoMade ? "; the video " + options.video + " is whole"
                                                    : "; no video made";
  return line;
}

bool VariableSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

}  // namespace

int CaptureMain(int argc, char** argv) {
  const ParsedCaptureOptions parsed = ParseCaptureOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) return OptionError("quox-capture", parsed.error);
  if (parsed.help) return WriteUsage("quox-capture", CaptureUsage());
  const CaptureOptions& options = parsed.options;
  // The parser took only names of the table.
  const std::string typeAhead = options.card.empty() ? "" : ApplyCard(options.card).typeAhead;
  const Clock::time_point wallStart = Clock::now();
  progress.Begin();
  ClearWriteFailure();
  CatchStopSignals();

  Outputs out;
  RunEnd end;
  if (OpenOutputs(options, out)) {
    end = RunHeadless(options, typeAhead, out);
    FinishOutputs(options, out, wallStart);
  } else {
    out.video.Abandon();
  }
  progress.Show(VirtualNanos, "", true);
  progress.End();

  if (out.inUse) {
    std::fprintf(stderr, "quox-capture: %s is in use by another capture\n", options.outDir.c_str());
    return 1;
  }
  if (WriteFailed()) {
    std::fprintf(stderr, "quox-capture: %s\n", WriteFailureLine().c_str());
    return 1;
  }
  if (const int signal = StopSignal(); signal != 0) {
    std::fprintf(stderr, "quox-capture: %s\n", KeptLine(signal, options, out, end).c_str());
    return 128 + signal;
  }
  // The show's own end at its start-up message: no card in the environment.
  if (!end.stopped && StartingTextScreen && !VariableSet("ULTRASND") && !VariableSet("BLASTER"))
    std::fprintf(stderr,
                 "quox-capture: warning: no sound card chosen, so the show ended at its start-up message; "
                 "choose one with --card %s (or set ULTRASND or BLASTER)\n",
                 CardNames().c_str());
  return end.status;
}
