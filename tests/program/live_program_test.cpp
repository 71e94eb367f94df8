// The port's own options and keys in the real program under Xvfb (no window
// manager): --window, --fullscreen, the window's icon, F12 and Pause. Keys
// reach the window through xdotool; import takes the screenshots.
#include <gtest/gtest.h>

#include <png.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/program/stored_png.h"
#include "tests/support/child_program.h"
#include "tests/support/files.h"
#include "tests/support/support.h"
#include "tests/support/time_limit.h"
#include "tests/support/x_session.h"

namespace {

namespace fs = std::filesystem;

// QUOX.EXE under its own X server (1024 x 768, no window manager), started
// in an empty folder, either without a terminal or on an 80 x 25
// pseudo-terminal; the test runs X clients on that server.
class LiveProgram : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import", "xwininfo", "xprop"})
      if (!HaveCommand(tool)) GTEST_SKIP() << tool << " missing";
    ASSERT_EQ(access(QUOX_BINARY_DIR "/QUOX.EXE", X_OK), 0) << "QUOX.EXE not built";
  }

  // Starts the program with `env` and `args` in the test's folder; on a
  // terminal or with stdin from /dev/null and stdout and stderr apart;
  // under openbox as the window manager, or none.
  void Start(const std::vector<std::pair<std::string, std::string>>& env, const std::vector<std::string>& args,
             bool onTerminal, bool windowManager = false) {
    ASSERT_TRUE(session.Start(dir, windowManager));
    Launch launch(QUOX_BINARY_DIR "/QUOX.EXE", args, env, dir);
    if (!through.empty()) {
      launch.args.insert(launch.args.begin(), launch.program);
      launch.args.insert(launch.args.begin(), through.begin() + 1, through.end());
      launch.program = through.front();
    }
    for (const auto& setting : session.Environment()) launch.env.push_back(setting);
    launch.terminal = onTerminal;
    launch.errorsApart = !onTerminal;
    ASSERT_TRUE(program.Start(launch));
  }

  const std::string& Terminal() const { return program.Output(); }

  // Runs an X client on the program's server; returns its output.
  std::string X(const std::string& command) {
    const std::string text = session.Client(command);
    program.Read(0);
    return text;
  }

  // The window titled QUOX, shown, within `limit` seconds. (SDL may make its
  // window anew for the renderer; a window that is shown and stays so for a
  // moment is the one.)
  bool FindWindow(int limit) {
    auto seen = SteadyClock::now();
    return program.Until(
        [&] {
          std::istringstream ids(X("xdotool search --onlyvisible --name '^QUOX$'"));
          std::string id;
          ids >> id;
          if (id != window) seen = SteadyClock::now();
          window = id;
          return !id.empty() && SteadyClock::now() - seen >= std::chrono::milliseconds(300);
        },
        limit);
  }

  // Polls until `seen` holds, for `limit` seconds at most; whether it did.
  bool Until(const std::function<bool()>& seen, int limit) { return program.Until(seen, limit, 200); }

  void Key(const std::string& keys) { X("xdotool windowfocus --sync " + window + " key " + keys); }

  // The window's size as the server has it.
  std::pair<int, int> WindowSize() {
    std::istringstream info(X("xwininfo -id " + window));
    int width = 0, height = 0;
    for (std::string line; std::getline(info, line);) {
      std::sscanf(line.c_str(), " Width: %d", &width);
      std::sscanf(line.c_str(), " Height: %d", &height);
    }
    return {width, height};
  }

  // A screenshot of the window as PPM bytes ("" on failure).
  std::string Shot() {
    const std::string path = dir + "/shot.ppm";
    std::remove(path.c_str());
    X("import -window " + window + " -depth 8 ppm:'" + path + "'");
    return ReadFile(path, IfMissing::Empty);
  }

  std::string Log() {
    return program.Ending() + "\nterminal or stdout: " + program.Output() + "\nstderr: " + program.Errors() + "\n" +
           session.Log();
  }

  // The body of the full screen tests.
  void Fullscreen(bool windowManager);

  // The title of the window.
  std::string Title() {
    std::string title = X("xdotool getwindowname " + window);
    while (!title.empty() && title.back() == '\n') title.pop_back();
    return title;
  }

  // A folder the program cannot write in, "readonly" in the test's folder;
  // root, who writes anywhere, runs it without that power (through setpriv).
  // False when that cannot be.
  bool ReadOnlyFolder() {
    fs::create_directory(dir + "/readonly");
    fs::permissions(dir + "/readonly", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    if (geteuid() != 0) return true;
    if (!HaveCommand("setpriv")) return false;
    through = {"setpriv", "--bounding-set=-dac_override"};
    return true;
  }

  const ScratchFolder scratch;
  const std::string dir = scratch.path();
  XSession session;
  ChildProgram program;
  std::string window;
  std::vector<std::string> through;  // the program started through this command, if set
};

