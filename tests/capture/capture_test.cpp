// The capture tool run as a program: the whole show headless, its files and
// their formats, keys at given times, determinism, errors and video.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "tests/capture/capture_run.h"
#include "tests/support/child_program.h"

namespace {

// Each test program has a folder of its own for its runs (ctest runs the
// tests in parallel, one program each), kept when a test failed. The whole
// show is captured once, by the first test that reads it.
class CaptureTest : public ::testing::Test {
 protected:
  // Both pointers go back to null after deletion, so a later run of the suite in the same process
  // would create its folder and its full capture anew instead of using freed ones.
  static void TearDownTestSuite() {
    delete full_;
    full_ = nullptr;
    delete root_;
    root_ = nullptr;
  }
  // The folder is made at the first call. Every run takes a subfolder of its own here, so a new
  // test needs a name that no other test uses.
  static fs::path Root() {
    if (!root_) root_ = new ScratchFolder;
    return root_->path();
  }
  // The capture runs at the first call and its outcome is kept for the later ones. There is no
  // --until, so the show goes to its end, and callers check the status themselves.
  static const Outcome& FullRun() {
    if (!full_) full_ = new Outcome(RunCapture(Root() / "full", "ULTRASND=1", "--out out"));
    return *full_;
  }
  // The call to FullRun matters for its effect: a test that reads these files may be the first or
  // the sole one in its process, and the folder would otherwise be empty.
  static fs::path Full() {
    FullRun();
    return Root() / "full" / "out";
  }
  // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing program gives this
  // one message rather than a trail of failed file reads.
  void SetUp() override { ASSERT_EQ(access(Capture.c_str(), X_OK), 0) << Capture << " not built"; }
  // Pointers rather than objects: nothing is created before a test asks for it, and
  // TearDownTestSuite decides when it goes.
  static ScratchFolder* root_;
  static Outcome* full_;
};
ScratchFolder* CaptureTest::root_ = nullptr;
Outcome* CaptureTest::full_ = nullptr;

// Compares the full run's timeline with the expected positions in the music. Events are sorted by
// kind first, and each count is asserted before the lists are indexed.
TEST_F(CaptureTest, FullRunFollowsTheChainOfScenes) {
  ASSERT_EQ(FullRun().status, 0) << FullRun().err;
  const std::vector<Event> events = ReadTimeline(Full() / "timeline.jsonl");
  ASSERT_FALSE(events.empty());

  // Where each scene begins: song, order and the rows it may begin on.
  struct Expected {
    const char* name;
    // Where rowTo is one above rowFrom, the scene may begin a row late: the tunnel may start on
    // row 16 or 17 of order 7.
    int song, order, rowFrom, rowTo;
  } expected[] = {
      {"RunStarfield", 1, 0, 0, 0},        {"RunTitleScene", 1, 0, 40, 40},
      {"RunScrollerScene", 2, 2, 0, 1},    {"RunTunnelScene", 2, 7, 16, 17},
      {"RunWordFlashScene", 2, 9, 0, 1},   {"RunBobsScene", 2, 10, 32, 33},
      {"RunLensScene", 2, 11, 32, 33},     {"RunLetterBurstScene", 2, 12, 40, 41},
      {"RunCreditsScene", 2, 13, 48, 48},
  };
  std::vector<Event> scenes;
  for (const Event& e : events)
    if (e["event"] == "scene") scenes.push_back(e);
  // This has to be fatal, since the loop below uses one index for both lists.
  ASSERT_EQ(scenes.size(), std::size(expected));
  for (size_t i = 0; i < scenes.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(scenes[i]["name"], expected[i].name);
    EXPECT_EQ(scenes[i].Int("song"), expected[i].song);
    EXPECT_EQ(scenes[i].Int("order"), expected[i].order);
    EXPECT_GE(scenes[i].Int("row"), expected[i].rowFrom);
    EXPECT_LE(scenes[i].Int("row"), expected[i].rowTo);
  }

  // Two songs played, song 2 from the title scene while song 1 is on row 60.
  std::vector<Event> plays, snapshots, pages;
  for (const Event& e : events) {
    if (e["event"] == "play") plays.push_back(e);
    if (e["event"] == "snapshot") snapshots.push_back(e);
    if (e["event"] == "page") pages.push_back(e);
  }
  ASSERT_EQ(plays.size(), 2u);
  EXPECT_EQ(plays[0]["song#2"], "1");
  EXPECT_EQ(plays[1]["song#2"], "2");
  EXPECT_EQ(plays[1].Int("song"), 2);
  EXPECT_EQ(plays[1].Int("order"), 0);
  EXPECT_EQ(plays[1].Int("row"), 0);
  // The title scene begins on row 40 and song 2 on row 60. That is 20 rows of 0.12 s, or 2.4 s,
  // and the tolerance of 0.03 s is a quarter of a row.
  EXPECT_NEAR(plays[1].T() - scenes[1].T(), 20 * 0.12, 0.03);

  ASSERT_EQ(snapshots.size(), 9u);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(snapshots[k].Int("layer"), k + 1);

  // Each page begins where the one before ended its wait.
  const int waitRows[9] = {30, 16, 0, 48, 30, 16, 0, 48, 30};
  ASSERT_EQ(pages.size(), 9u);
  EXPECT_EQ(pages[0].Int("order"), 13);
  EXPECT_EQ(pages[0].Int("row"), 48);
  // Page n + 1 begins on the row where page n stopped waiting: page 2 (n = 1) on waitRows[0] = 30,
  // page 9 on waitRows[7] = 48. The last entry, 30, is not read here; it equals the row checked
  // for the end of the show.
  for (int n = 1; n < 9; ++n) {
    SCOPED_TRACE(n + 1);
    EXPECT_EQ(pages[n].Int("page"), n + 1);
    EXPECT_EQ(pages[n].Int("row"), waitRows[n - 1]);
  }
  // The show ends on row 30 of order position 20, with status 0.
  const Event& end = events.back();
  EXPECT_EQ(end["event"], "end");
  EXPECT_EQ(end.Int("code"), 0);
  EXPECT_EQ(end.Int("order"), 20);
  EXPECT_EQ(end.Int("row"), 30);
  // Measured from the first play event, not from time 0, so whatever passes before the music
  // starts does not count.
  EXPECT_NEAR(end.T() - plays[0].T(), 165.0, 3.0);

  // Times never go back.
  for (size_t i = 1; i < events.size(); ++i) EXPECT_LE(events[i - 1].T(), events[i].T());
}

TEST_F(CaptureTest, SceneFiguresLieInTheirBands) {
  const std::string stats = ReadFile(Full() / "stats.json");
  // Finds the scene's name, then the first per_second after it, so the name has to come before the
  // figure in the JSON. The 13 skips the key with its quotes and colon, and atof stops at the
  // first character after the number.
  auto figure = [&](const std::string& scene) {
    const size_t at = stats.find("\"name\":\"" + scene + "\"");
    if (at == std::string::npos) return -1.0;
    const size_t p = stats.find("\"per_second\":", at);
    return std::atof(stats.c_str() + p + 13);
  };
  // Looks a key up from the start of the file; the 3 added to its length stands for two quotes and
  // the colon. A missing key gives -1, which is below every band, even the one that starts at 0.0,
  // so it fails the test.
  auto number = [&](const std::string& key) {
    const size_t p = stats.find("\"" + key + "\":");
    return p == std::string::npos ? -1.0 : std::atof(stats.c_str() + p + key.size() + 3);
  };
  const struct {
    const char* what;
    double value, low, high;
  } bands[] = {
      {"starfield passes/s", number("starfield_passes_per_second_away_from_cues"), 30, 60},
      {"title frame trace s", number("title_frame_trace_seconds"), 3.0, 5.5},
      {"title fade s", number("title_fade_seconds"), 0.6, 1.6},
      {"scroller bursts/s", figure("RunScrollerScene"), 50, 300},
      {"tunnel frames/s", figure("RunTunnelScene"), 8, 25},
      {"bobs/s", figure("RunBobsScene"), 100, 400},
      {"lens frames/s", figure("RunLensScene"), 25, 70},
      {"exploding letter frames/s", number("letter_burst_frames_per_second"), 20, 50},
      {"credits page drawing s", number("credits_longest_page_drawing_seconds"), 0.0, 0.2},
  };
  for (const auto& b : bands) {
    SCOPED_TRACE(b.what);
    EXPECT_GE(b.value, b.low);
    EXPECT_LE(b.value, b.high);
  }
}

TEST_F(CaptureTest, FilesHaveTheirFormats) {
  EXPECT_EQ(fs::file_size(Full() / "samples.bin"), 36000u);

  const std::string wav = ReadFile(Full() / "audio.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(ReadLe16(wav, 20), 1u);   // PCM
  EXPECT_EQ(ReadLe16(wav, 22), 2u);   // stereo
  EXPECT_EQ(ReadLe16(wav, 34), 16u);  // bits
  const std::vector<Event> events = ReadTimeline(Full() / "timeline.jsonl");
  // 44 bytes of header, then 44100 frames a second of 4 bytes each (two channels of 16 bits). One
  // second is thus 176400 bytes.
  const double seconds = static_cast<double>(wav.size() - 44) / (44100.0 * 4);
  // The sound must last as long as the timeline, so a header of another length or lost samples at
  // the end would show up here once they exceed 0.05 s, or 8820 bytes.
  EXPECT_NEAR(seconds, events.back().T(), 0.05);

  // The starting text and the closing screen, without colours.
  const std::string console = ReadFile(Full() / "console.txt");
  EXPECT_EQ(console.find("G.U.Z. mUltimEdia deTecTed. kEWLCOOL!\nAnalyzing system quox factor....\n"), 0u)
      << console;
  EXPECT_NE(console.find("This intro was brought to you by the letters Q and V, and the number 8.\n"),
            std::string::npos);
  // The 73 blanks push the word to the right of the screen, so this also checks that leading
  // blanks survive in the text file.
  EXPECT_NE(console.find(std::string(73, ' ') + "quox!\n"), std::string::npos);
}

// Two runs with equal options in separate folders must agree byte for byte. The clock is set 1.5 s
// before midnight and a key is pressed at 9.5 s, both within the 12 s captured.
TEST_F(CaptureTest, SameOptionsGiveTheSameFiles) {
  const std::string args = "--out out --fps 7 --until 12 --clock 23:59:58.50 --keys 9.5=esc";
  const Outcome a = RunCapture(Root() / "det-a", "ULTRASND=1", args);
  const Outcome b = RunCapture(Root() / "det-b", "ULTRASND=1", args);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  for (const char* name : {"timeline.jsonl", "samples.bin", "console.txt", "audio.wav", "frames/000000.png",
                           "frames/000050.png", "frames/000083.png"}) {
    SCOPED_TRACE(name);
    const std::string x = ReadFile(Root() / "det-a" / "out" / name);
    // Two empty reads would compare equal, so each file must have content before the comparison
    // means anything.
    EXPECT_FALSE(x.empty());
    // A plain comparison in EXPECT_TRUE keeps a failure from printing whole binary files, as
    // EXPECT_EQ would.
    EXPECT_TRUE(x == ReadFile(Root() / "det-b" / "out" / name));
  }
  // 12 s at 7 frames a second: frames 0 to 84.
  EXPECT_TRUE(fs::exists(Root() / "det-a" / "out" / "frames" / "000084.png"));
  // The end is inclusive: frame 84 falls at 84 / 7 = 12.0 s exactly and is written, while frame 85
  // would fall at 12.14 s.
  EXPECT_FALSE(fs::exists(Root() / "det-a" / "out" / "frames" / "000085.png"));
}

// The key times are taken from the full run, though this run leaves the scroller early. That works
// because the bobs still have to be on screen at their old time, which the check on the lens scene
// confirms.
TEST_F(CaptureTest, EscapeAtAGivenTimeEndsTheScene) {
  // Find the scroller's and the bobs' spans in the full run, press ESC in each.
  const std::vector<Event> full = ReadTimeline(Full() / "timeline.jsonl");
  std::map<std::string, double> begin;
  for (const Event& e : full)
    if (e["event"] == "scene") begin[e["name"]] = e.T();
  const double inScroller = begin["RunScrollerScene"] + 5.0;
  const double inBobs = begin["RunBobsScene"] + 2.0;
  char keys[128];
  // The x comes one second before the first ESC and must not end the scroller; if it did, the
  // tunnel would start a second too early for the check below. With times under 1000 s the text
  // takes at most 61 characters, well inside the buffer.
  std::snprintf(keys, sizeof keys, "--out out --no-audio --keys %.3f=x,%.3f=esc,%.3f=esc", inScroller - 1,
                inScroller, inBobs);
  const Outcome run = RunCapture(Root() / "keys", "ULTRASND=1", keys);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<Event> events = ReadTimeline(Root() / "keys" / "out" / "timeline.jsonl");
  std::map<std::string, double> at;
  std::vector<Event> keyEvents;
  for (const Event& e : events) {
    if (e["event"] == "scene") at[e["name"]] = e.T();
    if (e["event"] == "key") keyEvents.push_back(e);
  }
  // All three keys must be logged, including the x that changes nothing.
  ASSERT_EQ(keyEvents.size(), 3u);
  EXPECT_EQ(keyEvents[0]["key"], "x");
  EXPECT_EQ(keyEvents[1]["key"], "esc");
  // The scroller reads the key within a pass and the tunnel follows at once.
  EXPECT_NEAR(keyEvents[1].T(), inScroller, 0.05);
  EXPECT_NEAR(at["RunTunnelScene"], inScroller, 0.1);
  // The lens scene follows the bobs, so its start marks the moment the second ESC took effect.
  EXPECT_NEAR(at["RunLensScene"], inBobs, 0.1);
  // The show still reaches its end.
  EXPECT_EQ(events.back()["event"], "end");
  EXPECT_FALSE(fs::exists(Root() / "keys" / "out" / "audio.wav"));
}

TEST_F(CaptureTest, EscapeInEveryScenePassesItOnAndTheShowStillEnds) {
  // ESC four times a second from the scroller on: each scene ends at its
  // first key read, snapshots and pages are still taken.
  std::string keys;
  // The last key falls at 24 + 239 * 0.25 = 83.75 s, beyond the 60 s limit asserted at the end, so
  // the supply outlasts the show. Raise the count if that limit grows.
  for (int i = 0; i < 240; ++i) keys += (i ? "," : "") + std::to_string(24.0 + i * 0.25) + "=esc";
  const Outcome run = RunCapture(Root() / "esc", "ULTRASND=1", "--out out --no-audio --keys " + keys);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<Event> events = ReadTimeline(Root() / "esc" / "out" / "timeline.jsonl");
  std::vector<std::string> scenes;
  std::vector<int> layers, pages;
  std::map<std::string, double> begin;
  for (const Event& e : events) {
    if (e["event"] == "scene") {
      scenes.push_back(e["name"]);
      begin[e["name"]] = e.T();
    }
    if (e["event"] == "snapshot") layers.push_back(e.Int("layer"));
    if (e["event"] == "page") pages.push_back(e.Int("page"));
  }
  const std::vector<std::string> chain = {"RunStarfield",      "RunTitleScene",  "RunScrollerScene",
                                          "RunTunnelScene",    "RunWordFlashScene", "RunBobsScene",
                                          "RunLensScene",      "RunLetterBurstScene", "RunCreditsScene"};
  // Comparing whole lists catches a scene that is skipped, repeated or out of order.
  EXPECT_EQ(scenes, chain);
  // ESC ends the burst before spark 40 has travelled far enough for layer 8.
  EXPECT_EQ(layers, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 9}));
  EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // Scenes 4 to 8 last about a key's interval; the word flashes wait for
  // their first beat, row 4, which may lie in the next pattern.
  EXPECT_LT(begin["RunTunnelScene"] - begin["RunScrollerScene"], 1.0);
  EXPECT_LT(begin["RunWordFlashScene"] - begin["RunTunnelScene"], 0.5);
  // A pattern is 64 rows of 0.12 s, or 7.68 s. The wait for the beat can take nearly a whole one,
  // and the extra second covers the key that ends the scene.
  EXPECT_LT(begin["RunBobsScene"] - begin["RunWordFlashScene"], 7.68 + 1.0);
  EXPECT_LT(begin["RunLensScene"] - begin["RunBobsScene"], 0.5);
  EXPECT_LT(begin["RunLetterBurstScene"] - begin["RunLensScene"], 0.5);
  // The letter still waits for row 60 and then for row 48 of the next
  // pattern without reading keys.
  const double letter = begin["RunCreditsScene"] - begin["RunLetterBurstScene"];
  // From row 60 to row 48 of the next pattern is 4 + 48 = 52 rows, or 6.24 s, so even the shortest
  // wait exceeds this bound of 5.76 s.
  EXPECT_GT(letter, 48 * 0.12);
  // Starting just after row 60 costs a further pattern: 64 + 52 = 116 rows, or 13.92 s, still
  // under 15.36 s.
  EXPECT_LT(letter, 2 * 7.68);
  EXPECT_EQ(events.back()["event"], "end");
  EXPECT_EQ(events.back().Int("code"), 0);
  EXPECT_LT(events.back().T(), 60.0);
}

