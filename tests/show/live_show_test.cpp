// The whole program live: QUOX.EXE in a window of its own X server (Xvfb),
// started on a pseudo-terminal that the test reads and types into. Keys reach
// the window through xdotool; import takes the screenshots. The show runs in
// real time, so every step polls for what it waits for, with wide limits.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fit.h"
#include "tests/support/child_program.h"
#include "tests/support/files.h"
#include "tests/support/support.h"
#include "tests/support/x_session.h"

namespace {

const char* const GusLine = "G.U.Z. mUltimEdia deTecTed. kEWLCOOL!";
const char* const BlasterLine = "sOunDbLAStER muLTiMeDia deTeCTed.";
const char* const PromptLine = "sELECT: 1) SB 1.x 2) SB 2.x 3) SBPro 4) SB16";
const char* const AnalyzingLine = "Analyzing system quox factor....";
const char* const Sentence = "This intro was brought to you by the letters Q and V, and the number 8.";

// --- Screenshots ---------------------------------------------------------------

struct Rgb {
  uint8_t r, g, b;
};

// The sixteen colours of the default palette, as the window shows them.
constexpr std::array<Rgb, 16> DefaultColours{{{0, 0, 0},       {0, 0, 170},     {0, 170, 0},
                                              {0, 170, 170},   {170, 0, 0},     {170, 0, 170},
                                              {170, 85, 0},    {170, 170, 170}, {85, 85, 85},
                                              {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
                                              {255, 85, 85},   {255, 85, 255},  {255, 255, 85},
                                              {255, 255, 255}}};

// A screenshot of the window, seen through its 4:3 picture area, which stands
// for the 320 x 200 screen (or the 640 x 400 pixels of a text screen).
struct Shot {
  int width = 0, height = 0;  // of the window
  std::vector<uint8_t> rgb;
  int px = 0, py = 0, pw = 0, ph = 0;  // the picture area

  bool Load(const std::string& path) {
    if (!ReadPpm(ReadFile(path, IfMissing::Empty), width, height, rgb)) return false;
    // The largest centred 4:3 rectangle, as the window draws it.
    const FitArea area = FourThreeArea(width, height);
    px = area.x;
    py = area.y;
    pw = area.width;
    ph = area.height;
    return true;
  }
  // Pixel (x, y) of the picture area.
  Rgb At(int x, int y) const {
    const uint8_t* p = &rgb[(size_t(py + y) * width + px + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

bool Lit(Rgb c) { return std::max({c.r, c.g, c.b}) >= 48; }
bool Grey(Rgb c) { return c.r == c.g && c.g == c.b; }

// Figures of a part of the picture given in screen pixels (320 x 200),
// inclusive bounds.
struct Figures {
  int64_t pixels = 0, lit = 0, litGrey = 0;
  std::array<int64_t, 16> colour{};  // pixels exactly of each default colour
  double LitShare() const { return pixels ? double(lit) / double(pixels) : 0; }
  double ColourShare(int i) const { return pixels ? double(colour[i]) / double(pixels) : 0; }
  bool AllGrey() const { return litGrey == lit; }
};

Figures Measure(const Shot& shot, int x0 = 0, int y0 = 0, int x1 = 319, int y1 = 199,
                const std::function<bool(int, int)>& skip = nullptr) {
  Figures f;
  int ax0 = x0 * shot.pw / 320, ax1 = (x1 + 1) * shot.pw / 320;
  int ay0 = y0 * shot.ph / 200, ay1 = (y1 + 1) * shot.ph / 200;
  for (int y = ay0; y < ay1; ++y)
    for (int x = ax0; x < ax1; ++x) {
      if (skip && skip(x * 320 / shot.pw, y * 200 / shot.ph)) continue;
      Rgb c = shot.At(x, y);
      ++f.pixels;
      if (Lit(c)) {
        ++f.lit;
        if (Grey(c)) ++f.litGrey;
      }
      for (size_t i = 0; i < DefaultColours.size(); ++i)
        if (c.r == DefaultColours[i].r && c.g == DefaultColours[i].g && c.b == DefaultColours[i].b)
          ++f.colour[i];
    }
  return f;
}

std::string Describe(const Figures& f) {
  std::ostringstream out;
  out << "lit " << f.lit << "/" << f.pixels << " (grey " << f.litGrey << "), colours";
  for (size_t i = 0; i < f.colour.size(); ++i) out << " " << i << ":" << f.colour[i];
  return out.str();
}

// The logo glyphs of the starfield lie in x 103-205, y 75-125, their captions
// on text row 18 (y 136-143).
bool InLogo(int x, int y) {
  return (x >= 103 && x <= 205 && y >= 75 && y <= 125) || (y >= 136 && y <= 143);
}

// Starfield: a black screen with white and grey dots, nothing coloured.
bool IsStarfield(const Shot& shot) {
  Figures whole = Measure(shot);
  Figures stars = Measure(shot, 0, 0, 319, 199, InLogo);
  return whole.AllGrey() && whole.LitShare() < 0.1 && stars.LitShare() > 0.002 && stars.LitShare() < 0.05;
}

// The glyphs over the stars: their cell is lit far more densely than the same
// area of stars above it (the stars punch holes into the glyphs, so they are
// never whole).
bool ShowsGlyphs(const Shot& shot) {
  double logo = Measure(shot, 103, 75, 205, 125).LitShare();
  double above = Measure(shot, 103, 20, 205, 70).LitShare();
  return IsStarfield(shot) && logo > 0.08 && logo > 2 * above;
}

// Scroller: bursts in many colours of the default palette, and the white
// greetings line on text row 22 (y 168-175), where no burst draws white.
bool IsScroller(const Shot& shot, std::string* why = nullptr) {
  Figures f = Measure(shot);
  Figures line = Measure(shot, 0, 168, 319, 175);
  int colours = 0, chromatic = 0;
  for (int i = 1; i < 16; ++i) {
    if (f.colour[i] < 50) continue;
    ++colours;
    if (!Grey(DefaultColours[i])) ++chromatic;
  }
  if (why) *why = Describe(f) + ", white on row 22: " + std::to_string(line.colour[15]);
  return colours >= 8 && chromatic >= 4 && f.LitShare() > 0.02 && line.colour[15] >= 300;
}

// Tunnel: light grey blocks on black on an 80 x 50 text screen, mirrored left
// to right (columns 1-40 and 41-80).
bool IsTunnel(const Shot& shot, std::string* why = nullptr) {
  Figures f = Measure(shot);
  int64_t same = 0, total = 0;
  for (int y = 0; y < shot.ph; ++y)
    for (int x = 0; x < shot.pw / 2; ++x) {
      Rgb a = shot.At(x, y), b = shot.At(shot.pw - 1 - x, y);
      ++total;
      if (a.r == b.r && a.g == b.g && a.b == b.b) ++same;
    }
  double mirrored = total ? double(same) / double(total) : 0;
  double grey = f.ColourShare(7);
  if (why) *why = Describe(f) + ", mirrored " + std::to_string(mirrored);
  return f.AllGrey() && grey > 0.2 && grey < 0.9 && f.colour[7] + f.colour[0] > f.pixels * 7 / 10 &&
         mirrored > 0.97;
}

// A credits page: a thumbnail above yellow credit lines (text rows 15 to 17).
bool IsCreditsPage(const Shot& shot) {
  Figures lines = Measure(shot, 96, 112, 319, 135);
  Figures rest = Measure(shot, 0, 0, 119, 111);
  return lines.ColourShare(14) > 0.03 && rest.LitShare() < 0.01;
}

// --- The program on a terminal and a display --------------------------------

class LiveShow : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import"})
      if (!HaveCommand(tool)) GTEST_SKIP() << tool << " missing";
    ASSERT_EQ(access(QUOX_BINARY_DIR "/QUOX.EXE", X_OK), 0) << "QUOX.EXE not built";
  }

  // Starts QUOX.EXE from its directory on a new X server, on a
  // pseudo-terminal of 80 x 25, with the sound card variable given.
  void Start(const char* variable, const char* value) {
    ASSERT_TRUE(session.Start(scratch.path()));
    Launch launch("./QUOX.EXE", {}, {{variable, value}}, QUOX_BINARY_DIR);
    for (const auto& setting : session.Environment()) launch.env.push_back(setting);
    ASSERT_TRUE(program.Start(launch));
  }

  bool ReadUntil(const std::string& text, int limit) { return program.ReadUntil(text, limit); }
  const std::string& Output() const { return program.Output(); }

  // Runs an X client on the show's server; returns its output.
  std::string X(const std::string& command) {
    const std::string text = session.Client(command);
    program.Read(0);
    return text;
  }

  // The id of the window titled QUOX, or "".
  std::string SearchWindow() {
    std::istringstream ids(X("xdotool search --name '^QUOX$'"));
    std::string id;
    ids >> id;
    return id;
  }

  bool FindWindow(int limit) {
    return program.Until([this] { return !(window = SearchWindow()).empty(); }, limit, 200);
  }

  bool TakeShot(Shot& shot) {
    std::string path = scratch.File("shot.ppm");
    std::remove(path.c_str());
    X("import -window " + window + " -depth 8 ppm:'" + path + "'");
    return shot.Load(path) && shot.pw >= 320;
  }

  // Screenshots until `seen` holds for one, within `limit` seconds and
  // while the program runs.
  bool ShotUntil(const std::function<bool(const Shot&)>& seen, int limit, Shot& shot) {
    bool held = false;
    program.Until([&] { return (held = TakeShot(shot) && seen(shot)) || !program.Running(); }, limit, 0);
    return held;
  }

  void PressEscape() { X("xdotool windowfocus --sync " + window + " key Escape"); }

  std::string Log() { return program.Ending() + "\nterminal: " + Output() + "\n" + session.Log(); }

  const ScratchFolder scratch;
  XSession session;
  ChildProgram program;
  std::string window;
};

// The show from start to end with the UltraSound, moved on with ESC through
// the scroller, the tunnel and every scene after it.
TEST_F(LiveShow, RunsFromStartUpToTheClosingScreenMovedOnByEscape) {
  ASSERT_NO_FATAL_FAILURE(Start("ULTRASND", "1"));
  ASSERT_TRUE(ReadUntil(AnalyzingLine, 60)) << Log();
  EXPECT_LT(Output().find(GusLine), Output().find(AnalyzingLine)) << Output();
  ASSERT_TRUE(FindWindow(30)) << "no window\n" << Log();

  // The starfield: stars from the start, the glyphs over them from song row 10;
  // the title scene takes over at row 40.
  bool stars = false, glyphs = false;
  Shot shot;
  program.Until(
      [&] {
        if (!TakeShot(shot)) return false;
        if (IsStarfield(shot)) stars = true;
        if (ShowsGlyphs(shot)) glyphs = true;
        return glyphs || Measure(shot).LitShare() > 0.5;  // the white title screen
      },
      30, 0);
  EXPECT_TRUE(stars) << "no starfield seen";
  EXPECT_TRUE(glyphs) << "no logo glyphs seen over the stars";

  // The scroller comes with order 2 of the second song, some 20 s in; ESC
  // there moves on to the tunnel.
  std::string why;
  bool scroller = ShotUntil([](const Shot& s) { return IsScroller(s); }, 90, shot);
  IsScroller(shot, &why);
  ASSERT_TRUE(scroller) << "no scroller: " << why << "\n" << Log();
  PressEscape();
  bool tunnel = ShotUntil([](const Shot& s) { return IsTunnel(s); }, 20, shot);
  IsTunnel(shot, &why);
  ASSERT_TRUE(tunnel) << "ESC in the scroller did not bring the tunnel: " << why << "\n" << Log();

  // ESC in the tunnel, the word flashes, the bobs, the lens and the letter:
  // each scene reads one and hands over; keys wait in the queue until read.
  for (int scene = 0; scene < 5; ++scene) PressEscape();
  ASSERT_TRUE(ShotUntil(IsCreditsPage, 40, shot)) << "no credits page\n" << Log();

  // Nine pages, one ESC each, then the closing screen on the terminal.
  for (int page = 0; page < 9; ++page) PressEscape();
  // Left to itself the show would end some two minutes later.
  EXPECT_TRUE(ReadUntil("quox!", 60)) << "no end after the ESC presses\n" << Log();
  EXPECT_EQ(program.Wait(30), 0) << Log();
  size_t sentence = Output().find(Sentence);
  ASSERT_NE(sentence, std::string::npos) << Output();
  EXPECT_LT(Output().find(AnalyzingLine), sentence);
  EXPECT_NE(Output().find("quox!", sentence), std::string::npos) << Output();
  EXPECT_TRUE(program.Cooked());
}

// The Sound Blaster prompt on the terminal: an ignored key, then SB 2.x; the
// starfield opens; a termination signal ends the program with the terminal
// restored.
TEST_F(LiveShow, BlasterPromptTakesItsKeyFromTheTerminal) {
  ASSERT_NO_FATAL_FAILURE(Start("BLASTER", "A220 I7 D1"));
  ASSERT_TRUE(ReadUntil(PromptLine, 60)) << Log();
  EXPECT_LT(Output().find(BlasterLine), Output().find(PromptLine)) << Output();
  EXPECT_EQ(Output().find(GusLine), std::string::npos);
  EXPECT_TRUE(program.Until([this] { return program.Raw(); }, 5, 50)) << "terminal not raw at the prompt";

  program.Type("5");
  EXPECT_FALSE(ReadUntil(AnalyzingLine, 2)) << "5 chose a device";
  EXPECT_EQ(SearchWindow(), "") << "a window opened at the prompt";

  program.Type("2");
  ASSERT_TRUE(ReadUntil(AnalyzingLine, 30)) << Log();
  std::string typed = Output().substr(Output().find(PromptLine) + std::string(PromptLine).size());
  typed = typed.substr(0, typed.find(AnalyzingLine));
  EXPECT_EQ(typed.find_first_of("52"), std::string::npos) << "keys echoed: " << typed;
  ASSERT_TRUE(FindWindow(30)) << "no window\n" << Log();
  Shot shot;
  EXPECT_TRUE(ShotUntil(IsStarfield, 20, shot)) << "no starfield\n" << Describe(Measure(shot));
  EXPECT_TRUE(program.Raw());

  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(30), 128 + SIGTERM) << Log();
  EXPECT_TRUE(program.Cooked());
  EXPECT_EQ(Output().find(Sentence), std::string::npos);
}

}  // namespace
