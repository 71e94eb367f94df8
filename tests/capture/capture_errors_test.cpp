// The capture's command line as its parser reads it; files the capture
// cannot write, and an ffmpeg that is missing or fails: one line naming the
// file and the error, status 1, never a success.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "program/capture/options.h"
#include "tests/capture/capture_run.h"

namespace {

// Starts from default options and lets `set` change some of them, so an expected value also states
// that every option the case does not name kept its default.
CaptureOptions With(const std::function<void(CaptureOptions&)>& set) {
  CaptureOptions options;
  set(options);
  return options;
}

// Each option in both forms, and what the whole line gives (the lines of
// wrong values: tests/program/options_test.cpp, with the real programs).
TEST(CaptureOptionsTest, ParsesEachOptionInBothFormsAndTheWholeLine) {
  // A case with an `error` leaves `expected` and `help` unused, since the loop below stops at the
  // error text. Where `help` is left out of the braces it is false.
  struct Case {
    std::vector<std::string> args;
    std::string error;  // "" when the line is good
    CaptureOptions expected;
    bool help = false;
  };
  // The middle member of ScriptedKey is left empty here, and the checks below compare a key's time
  // and name and nothing else of it.
  const auto keys = [](std::vector<std::pair<int64_t, std::string>> list) {
    std::vector<ScriptedKey> out;
    for (auto& [nanos, name] : list) out.push_back({nanos, {}, name});
    return out;
  };
  const std::vector<Case> cases = {
      {{}, "", {}},
      {{"--out=o", "--card=sb16", "--keys=0.5=esc,2=x", "--clock=23:59:58.00", "--until=2.5", "--hold=0",
        "--fps=10", "--no-audio", "--frame-digests"},
       "",
       With([&](CaptureOptions& o) {
         // Key times are given in seconds and kept in whole nanoseconds: 0.5 becomes 500'000'000.
         o.outDir = "o", o.card = "sb16", o.keys = keys({{500'000'000, "esc"}, {2'000'000'000, "x"}});
         // The clock is kept in hundredths of a second since midnight: 23:59:58 is 86,398 seconds,
         // so 8,639,800, two seconds short of the day's end.
         o.startHundredths = ((23 * 60 + 59) * 60 + 58) * 100, o.until = 2.5, o.hold = 0, o.fps = 10;
         o.audio = false, o.frameDigests = true;
       })},
      {{"--out", "o", "--card", "gus", "--keys", "1=enter", "--clock", "00:00:00.01", "--until", "0", "--hold",
        "3600", "--fps", "0"},
       "",
       With([&](CaptureOptions& o) {
         o.outDir = "o", o.card = "gus", o.keys = keys({{1'000'000'000, "enter"}}), o.startHundredths = 1;
         o.until = 0, o.hold = 3600, o.fps = 0;
       })},
      {{"--video=v.mkv", "--video-size=640x480", "--video-fps=35", "--lossless"},
       "",
       With([](CaptureOptions& o) {
         // No option asks for `matroska`: it comes from the .mkv name. The .mp4 case below leaves
         // it false.
         o.video = "v.mkv", o.matroska = true, o.videoWidth = 640, o.videoHeight = 480, o.videoFps = 35;
         o.lossless = true;
       })},
      {{"--video", "v.mp4", "--video-size", "3840x2880", "--video-fps", "1000"},
       "",
       With([](CaptureOptions& o) { o.video = "v.mp4", o.videoWidth = 3840, o.videoHeight = 2880, o.videoFps = 1000; })},
      {{"--until", "900", "--hold", "0.125", "--keys", "1000000=esc"},
       "",
       With([&](CaptureOptions& o) {
         // A key may lie far beyond the 900 seconds --until allows. A million seconds is 10^15
         // nanoseconds, which would overflow a 32-bit count.
         o.until = 900, o.hold = 0.125, o.keys = keys({{1'000'000'000'000'000, "esc"}});
       })},
      // Past the run's own limit, and frames larger than the capture holds.
      {{"--until=900.01"}, "--until wants a number of seconds from 0 to 900, not '900.01'", {}},
      {{"--until", "1000000"}, "--until wants a number of seconds from 0 to 900, not '1000000'", {}},
      {{"--video=v.mp4", "--video-size=7680x7680"},
       "--video-size wants WIDTHxHEIGHT, even numbers, from 16x16 to 3840x2880, not '7680x7680'", {}},
      {{"--video=v.mp4", "--video-size=3842x2880"},
       "--video-size wants WIDTHxHEIGHT, even numbers, from 16x16 to 3840x2880, not '3842x2880'", {}},
      {{"--video=v.mp4", "--video-size=3840x2882"},
       "--video-size wants WIDTHxHEIGHT, even numbers, from 16x16 to 3840x2880, not '3840x2882'", {}},
      {{"--out=--card"}, "", With([](CaptureOptions& o) { o.outDir = "--card"; })},
      {{"--help"}, "", {}, true},
      {{"-h", "--no-audio"}, "", With([](CaptureOptions& o) { o.audio = false; }), true},
      {{"--video-fps=35"}, "--video-fps needs --video FILE", {}},
      {{"--help", "--video=v.mp4", "--lossless"}, "--lossless writes Matroska: name the video .mkv, not 'v.mp4'", {}},
      {{"--lossless", "--bogus"}, "unknown option '--bogus' (see --help)", {}},
      {{"--video-size=4:3", "--help"},
       "--video-size wants WIDTHxHEIGHT, even numbers, from 16x16 to 3840x2880, not '4:3'", {}},
      {{"--keys", "1=esc,"}, "--keys: the list ends with a comma", {}},
      {{"--until=0.5", "--until"}, "option --until needs a value", {}},
  };
  for (const Case& c : cases) {
    // Brackets keep the arguments apart in the trace, so `--out o` as two words reads [--out][o]
    // and cannot be taken for one.
    std::string joined;
    for (const std::string& a : c.args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    const ParsedCaptureOptions parsed = ParseCaptureOptions(c.args);
    EXPECT_EQ(parsed.error, c.error);
    // After an error the options mean nothing to this test. A good line that was refused still
    // goes on to the comparisons, as the check above does not end the test.
    if (!c.error.empty()) continue;
    EXPECT_EQ(parsed.help, c.help);
    const CaptureOptions& o = parsed.options;
    const CaptureOptions& e = c.expected;
    EXPECT_EQ(o.outDir, e.outDir);
    EXPECT_EQ(o.card, e.card);
    // This one must stop the test: the loop below indexes both lists by the parsed one's size and
    // would read past the end of a shorter expected list.
    ASSERT_EQ(o.keys.size(), e.keys.size());
    for (size_t i = 0; i < o.keys.size(); ++i) {
      EXPECT_EQ(o.keys[i].atNanos, e.keys[i].atNanos);
      EXPECT_EQ(o.keys[i].name, e.keys[i].name);
    }
    EXPECT_EQ(o.startHundredths, e.startHundredths);
    // Exact comparison of doubles works here because the fractions in the table, such as 2.5 and
    // 0.125, have exact binary forms.
    EXPECT_EQ(o.until, e.until);
    EXPECT_EQ(o.hold, e.hold);
    EXPECT_EQ(o.fps, e.fps);
    EXPECT_EQ(o.audio, e.audio);
    EXPECT_EQ(o.frameDigests, e.frameDigests);
    EXPECT_EQ(o.video, e.video);
    EXPECT_EQ(o.matroska, e.matroska);
    EXPECT_EQ(o.lossless, e.lossless);
    EXPECT_EQ(o.videoWidth, e.videoWidth);
    EXPECT_EQ(o.videoHeight, e.videoHeight);
    EXPECT_EQ(o.videoFps, e.videoFps);
  }
}

// A stand-in for ffmpeg on PATH, running `body` as a shell script.
void FakeFfmpeg(const fs::path& dir, const std::string& body) {
  fs::create_directories(dir / "bin");
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before anything can run it.
  std::ofstream(dir / "bin" / "ffmpeg") << "#!/bin/sh\n" << body << "\n";
  // A newly created file has no execute permission; without this the shell script could not be
  // started as a program.
  fs::permissions(dir / "bin" / "ffmpeg", fs::perms::owner_all);
}

// The folder's bin comes first, so its ffmpeg is found ahead of an installed one; the system
// folders stay for the head and cat the scripts call. The quotes are needed because the case
// folders have spaces in their names.
std::string FakePath(const fs::path& dir) { return "PATH='" + (dir / "bin").string() + ":/usr/bin:/bin'"; }

TEST(CaptureErrorsTest, WriteFailuresAreOneLineNamingTheFileAndStatus1) {
  const ScratchFolder folder;
  const fs::path& root = folder.path();
  // Long enough for the first scene, so that the timeline has lines.
  const std::string shortRun = "--out out --no-audio --until 3";
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> setUp;
    // `env` is put before the capture's command as NAME=value words. "FAKE" stands for FakePath of
    // the case's folder, which is not known until the loop makes it.
    std::string env, args;
    std::string file, error;  // both in the line
  };
  // Makes a setup step that puts a link to /dev/full where the capture will write `name`. That
  // device opens normally and fails each write with "No space left on device", so the error comes
  // from writing and not from opening. The parent is created first, as frames/000003.png needs
  // out/frames.
  auto full = [](const std::string& name) {
    // `name` is captured by value because the returned function runs long after this call has
    // ended; a reference would dangle.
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
         // The loop leaves the last argument in `last`, and the expansion drops a leading "file:"
         // to give a plain path to write to. All input is read first and the script ends with
         // status 0, so ffmpeg seems to have succeeded and the failure is left to reading its
         // output back.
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
    // RunCapture removes ULTRASND and BLASTER from the environment before these words are applied,
    // so the value set here holds whatever the machine has.
    const Outcome run = RunCapture(dir, "ULTRASND=1 " + (c.env == "FAKE" ? FakePath(dir) : c.env), c.args);
    // A capture killed by a signal gives -1 from RunCapture, so a crash fails here too.
    EXPECT_EQ(run.status, 1) << run.err;
    // Counting line ends catches a second message as well as a last line left unfinished. Anything
    // ffmpeg printed straight to the same stderr would be counted too.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // tests the prefix.
    EXPECT_EQ(run.err.rfind("quox-capture: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.file), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
}

// The program's own file without all of its songs, run where there is no
// QUOX.EXE: the line names it as it was run, and says why it may be short.
TEST(CaptureErrorsTest, AShortProgramFileIsNamedAsItWasRun) {
  const ScratchFolder folder;
  struct Case {
    const char* what;
    std::string make;  // shell words making ./quox-capture from $FULL
  };
  // The second case drops the last 100,000 bytes, and needs chmod because a file made by
  // redirection is not executable.
  const Case cases[] = {
      {"stripped", "strip -o quox-capture \"$FULL\""},
      {"cut in its songs", "head -c -100000 \"$FULL\" > quox-capture && chmod +x quox-capture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = folder.path() / c.what;
    fs::create_directories(dir);
    // FULL is set in the same shell that then expands it in `make`. The test stops if the copy
    // fails, since the rest would have no program to run.
    ASSERT_EQ(std::system(("cd '" + dir.string() + "' && FULL='" + Program + "' && " + c.make).c_str()), 0);
    // RunCapture starts the program by its full path; here it has to be run as ./quox-capture, the
    // name the message must repeat.
    const std::string command = "cd '" + dir.string() + "' && ./quox-capture --card gus --out o 2>err.txt";
    const int raw = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 1);
    const std::string said = ReadFile(dir / "err.txt");
    // The size is taken from the file just made, so the check holds for any build. The expected
    // size that follows in the message is not compared.
    const std::string size = std::to_string(fs::file_size(dir / "quox-capture"));
    EXPECT_EQ(said.rfind("QUOX.EXE: ./quox-capture is " + size + " bytes, expected ", 0), 0u) << said;
    // The line end is part of the text sought, so the explanation must close the line; with the
    // count below, that is the whole output.
    EXPECT_NE(said.find(" (its songs are appended to it; was it stripped or copied in part?)\n"), std::string::npos)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}

}  // namespace