// The 5 and the up key are not among the choices offered, so the prompt has to pass over them and
// take the 3. The exact comparison of the console also shows that no key is echoed and the prompt
// is not repeated.
TEST_F(CaptureTest, SoundBlasterPromptTakesKeysFromTheScript) {
  const Outcome run = RunCapture(Root() / "sb", "BLASTER=A220", "--out out --no-audio --until 3 --keys 0.2=5,0.3=up,0.4=3");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string console = ReadFile(Root() / "sb" / "out" / "console.txt");
  EXPECT_EQ(console,
            "sOunDbLAStER muLTiMeDia deTeCTed.\nsELECT: 1) SB 1.x 2) SB 2.x 3) SBPro 4) SB16\n"
            "Analyzing system quox factor....\n");
  const std::vector<Event> events = ReadTimeline(Root() / "sb" / "out" / "timeline.jsonl");
  int plays = 0;
  for (const Event& e : events) plays += e["event"] == "play";
  EXPECT_EQ(plays, 1);
}

TEST_F(CaptureTest, WrongOptionsAreOneLineAndStatus2) {
  // Some entries are wrong by themselves, such as an unknown key name or a missing value; others
  // only in combination, such as --lossless with an mp4 or --video-size without --video.
  const char* cases[] = {"--fps x", "--until -1", "--keys 1=nokey", "--keys 1", "--clock 25:00:00.00",
                         "--bogus", "--out", "--video show.avi", "--video show", "--video-size 1441x1080 --video v.mp4",
                         "--video-size 4:3 --video v.mp4", "--video-fps 0 --video v.mp4", "--video-fps 29.97 --video v.mp4",
                         "--lossless --video v.mp4", "--lossless", "--video-size 640x480", "--hold -1",
                         "--card pcspeaker", "--card"};
  for (const char* args : cases) {
    SCOPED_TRACE(args);
    const Outcome run = RunCapture(Root() / "bad", "ULTRASND=1", args);
    EXPECT_EQ(run.status, 2);
    // Exactly one line break: a usage text after the message would fail, and so would silence.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("quox-capture: ", 0), 0u) << run.err;
  }
}