// Without a terminal the window shows the prompt. --window sets its size, the
// window carries the icon, and F12 saves that text screen, twice, in the
// --screenshots folder, writing nothing to the output, which is no terminal.
TEST_F(LiveProgram, WindowSizeIconAndScreenshotsOfTheTextScreen) {
  ASSERT_NO_FATAL_FAILURE(Start({{"BLASTER", "A220"}}, {"--window", "800x600", "--screenshots", "shots"}, false));
  ASSERT_TRUE(FindWindow(60)) << Log();
  EXPECT_EQ(WindowSize(), std::make_pair(800, 600));
  const std::string icon = X("xprop -id " + window + " _NET_WM_ICON");
  EXPECT_NE(icon.find("Icon (128 x 128):"), std::string::npos) << icon.substr(0, 200);

  Key("F12");
  Key("F12");
  EXPECT_TRUE(Until([&] { return fs::exists(dir + "/shots/quox-0002.png"); }, 20)) << Log();
  Key("Escape");  // at the prompt: the end
  EXPECT_EQ(program.Wait(30), 0) << Log();

  for (const char* name : {"quox-0001.png", "quox-0002.png"}) {
    SCOPED_TRACE(name);
    StoredPng png;
    ASSERT_TRUE(ReadStoredPng(dir + "/shots/" + name, png)) << Log();
    ASSERT_EQ(png.width, 640);
    ASSERT_EQ(png.height, 200);
    ASSERT_EQ(png.index.size(), 640u * 200u) << "not an indexed PNG";
    // The two lines of the prompt in light grey (7) on rows 1 and 2 of the
    // cells, nothing below them.
    int upper = 0, lower = 0;
    for (size_t i = 0; i < png.index.size(); ++i)
      if (png.index[i] == 7) ++(i < 16 * 640 ? upper : lower);
    EXPECT_GT(upper, 300);
    EXPECT_EQ(lower, 0);
  }
  EXPECT_FALSE(fs::exists(dir + "/shots/quox-0003.png"));
  EXPECT_EQ(program.Output().find("screenshot"), std::string::npos);
}

// Where light grey (the prompt's text) lies in a screenshot of the window.
struct GreyExtent {
  int count = 0, x1 = -1, y1 = -1;
};

GreyExtent FindGrey(const std::string& ppm) {
  GreyExtent e;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  if (!ReadPpm(ppm, width, height, rgb)) return e;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
      if (p[0] == 170 && p[1] == 170 && p[2] == 170) {
        ++e.count;
        e.x1 = std::max(e.x1, x);
        e.y1 = std::max(e.y1, y);
      }
    }
  return e;
}

// F12 into a folder the program cannot write in: the line says why, on the
// terminal; without one, on stderr and for a few seconds in the window's
// title, which then is the program's name again.
TEST_F(LiveProgram, ScreenshotIntoAReadOnlyFolderSaysWhyOnTheTerminal) {
  if (!ReadOnlyFolder()) GTEST_SKIP() << "setpriv missing";
  ASSERT_NO_FATAL_FAILURE(Start({{"ULTRASND", "1"}}, {"--screenshots", "readonly"}, true));
  ASSERT_TRUE(FindWindow(60)) << Log();
  Key("F12");
  EXPECT_TRUE(
      program.ReadUntil("screenshot not saved: cannot write readonly/quox-0001.png: Permission denied\r\n", 20))
      << Log();
  EXPECT_EQ(Title(), "QUOX");
  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(30), 128 + SIGTERM) << Log();
  EXPECT_TRUE(fs::is_empty(dir + "/readonly"));
}

