// A capture stopped by SIGINT, SIGTERM or SIGHUP, during the show, during the
// hold of the closing screen and while its video is finishing: it ends with
// 128 + the signal's number and one line saying what it kept, its ffmpeg
// children gone and no temporary or partial file left; what it kept is
// whole (every timeline line, a WAV header that matches its data, every PNG
// frame). A second signal ends it at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "tests/capture/capture_run.h"
#include "tests/program/stored_png.h"
#include "tests/support/child_program.h"
#include "tests/support/time_limit.h"

namespace {

// The process groups of a process's children, from /proc.
std::set<pid_t> ChildGroups(pid_t parent) {
  std::set<pid_t> groups;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + end + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 && ppid == parent) {
      groups.insert(pgrp);
    }
  }
  return groups;
}

// Whether any live process is in one of the groups.
bool AnyInGroups(const std::set<pid_t>& groups) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    char state = 0;
    int ppid = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + end + 1, " %c %d %d", &state, &ppid, &pgrp) == 3 && state != 'Z' &&
        groups.count(pgrp)) {
      return true;
    }
  }
  return false;
}

std::string SignalName(int signal) { return std::string("SIG") + sigabbrev_np(signal); }

off_t SizeOf(const fs::path& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The files whose names start with a dot, in a folder.
std::vector<std::string> DotFiles(const fs::path& dir) {
  std::vector<std::string> names;
  if (!fs::is_directory(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string()[0] == '.') names.push_back(entry.path().string());
  return names;
}

// A stand-in for ffmpeg: the encoders (which read a pipe) run `encoder`, the
// muxer (which maps the streams) `muxer`; $OUT is the file each is to write.
void FakeFfmpeg(const fs::path& dir, const std::string& encoder, const std::string& muxer) {
  fs::create_directories(dir / "bin");
  std::ofstream(dir / "bin" / "ffmpeg") << "#!/bin/sh\n"
                                           "for a; do OUT=${a#file:}; done\n"
                                           "case \" $* \" in *' -map '*) " << muxer << " ;; *) " << encoder
                                        << " ;; esac\n";
  fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
}

bool Exists(const fs::path& path) { return SizeOf(path) >= 0; }

// Whether a thread of the capture is in FIFO's open, which waits for a
// reader (the kernel's name for that wait differs between versions).
bool WaitsOnAFifo(pid_t pid) {
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "wchan");
    std::string wchan;
    std::getline(in, wchan);
    if (wchan.find("fifo") != std::string::npos || wchan.find("partner") != std::string::npos) return true;
  }
  return false;
}

// Whether the capture has taken the frame that is a FIFO: a later frame is
// written (frames are taken in order), or a thread waits on the FIFO.
bool FifoFrameTaken(const fs::path& dir, pid_t capture) {
  return Exists(dir / "out/frames/000004.png") || WaitsOnAFifo(capture);
}