// Each case writes its own damaged QUOX.EXE into the same folder, replacing the one before, and
// expects a one-line error with status 1, as distinct from the 2 given for wrong options.
TEST_F(CaptureTest, DamagedProgramFileIsReportedNotCrashed) {
  const fs::path dir = Root() / "damaged";
  fs::create_directories(dir);
  std::string image = ReadFile(Program);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"truncated block", image.substr(0, image.size() - 1000)},
      {"no block", image.substr(0, image.size() - 173267)},
      {"damaged module signature", [&] {
         // The lambda works on a copy, so the original image stays intact. XOR with a value other
         // than zero is certain to change the byte, whatever it was.
         std::string s = image;
         s[s.size() - 173267 + 1] ^= 0x55;
         return s;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the capture starts.
    std::ofstream(dir / "QUOX.EXE", std::ios::binary) << c.bytes;
    const Outcome run = RunCapture(dir, "ULTRASND=1", "--out out --no-audio --until 20");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST_F(CaptureTest, CardIsChosenOnTheCommandLine) {
  // As if ULTRASND were set, or BLASTER set and the model's key typed ahead.
  const struct {
    const char* card;
    const char* console;
  } cases[] = {
      {"gus", "G.U.Z. mUltimEdia deTecTed. kEWLCOOL!\nAnalyzing system quox factor....\n"},
      {"sb16", "sOunDbLAStER muLTiMeDia deTeCTed.\nsELECT: 1) SB 1.x 2) SB 2.x 3) SBPro 4) SB16\n"
               "Analyzing system quox factor....\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    const fs::path dir = Root() / (std::string("card-") + c.card);
    // The environment is left empty, so --card alone selects the card.
    const Outcome run = RunCapture(dir, "", std::string("--out out --no-audio --until 9 --card ") + c.card);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir / "out" / "console.txt"), c.console);
    int plays = 0;
    for (const Event& e : ReadTimeline(dir / "out" / "timeline.jsonl")) plays += e["event"] == "play";
    // Song 2 comes in on row 60 of song 1, 60 * 0.12 = 7.2 s after its start. A stop at 9 s
    // therefore sees both plays, while the 3 s of the prompt test see one.
    EXPECT_EQ(plays, 2);
  }
}

TEST_F(CaptureTest, NoCardEndsAtTheStartWithOneWarning) {
  const Outcome run = RunCapture(Root() / "nocard", "", "--out out");
  // Ending for want of a card is the show's own regular ending, so the status is 0 and the advice
  // comes as a warning.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.err.rfind("quox-capture: warning: ", 0), 0u) << run.err;
  EXPECT_NE(run.err.find("--card"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(Root() / "nocard" / "out" / "console.txt"), "GUS (ULTRASND=) or SB (BLASTER=) required.\n");
  // A show that ran says nothing more.
  EXPECT_EQ(FullRun().err, "");
}

TEST_F(CaptureTest, ProgressIsOneLineOnATerminalOnly) {
  const fs::path dir = Root() / "progress";
  // ChildProgram is started directly here, so its working folder must already exist.
  fs::create_directories(dir);
  // On a terminal the line is rewritten in place and ended once.
  ChildProgram capture;
  // The terminal member of Launch keeps its default here, which gives the child a terminal. The
  // small picture keeps the encoding of the whole show short.
  ASSERT_TRUE(capture.Start(Launch(Capture, {"--out", "out", "--video", "v.mkv", "--video-size", "160x120",
                                             "--video-fps", "35"},
                                   {{"ULTRASND", "1"}}, dir.string())));
  ASSERT_EQ(capture.Wait(60), 0) << capture.Ending() << "\n" << capture.Output();
  const std::string& tty = capture.Output();
  // Carriage returns count the rewrites and the single line break counts the ending, so a progress
  // display that scrolled would fail the second check.
  EXPECT_GE(std::count(tty.begin(), tty.end(), '\r'), 3) << tty;
  EXPECT_EQ(std::count(tty.begin(), tty.end(), '\n'), 1) << tty;
  EXPECT_NE(tty.find("s of show, "), std::string::npos) << tty;
  EXPECT_NE(tty.find("x real time"), std::string::npos) << tty;
  // Not on a terminal: nothing (the whole show ran with stderr in a file).
  EXPECT_EQ(FullRun().err, "");
}

TEST_F(CaptureTest, HelpTellsOptionsEnvironmentFilesAndStatuses) {
  const fs::path dir = Root() / "help";
  fs::create_directories(dir);
  // Only standard output goes to the file, so help printed to stderr would leave it empty and fail
  // the words below.
  ASSERT_EQ(std::system(("'" + Capture + "' --help >'" + (dir / "help.txt").string() + "'").c_str()), 0);
  const std::string help = ReadFile(dir / "help.txt");
  // The blank after --video is deliberate: without it, --video-size or --video-fps would satisfy
  // the search.
  for (const char* word : {"--out", "--card", "--keys", "--clock", "--until", "--no-audio", "--fps", "--hold",
                           "--video ", "--video-size", "--video-fps", "--lossless", "--help", "ULTRASND", "BLASTER",
                           "PATH", "timeline.jsonl", "audio.wav", "samples.bin", "console.txt", "stats.json",
                           "frames/", "Exit status", "gus|sb1x|sb2x|sbpro|sb16"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