TEST_F(LiveProgram, ScreenshotIntoAReadOnlyFolderSaysWhyInTheTitleWithoutATerminal) {
  if (!ReadOnlyFolder()) GTEST_SKIP() << "setpriv missing";
  ASSERT_NO_FATAL_FAILURE(Start({{"BLASTER", "A220"}}, {"--screenshots", "readonly"}, false));
  ASSERT_TRUE(FindWindow(60)) << Log();
  const std::string line = "screenshot not saved: cannot write readonly/quox-0001.png: Permission denied";
  Key("F12");
  EXPECT_TRUE(Until([&] { return Title() == "QUOX: " + line; }, 20)) << Title() << "\n" << Log();
  const auto shown = SteadyClock::now();
  EXPECT_TRUE(Until([&] { return Title() == "QUOX"; }, 20)) << Title();
  const double seconds = std::chrono::duration<double>(SteadyClock::now() - shown).count();
  EXPECT_GT(seconds, 3) << "the title went back too soon";
  EXPECT_LT(seconds, 10);
  Key("Escape");
  EXPECT_EQ(program.Wait(30), 0) << Log();
  EXPECT_NE(program.Errors().find(line + "\n"), std::string::npos) << Log();
  EXPECT_EQ(program.Output().find("screenshot"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir + "/readonly"));
}

// --window larger than the display opens a window of the display's size,
// with the prompt drawn in it, and the memory stays bounded.
TEST_F(LiveProgram, AWindowLargerThanTheDisplayOpensAtTheDisplaysSize) {
  ASSERT_NO_FATAL_FAILURE(Start({{"BLASTER", "A220"}}, {"--window", "16384x16384"}, false));
  ASSERT_TRUE(FindWindow(60)) << Log();
  EXPECT_EQ(WindowSize(), std::make_pair(1024, 768));
  EXPECT_TRUE(Until([&] { return FindGrey(Shot()).count > 500; }, 20)) << "no prompt in the window\n" << Log();
  const long peak = PeakMegabytes(program.Pid());
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 300) << "MB at the most";
  Key("Escape");
  EXPECT_EQ(program.Wait(30), 0) << Log();
}

// --fullscreen fills the screen, and Alt+Enter goes to a window of the first
// size and back, the prompt drawn at each size: under a window manager, and
// on a server with none, where the program places its window itself.
TEST_F(LiveProgram, FullscreenUnderAWindowManager) {
  if (!HaveCommand("openbox")) GTEST_SKIP() << "openbox missing";
  Fullscreen(true);
}

TEST_F(LiveProgram, FullscreenWithoutAWindowManager) { Fullscreen(false); }

void LiveProgram::Fullscreen(bool windowManager) {
  ASSERT_NO_FATAL_FAILURE(Start({{"BLASTER", "A220"}}, {"--fullscreen", "--window", "800x600"}, false, windowManager));
  ASSERT_TRUE(FindWindow(60)) << Log();
  // Each size, and the prompt drawn at it, within 20 s of asking.
  const auto sized = [this](int width, int height) {
    Until([&] { return WindowSize() == std::make_pair(width, height); }, 20);
    return WindowSize();
  };
  const auto drawn = [this](int width, int height) {
    GreyExtent grey;
    Until([&] {
      grey = FindGrey(Shot());
      return std::abs(grey.x1 - 44 * 8 * width / 640) <= 8 && std::abs(grey.y1 - 16 * height / 200) <= 8;
    }, 20);
    return grey;
  };
  EXPECT_EQ(sized(1024, 768), std::make_pair(1024, 768));
  // 44 characters of 8 pixels in 1024 / 640 across, two rows of 8 in
  // 768 / 200 down.
  GreyExtent full = drawn(1024, 768);
  EXPECT_GT(full.count, 500);
  EXPECT_NEAR(full.x1, 44 * 8 * 1024 / 640, 8);
  EXPECT_NEAR(full.y1, 16 * 768 / 200, 8);

  Key("alt+Return");
  EXPECT_EQ(sized(800, 600), std::make_pair(800, 600));
  GreyExtent windowed = drawn(800, 600);
  EXPECT_NEAR(windowed.x1, 44 * 8 * 800 / 640, 8);
  EXPECT_NEAR(windowed.y1, 16 * 600 / 200, 8);

  Key("alt+Return");
  EXPECT_EQ(sized(1024, 768), std::make_pair(1024, 768));
  Key("Escape");
  EXPECT_EQ(program.Wait(30), 0) << Log();
}

