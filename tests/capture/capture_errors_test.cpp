// Files the capture cannot write, and an ffmpeg that is missing or fails: one
// line naming the file and the error, status 1, never a success.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/capture/capture_run.h"

namespace {

// A stand-in for ffmpeg on PATH, running `body` as a shell script.
void FakeFfmpeg(const fs::path& dir, const std::string& body) {
  fs::create_directories(dir / "bin");
  std::ofstream(dir / "bin" / "ffmpeg") << "#!/bin/sh\n" << body << "\n";
  fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
}

std::string FakePath(const fs::path& dir) { return "PATH='" + (dir / "bin").string() + ":/usr/bin:/bin'"; }

TEST(CaptureErrorsTest, WriteFailuresAreOneLineNamingTheFileAndStatus1) {
  const ScratchFolder folder;
  const fs::path& root = folder.path();
  // Long enough for the first scene, so that the timeline has lines.
  const std::string shortRun = "--out out --no-audio --until 3";
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> setUp;
    std::string env, args;
    std::string file, error;  // both in the line
  };
  auto full = [](const std::string& name) {
    return [name](const fs::path& dir) {
      fs::create_directories((dir / "out" / name).parent_path());
      fs::create_symlink("/dev/full", dir / "out" / name);
    };
  };
  auto none = [](const fs::path&) {};
  const Case cases[] = {
      {"output folder under a file", [](const fs::path& dir) { std::ofstream(dir / "plain") << "x"; }, "",
       "--out plain/out --until 3", "plain/out", "Not a directory"},
      {"timeline on a full disk", full("timeline.jsonl"), "", shortRun, "out/timeline.jsonl",
       "No space left on device"},
      {"audio on a full disk", full("audio.wav"), "", "--out out --until 3", "out/audio.wav",
       "No space left on device"},
      {"frame on a full disk", full("frames/000003.png"), "", shortRun + " --fps 5", "out/frames/000003.png",
       "No space left on device"},
      {"console text on a full disk", full("console.txt"), "", shortRun, "out/console.txt",
       "No space left on device"},
      {"sample grid on a full disk", full("samples.bin"), "", shortRun, "out/samples.bin",
       "No space left on device"},
      {"figures on a full disk", full("stats.json"), "", shortRun, "out/stats.json", "No space left on device"},
      {"video to a full device", none, "", shortRun + " --video /dev/full", "/dev/full",
       "No space left on device"},
      {"lossless video to a full device", none, "", shortRun + " --lossless --video /dev/full", "/dev/full",
       "No space left on device"},
      {"ffmpeg missing", none, "PATH=/nonexistent", shortRun + " --video v.mp4", "v.mp4", "ffmpeg"},
      {"ffmpeg dying part-way",
       [](const fs::path& dir) { FakeFfmpeg(dir, "head -c 3000000 >/dev/null; echo 'encoder gave up' >&2; exit 1"); },
       "FAKE", shortRun + " --video v.mp4", "v.mp4", "encoder gave up"},
      {"ffmpeg failing at the end",
       [](const fs::path& dir) { FakeFfmpeg(dir, "cat >/dev/null; echo 'muxer failed' >&2; exit 1"); }, "FAKE",
       shortRun + " --video v.mp4", "v.mp4", "muxer failed"},
      {"lossless picture unreadable",
       [](const fs::path& dir) {
         FakeFfmpeg(dir, "for a; do last=$a; done; cat >/dev/null; echo junk > \"${last#file:}\"");
       },
       "FAKE", shortRun + " --lossless --video v.mkv", "v.mkv", "cannot read the encoded picture"},
      {"ffmpeg writing nothing", [](const fs::path& dir) { FakeFfmpeg(dir, "cat >/dev/null; exit 0"); }, "FAKE",
       shortRun + " --video v.mkv", "v.mkv", "ffmpeg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = root / c.what;
    fs::create_directories(dir);
    c.setUp(dir);
    const Outcome run = RunCapture(dir, "ULTRASND=1 " + (c.env == "FAKE" ? FakePath(dir) : c.env), c.args);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("quox-capture: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.file), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
}

}  // namespace