struct StopCase {
  const char* name;
  int signal;
  std::vector<std::string> args;  // after --out out
  // A stand-in ffmpeg's encoder and muxer ("" for the real ffmpeg).
  std::string encoder, muxer;
  // When to send the signal: files in the test's folder, or the capture's
  // threads.
  std::function<bool(const fs::path& dir, pid_t capture)> ready;
  bool inHold = false;   // stopped after the show's end
  int second = 0;        // a second signal, sent while the first is handled
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

const StopCase StopCases[] = {
    {"IntDuringTheShow", SIGINT, {"--card", "gus", "--fps", "1000"}, "", "",
     [](const fs::path& d, pid_t) { return Exists(d / "out/frames/001500.png"); }},
    {"TermDuringTheHold", SIGTERM, {"--hold", "3600", "--fps", "1000", "--frame-digests"}, "", "",
     [](const fs::path& d, pid_t) { return Exists(d / "out/frames/001500.png"); }, true},
    {"HupDuringTheShowWithoutAudio", SIGHUP, {"--card", "sb16", "--fps", "1000", "--no-audio"}, "", "",
     [](const fs::path& d, pid_t) { return Exists(d / "out/frames/001500.png"); }},
    {"IntDuringTheShowWithVideo", SIGINT, {"--card", "gus", "--video", "v.mp4"}, "", "",
     [](const fs::path& d, pid_t) { return SizeOf(d / "out/.video-picture.nut") > 100000; }},
    {"TermDuringTheHoldWithVideo", SIGTERM, {"--hold", "3600", "--fps", "10", "--video", "v.mkv"}, "", "",
     [](const fs::path& d, pid_t) { return SizeOf(d / "out/.video-picture.nut") > 100000; }, true},
    {"HupWithAnEncoderThatNeverReads", SIGHUP, {"--card", "gus", "--video", "v.mp4"}, "exec sleep 600", "",
     [](const fs::path& d, pid_t) { return Exists(d / "out/.video-sound.log"); }},
    {"IntWhileTheVideoIsMuxed", SIGINT, {"--card", "gus", "--until", "2", "--video", "v.mp4"},
     "cat >/dev/null; echo x > \"$OUT\"", "touch muxing; exec sleep 600",
     [](const fs::path& d, pid_t) { return Exists(d / "muxing"); }},
    {"TermWhileTheLosslessEncodersFinish", SIGTERM,
     {"--card", "gus", "--until", "2", "--lossless", "--video", "v.mkv"},
     "cat >/dev/null; touch finishing; exec sleep 600", "",
     [](const fs::path& d, pid_t) { return Exists(d / "finishing"); }},
    // The first stop waits for a frame stuck on a FIFO; the second ends it.
    // The signal goes once the frame is taken, not merely the one before it
    // written: a stop before the frame is handed on writes no more frames.
    {"IntThenTermEndsAtOnce", SIGINT, {"--card", "gus", "--fps", "100", "--video", "v.mp4"}, "", "",
     [](const fs::path& d, pid_t capture) { return FifoFrameTaken(d, capture) && Exists(d / "out/.video-sound.log"); },
     false, SIGTERM},
};

class CaptureStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(CaptureStopTest, EndsWith128PlusNKeepingWholeFilesAndNothingElse) {
  const StopCase& c = GetParam();
  const ScratchFolder folder;
  const fs::path dir = folder.path();
  fs::create_directories(dir / "out" / "frames");
  if (c.second) {
    ASSERT_EQ(mkfifo((dir / "out/frames/000003.png").c_str(), 0644), 0);
  }
  std::vector<std::pair<std::string, std::string>> env;
  if (!c.encoder.empty()) {
    FakeFfmpeg(dir, c.encoder, c.muxer.empty() ? "exit 1" : c.muxer);
    env.push_back({"PATH", (dir / "bin").string() + ":/usr/bin:/bin"});
  }
  std::vector<std::string> args = {"--out", "out"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  Launch launch(Capture, args, env, dir.string());
  launch.terminal = false;
  ChildProgram capture;
  ASSERT_TRUE(capture.Start(launch));

  ASSERT_TRUE(capture.Until([&] { return c.ready(dir, capture.Pid()) || !capture.Running(); }, 60)) << capture.Output();
  ASSERT_TRUE(capture.Running()) << "it ended before the signal: " << capture.Ending() << "\n" << capture.Output();
  const std::set<pid_t> children = ChildGroups(capture.Pid());
  ASSERT_EQ(kill(capture.Pid(), c.signal), 0);
  int status = 128 + c.signal;
  if (c.second) {
    // Still waiting on the frame after the first; the video already gone.
    ASSERT_TRUE(capture.Until([&] { return DotFiles(dir / "out").empty(); }, 20)) << capture.Output();
    capture.ReadFor(0.3);
    ASSERT_TRUE(capture.Running()) << capture.Ending() << "\n" << capture.Output();
    ASSERT_EQ(kill(capture.Pid(), c.second), 0);
    status = 128 + c.second;
  }
  EXPECT_EQ(capture.Wait(60), status) << capture.Ending() << "\n" << capture.Output();

  const std::string said = capture.Output();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  const std::string line = c.second ? "quox-capture: " + SignalName(c.second) + " again: ended at once"
                                    : "quox-capture: stopped by " + SignalName(c.signal) + " at ";
  EXPECT_EQ(said.rfind(line, 0), 0u) << said;
  EXPECT_TRUE(WaitFor([&] { return !AnyInGroups(children); }, 10)) << "an ffmpeg still runs";
  EXPECT_EQ(DotFiles(dir), std::vector<std::string>{}) << said;
  EXPECT_EQ(DotFiles(dir / "out"), std::vector<std::string>{}) << said;
  EXPECT_FALSE(Exists(dir / "v.mp4") || Exists(dir / "v.mkv")) << said;
  if (c.second) return;  // at once: what was being written may be cut

  // The WAV header's sizes are those of the file.
  const bool audio = std::find(c.args.begin(), c.args.end(), "--no-audio") == c.args.end();
  EXPECT_EQ(Exists(dir / "out/audio.wav"), audio);
  double seconds = 0;  // of sound
  if (audio) {
    const std::string wav = ReadFile(dir / "out/audio.wav");
    ASSERT_GE(wav.size(), 44u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(wav.data());
    EXPECT_EQ(ReadLe32(bytes + 4), wav.size() - 8);
    EXPECT_EQ(ReadLe32(bytes + 40), wav.size() - 44);
    seconds = double(wav.size() - 44) / (44100 * 4);
    if (!c.inHold) {
      EXPECT_GT(seconds, 0.1);
    }
  }

  // The timeline up to the stop (its first event comes at 1 s), every line
  // whole.
  const std::string timeline = ReadFile(dir / "out/timeline.jsonl");
  if (seconds > 1.1 || c.inHold) {
    EXPECT_FALSE(timeline.empty());
  }
  if (!timeline.empty()) {
    EXPECT_EQ(timeline.back(), '\n');
  }
  size_t lines = 0;
  for (size_t at = 0; at < timeline.size(); ++lines) {
    const size_t end = timeline.find('\n', at);
    EXPECT_EQ(timeline[at], '{') << "line " << lines;
    EXPECT_EQ(timeline[end - 1], '}') << "line " << lines;
    at = end + 1;
  }
  EXPECT_EQ(timeline.find("\"event\":\"end\"") != std::string::npos, c.inHold) << timeline;

  // Every frame whole, as many as the line says.
  size_t frames = 0;
  for (const auto& entry : fs::directory_iterator(dir / "out/frames")) {
    StoredPng png;
    EXPECT_TRUE(ReadStoredPng(entry.path().string(), png)) << entry.path();
    ++frames;
  }
  if (frames > 0) {
    EXPECT_NE(said.find(", " + std::to_string(frames) + " frames"), std::string::npos) << said;
  }
  for (const char* file : {"console.txt", "samples.bin", "stats.json"}) EXPECT_TRUE(Exists(dir / "out" / file));
}

INSTANTIATE_TEST_SUITE_P(Signals, CaptureStopTest, ::testing::ValuesIn(StopCases),
                         [](const ::testing::TestParamInfo<StopCase>& row) { return row.param.name; });

}  // namespace