// Share of the window's pixels that are lit, each component at least
// `level` (200: the white title screen, most).
double LitShare(const std::string& ppm, int level = 200) {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  if (!ReadPpm(ppm, width, height, rgb)) return 0;
  size_t lit = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3)
    if (rgb[i] >= level && rgb[i + 1] >= level && rgb[i + 2] >= level) ++lit;
  return double(lit) / double(size_t(width) * height);
}

// Pause at the start of the starfield: the picture stands still, the music
// too, so the title screen (song 1, row 40, some 5 s in) comes only after the
// pause's length more. F12 while paused saves the picture and says where on
// the terminal.
TEST_F(LiveProgram, PauseHoldsPictureAndMusicAndF12SavesThePicture) {
  ASSERT_NO_FATAL_FAILURE(Start({{"ULTRASND", "1"}}, {}, true));
  ASSERT_TRUE(FindWindow(60)) << Log();
  const auto opened = SteadyClock::now();
  Key("Pause");
  const auto paused = SteadyClock::now();
  // Once the key is read the stars stand still: two pictures alike.
  std::string first = Shot(), previous;
  Until([&] {
    previous = first;
    program.ReadFor(0.3);
    first = Shot();
    return LitShare(first, 1) > 0 && first == previous;
  }, 20);
  Key("F12");
  EXPECT_TRUE(program.ReadUntil("screenshot: quox-0001.png\r\n", 20)) << Log();
  // The pause goes on for some 2.5 s, in which the title would have come.
  program.ReadFor(2.5);
  const std::string second = Shot();
  const double pauseSeconds = std::chrono::duration<double>(SteadyClock::now() - paused).count();
  Key("Pause");

  ASSERT_FALSE(first.empty()) << Log();
  EXPECT_TRUE(first == second) << "the picture moved while paused";
  EXPECT_LT(LitShare(second), 0.3) << "the title came during the pause";
  // The show goes on: the stars move again.
  const bool moving = Until([&] {
    const std::string shot = Shot();
    return !shot.empty() && shot != second;
  }, 20);
  EXPECT_TRUE(moving) << "the picture stood still after Pause again";
  // The title after the rest of song 1's 40 rows, not at once.
  const double left = 40 - std::chrono::duration<double>(SteadyClock::now() - opened).count();
  const bool title = program.Until([&] { return LitShare(Shot()) > 0.5; }, left, 0);
  const double toTitle = std::chrono::duration<double>(SteadyClock::now() - opened).count();
  ASSERT_TRUE(title) << "no title screen after the pause\n" << Log();
  EXPECT_GT(toTitle, pauseSeconds + 3.0) << "the music went on during the pause";

  const std::string path = dir + "/quox-0001.png";
  EXPECT_NE(Terminal().find("screenshot: quox-0001.png\r\n"), std::string::npos) << Log();
  StoredPng png;
  ASSERT_TRUE(ReadStoredPng(path, png)) << Log();
  EXPECT_EQ(png.width, 320);
  EXPECT_EQ(png.height, 200);
  EXPECT_EQ(png.index.size(), 320u * 200u) << "not an indexed PNG";
  kill(program.Pid(), SIGTERM);
  EXPECT_EQ(program.Wait(30), 128 + SIGTERM) << Log();
}

}  // namespace
