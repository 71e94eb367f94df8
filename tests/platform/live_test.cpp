// The live platform in child processes: a window under Xvfb, a terminal on a
// pseudo-terminal, no display at all. The children are this test program run
// as a helper (LiveHelper.DISABLED_Run with QUOX_PLATFORM_HELPER set).
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"
#include "surface/graphics.h"
#include "surface/text.h"
#include "tests/support.h"

namespace {

constexpr int64_t Ms = 1'000'000;
const char* const Sentence = "This intro was brought to you by the letters Q and V, and the number 8.";

// --- The helper ------------------------------------------------------------

void PrintLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string Hex(const std::string& key) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : key) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Keys as "key:<hex>" lines until `last` or 15 s.
void EchoKeys(const std::string& last) {
  while (VirtualNanos < 15'000 * Ms) {
    Charge(Ms);
    std::string key = PollKey();
    if (key.empty()) continue;
    PrintLine("key:" + Hex(key));
    if (key == last) break;
  }
}

// Says "ready" once the screen drawn so far has been shown: the live
// platform shows it at the yields of the next 50 ms.
void Ready() {
  for (int ms = 0; ms < 50; ++ms) Charge(Ms);
  PrintLine("ready");
}

int RunHelper(const std::string& mode) {
  StartLivePlatform();
  int status = 0;
  try {
    if (mode == "window") {
      SetGraphicsMode();
      OnGraphicsModeSet();
      FillBox(0, 0, 319, 199, 4);   // red (42, 0, 0)
      FillBox(0, 0, 159, 99, 15);   // white top-left quarter
      Ready();
      EchoKeys("\x1b");
    } else if (mode == "closing") {
      SetGraphicsMode();
      OnGraphicsModeSet();
      SetTextMode();
      SetTextGeometry(80, -1);
      MoveCursor(25, 74);
      SetTextColour(20);
      PrintText("quox!", true);
      MoveCursor(1, 1);
      SetTextColour(7);
      PrintText(Sentence, true);
      Ready();
    } else if (mode == "tunnel") {
      SetGraphicsMode();
      OnGraphicsModeSet();
      SetTextMode();
      ClearScreen();
      SetTextGeometry(80, 50);
      for (int row = 1; row <= 49; ++row) {
        MoveCursor(row, 1);
        PrintText(std::string(80, '\xdb'), false);
      }
      Ready();
      EchoKeys("q");
    } else if (mode == "terminal") {
      Ready();
      EchoKeys("q");
    } else if (mode == "pause") {
      // A bar that moves with the virtual clock; a tick line every 50 ms of
      // it with the show's clock, the wall clock and the time paused so far,
      // for 3 s.
      SetGraphicsMode();
      OnGraphicsModeSet();
      FillBox(0, 0, 319, 199, 1);
      Ready();
      const auto wallStart = std::chrono::steady_clock::now();
      int shownX = -1;
      for (int64_t next = 0; VirtualNanos < 3000 * Ms;) {
        Charge(Ms);
        if (VirtualNanos < next) continue;
        next += 50 * Ms;
        // The bar at its new place first, then the old one's rest away, so
        // that some bar shows whenever the picture is taken.
        const int x = int(VirtualNanos / (10 * Ms)) % 300;
        FillBox(x, 50, x + 19, 149, 15);
        if (shownX >= 0 && shownX != x) {
          if (x > shownX && x <= shownX + 19)
            FillBox(shownX, 50, x - 1, 149, 1);
          else
            FillBox(shownX, 50, shownX + 19, 149, 1);
        }
        shownX = x;
        const int64_t clock = TimeOfDayHundredths();
        const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - wallStart);
        const int64_t paused = PausedNanos() / Ms;
        PrintLine("tick " + std::to_string(VirtualNanos / Ms) + " " + std::to_string(clock) + " " +
                  std::to_string(wall.count()) + " " + std::to_string(paused));
      }
    } else if (mode == "nodisplay") {
      SetGraphicsMode();
      OnGraphicsModeSet();
      PrintLine("window opened");
    }
  } catch (const ProgramEnd& end) {
    status = end.status;
  }
  StopPlatform(status);
  return status;
}

TEST(LiveHelper, DISABLED_Run) {
  const char* mode = std::getenv("QUOX_PLATFORM_HELPER");
  if (!mode) GTEST_SKIP();
  std::exit(RunHelper(mode));
}

// --- Running the helper ----------------------------------------------------

std::string SelfPath() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

std::string HelperCommand() {
  return "'" + SelfPath() + "' --gtest_also_run_disabled_tests --gtest_filter=LiveHelper.DISABLED_Run";
}

std::vector<std::string> KeyLines(const std::string& output) {
  std::vector<std::string> keys;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("key:", 0) == 0) keys.push_back(line.substr(4));
  }
  return keys;
}

class TempDir : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "quox-live-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  std::string dir;
};

// --- No display --------------------------------------------------------------

using NoDisplay = TempDir;

TEST_F(NoDisplay, WindowOpenFailsWithOneLineAndStatusOne) {
  std::string command = "cd '" + dir + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                        "QUOX_PLATFORM_HELPER=nodisplay SDL_AUDIODRIVER=dummy " +
                        "timeout 60 " + HelperCommand() + " > out.txt 2> err.txt < /dev/null";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string err = ReadFileText(dir + "/err.txt");
  EXPECT_EQ(err.rfind("no display: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(ReadFileText(dir + "/out.txt").find("window opened"), std::string::npos);
}

// --- A window under Xvfb ------------------------------------------------------

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool Load(const std::string& path) {
    return ReadPpm(ReadFileText(path), width, height, rgb);
  }
};

// Where pixels of one colour lie.
struct Extent {
  int64_t count = 0;
  int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
  int Width() const { return x1 - x0 + 1; }
  int Height() const { return y1 - y0 + 1; }
};

Extent FindColour(const Image& image, uint8_t r, uint8_t g, uint8_t b) {
  Extent e;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* p = &image.rgb[(size_t(y) * image.width + x) * 3];
      if (p[0] == r && p[1] == g && p[2] == b) {
        ++e.count;
        e.x0 = std::min(e.x0, x);
        e.y0 = std::min(e.y0, y);
        e.x1 = std::max(e.x1, x);
        e.y1 = std::max(e.y1, y);
      }
    }
  return e;
}

class Xvfb : public TempDir {
 protected:
  void SetUp() override {
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run missing";
    if (std::system("command -v import > /dev/null 2>&1 && command -v xdotool > /dev/null 2>&1") != 0)
      GTEST_SKIP() << "import (imagemagick) or xdotool missing";
    TempDir::SetUp();
  }
  // Runs the helper in `mode` on a fresh X server, then `steps` once it is
  // ready; returns its exit status (-1 if it did not exit).
  int Run(const std::string& mode, const std::string& steps) {
    std::ofstream script(dir + "/run.sh");
    script << "cd '" << dir << "'\n"
           << "unset SDL_VIDEODRIVER WAYLAND_DISPLAY\n"
           << "export QUOX_PLATFORM_HELPER=" << mode
           << " SDL_AUDIODRIVER=dummy\n"
           << HelperCommand() << " > out.txt 2> err.txt < /dev/null &\n"
           << "pid=$!\n"
           << "i=0; until grep -q '^ready' out.txt || [ $i -ge 1200 ]; do sleep 0.05; i=$((i+1)); done\n"
           << "sleep 0.5\n"
           << steps << "\n"
           << "wait $pid; echo $? > status.txt\n";
    script.close();
    std::string command = "timeout 120 xvfb-run -a -s '-screen 0 1024x768x24' sh '" + dir +
                          "/run.sh' > '" + dir + "/xvfb.txt' 2>&1";
    std::system(command.c_str());
    std::string status = ReadFileText(dir + "/status.txt");
    return status.empty() ? -1 : std::atoi(status.c_str());
  }
  std::string Log() { return ReadFileText(dir + "/err.txt") + ReadFileText(dir + "/xvfb.txt"); }
};

const char* const Screenshot = "import -window root -depth 8 ppm:shot.ppm";
const char* const FocusWindow = "xdotool search --name '^QUOX$' windowfocus --sync; sleep 0.3";

TEST_F(Xvfb, WindowShowsThePictureAt4To3AndTakesKeys) {
  int status = Run("window", std::string(Screenshot) + "\n" + FocusWindow + "\nxdotool key a F1 Up Escape");
  EXPECT_EQ(status, 0) << Log();
  EXPECT_EQ(KeyLines(ReadFileText(dir + "/out.txt")),
            (std::vector<std::string>{"61", "003b", "0048", "1b"}))
      << Log();

  Image shot;
  ASSERT_TRUE(shot.Load(dir + "/shot.ppm")) << Log();
  Extent red = FindColour(shot, 170, 0, 0);
  Extent white = FindColour(shot, 255, 255, 255);
  ASSERT_GT(red.count, 0) << "no picture in the screenshot";
  ASSERT_GT(white.count, 0);
  // The whole picture is 4:3; the white quarter is its top-left quarter.
  EXPECT_NEAR(double(red.Width()) / red.Height(), 4.0 / 3.0, 0.01);
  EXPECT_GE(red.Width(), 320);
  EXPECT_EQ(white.x0, red.x0);
  EXPECT_EQ(white.y0, red.y0);
  EXPECT_NEAR(white.Width(), red.Width() / 2.0, 2);
  EXPECT_NEAR(white.Height(), red.Height() / 2.0, 2);
  // Sharp pixels: only the seam between the colours is blended.
  EXPECT_GT(red.count + white.count, int64_t(red.Width()) * red.Height() * 98 / 100);
}

// Alt+Enter twice on a server without a window manager: back in the window,
// the whole picture shows as before.
TEST_F(Xvfb, FullScreenAndBackShowsTheWholePictureAgain) {
  const std::string steps = std::string(FocusWindow) +
                            "\nimport -window root -depth 8 ppm:before.ppm\n"
                            "xdotool key alt+Return; sleep 1; xdotool key alt+Return; sleep 1\n"
                            "i=0; until import -window root -depth 8 ppm:after.ppm && cmp -s before.ppm after.ppm ||\n"
                            "  [ $i -ge 40 ]; do sleep 0.5; i=$((i+1)); done\n"
                            "xdotool key Escape";
  EXPECT_EQ(Run("window", steps), 0) << Log();
  Image before, after;
  ASSERT_TRUE(before.Load(dir + "/before.ppm")) << Log();
  ASSERT_TRUE(after.Load(dir + "/after.ppm")) << Log();
  const Extent red = FindColour(before, 170, 0, 0), white = FindColour(before, 255, 255, 255);
  ASSERT_GT(red.count, 0) << "no picture in the screenshot";
  const Extent redAfter = FindColour(after, 170, 0, 0), whiteAfter = FindColour(after, 255, 255, 255);
  EXPECT_EQ(redAfter.x0, red.x0);
  EXPECT_EQ(redAfter.y0, red.y0);
  EXPECT_EQ(redAfter.x1, red.x1);
  EXPECT_EQ(redAfter.y1, red.y1);
  EXPECT_EQ(whiteAfter.count, white.count);
  EXPECT_TRUE(after.rgb == before.rgb);
}

// Pause: the picture stands still, the virtual clock and the show's time of
// day stop with the wall clock's pause, and both go on from there. The
// screenshots of the pause wait for the ticks to stop, which they do once the
// key is read.
TEST_F(Xvfb, PauseStopsThePictureAndTheShowsClock) {
  const std::string steps = std::string(FocusWindow) +
                            "\nimport -window root -depth 8 ppm:running.ppm\n"
                            "xdotool key Pause\n"
                            "i=0; size=-1\n"
                            "until [ $(wc -c < out.txt) -eq $size ] || [ $i -ge 40 ]; do\n"
                            "  size=$(wc -c < out.txt); sleep 0.5; i=$((i+1))\n"
                            "done\n"
                            "import -window root -depth 8 ppm:paused1.ppm; sleep 0.8\n"
                            "import -window root -depth 8 ppm:paused2.ppm; sleep 0.8\n"
                            "xdotool key Pause";
  EXPECT_EQ(Run("pause", steps), 0) << Log();
  Image running, paused1, paused2;
  ASSERT_TRUE(running.Load(dir + "/running.ppm")) << Log();
  ASSERT_TRUE(paused1.Load(dir + "/paused1.ppm")) << Log();
  ASSERT_TRUE(paused2.Load(dir + "/paused2.ppm")) << Log();
  EXPECT_GT(FindColour(paused1, 255, 255, 255).count, 0) << "no bar on the picture";
  EXPECT_TRUE(paused1.rgb == paused2.rgb) << "the picture moved while paused";

  // The ticks: virtual ms, time of day in hundredths, wall ms, paused ms.
  struct Tick {
    long virt, clock, wall, paused;
  };
  std::vector<Tick> ticks;
  std::istringstream lines(ReadFileText(dir + "/out.txt"));
  for (std::string line; std::getline(lines, line);) {
    Tick t;
    if (std::sscanf(line.c_str(), "tick %ld %ld %ld %ld", &t.virt, &t.clock, &t.wall, &t.paused) == 4)
      ticks.push_back(t);
  }
  ASSERT_GT(ticks.size(), 50u) << Log();
  // One step of 50 ms of virtual time took the pause's wall time, and the
  // pause lies in it alone.
  size_t longest = 1;
  for (size_t i = 1; i < ticks.size(); ++i)
    if (ticks[i].wall - ticks[i - 1].wall > ticks[longest].wall - ticks[longest - 1].wall) longest = i;
  const Tick& a = ticks[longest - 1];
  const Tick& b = ticks[longest];
  const Tick& first = ticks.front();
  const Tick& last = ticks.back();
  EXPECT_GT(b.wall - a.wall, 1500) << "no pause seen";
  EXPECT_NEAR(b.virt - a.virt, 50, 5);
  EXPECT_GT(b.paused - a.paused, 1500) << "the pause was not counted";
  EXPECT_LE(b.paused - a.paused, b.wall - a.wall);
  EXPECT_EQ(a.paused, first.paused);
  EXPECT_EQ(last.paused, b.paused);
  // The show's time of day went on with the wall clock but not in the pause:
  // in the pause's step and over the whole run. (On a busy host the virtual
  // clock may fall behind the wall clock; the time of day does not.)
  EXPECT_NEAR(double(b.clock - a.clock) * 10, double(b.wall - a.wall - (b.paused - a.paused)), 250)
      << "the time of day went on during the pause";
  EXPECT_NEAR(double(last.clock - first.clock) * 10, double(last.wall - first.wall - (last.paused - first.paused)),
              250);
  EXPECT_GT(last.wall - first.wall, last.virt - first.virt + 1500);
}

TEST_F(Xvfb, TerminationSignalEndsTheProgramAtOnce) {
  int status = Run("window", "kill -TERM $pid");
  EXPECT_EQ(status, 128 + SIGTERM) << Log();
  EXPECT_TRUE(KeyLines(ReadFileText(dir + "/out.txt")).empty());
}

// Sends WM_DELETE_WINDOW to the window given, as a window manager's close
// button does (python3 on libX11; the xdotool here has no windowclose).
const char* const CloseWindowScript = R"(import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class Message(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", Message), ("pad", ctypes.c_long * 24)]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                         ctypes.POINTER(Event)]
d = x.XOpenDisplay(None)
w = int(sys.argv[1])
e = Event()
e.xclient.type = 33  # ClientMessage
e.xclient.display = d
e.xclient.window = w
e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.xclient.format = 32
e.xclient.l[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(d, w, 0, 0, ctypes.byref(e))
x.XFlush(d)
x.XCloseDisplay(d)
)";

// Closing the window during the show ends it at once with status 1; at the
// closing screen it only takes the screen away (the show had ended with 0).
struct WindowCloseCase {
  const char* mode;
  int status;
};

class WindowClose : public Xvfb, public testing::WithParamInterface<WindowCloseCase> {};

TEST_P(WindowClose, EndsTheProgramAtOnce) {
  if (std::system("python3 -c 'import ctypes; ctypes.cdll.LoadLibrary(\"libX11.so.6\")' 2> /dev/null") != 0)
    GTEST_SKIP() << "python3 with libX11 missing";
  std::ofstream(dir + "/close.py") << CloseWindowScript;
  int status = Run(GetParam().mode, "python3 close.py $(xdotool search --name '^QUOX$')");
  EXPECT_EQ(status, GetParam().status) << Log();
  EXPECT_TRUE(KeyLines(ReadFileText(dir + "/out.txt")).empty());
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowClose,
                         testing::Values(WindowCloseCase{"window", 1}, WindowCloseCase{"closing", 0}),
                         [](const testing::TestParamInfo<WindowCloseCase>& testInfo) {
                           return std::string(testInfo.param.mode);
                         });

TEST_F(Xvfb, WithoutTerminalTheClosingScreenStaysUntilAKey) {
  // At 960 x 720 the 640 x 200 pixels of the text screen are scaled by 1.5
  // and 3.6. Screenshots over 1.4 s: the blinking "quox!" shows and hides.
  const std::string shots =
      "xdotool search --name '^QUOX$' windowmove --sync 0 0 windowsize --sync 960 720; sleep 0.3\n"
      "for i in 0 1 2 3 4 5 6; do import -window root -depth 8 ppm:shot$i.ppm; sleep 0.1; done";
  int status = Run("closing", shots + "\n" + FocusWindow + "\nxdotool key space");
  EXPECT_EQ(status, 0) << Log();
  Image shot;
  ASSERT_TRUE(shot.Load(dir + "/shot0.ppm")) << Log();
  // The light grey sentence on row 1: one text row (720 / 25 pixels) tall.
  Extent grey = FindColour(shot, 170, 170, 170);
  ASSERT_GT(grey.count, 500) << "closing screen not shown";
  EXPECT_LE(grey.Height(), 29);
  EXPECT_GT(grey.Width(), 600);
  // Sharp pixels on a text screen too: the 8 x 8 cells are scaled by whole
  // numbers up to the window first, so the smooth step blends no more than a
  // pixel at each edge of a stroke and most of the sentence is its own grey.
  int64_t lit = 0;
  for (int y = grey.y0; y <= grey.y1; ++y)
    for (int x = grey.x0; x <= grey.x1; ++x) {
      const uint8_t* p = &shot.rgb[(size_t(y) * shot.width + x) * 3];
      if (std::max({p[0], p[1], p[2]}) >= 48) ++lit;
    }
  EXPECT_GT(grey.count, lit * 6 / 10) << grey.count << " of " << lit << " lit pixels are grey";
  int shown = 0, hidden = 0;
  for (int i = 0; i < 7; ++i) {
    Image blink;
    ASSERT_TRUE(blink.Load(dir + "/shot" + std::to_string(i) + ".ppm")) << i;
    (FindColour(blink, 170, 0, 0).count > 20 ? shown : hidden) += 1;
  }
  EXPECT_GT(shown, 0) << "the red quox! never showed";
  EXPECT_GT(hidden, 0) << "the red quox! never blinked off";
  // Nothing of it went to the output, which is no terminal.
  EXPECT_EQ(ReadFileText(dir + "/out.txt").find("quox!"), std::string::npos);
}

TEST_F(Xvfb, SurfaceScriptShowsItsPictureAndEndsWell) {
  const std::string tool = std::string(QUOX_BINARY_DIR) + "/surface-script";
  ASSERT_EQ(access(tool.c_str(), X_OK), 0) << tool << " not built";
  std::ofstream(dir + "/picture.txt") << "SetGraphicsMode\n"
                                      << "FillBox 0 0 319 199 1\n"       // blue (0, 0, 42)
                                      << "FillBox 160 100 319 199 14\n";  // yellow (63, 63, 21)
  std::ofstream script(dir + "/run.sh");
  script << "cd '" << dir << "'\n"
         << "unset SDL_VIDEODRIVER WAYLAND_DISPLAY\n"
         << "export SDL_AUDIODRIVER=dummy\n"
         << "'" << tool << "' --live 3 picture.txt > out.txt 2> err.txt < /dev/null &\n"
         << "pid=$!\n"
         // Screenshots while it runs; the first with the picture counts.
         << "i=0; while [ ! -e done ] && [ $i -lt 100 ]; do\n"
         << "  import -window root -depth 8 ppm:shot$i.ppm; i=$((i+1)); sleep 0.2\n"
         << "done &\n"
         << "wait $pid; echo $? > status.txt; touch done; wait\n";
  script.close();
  std::system(("timeout 120 xvfb-run -a -s '-screen 0 1024x768x24' sh '" + dir + "/run.sh' > '" + dir +
               "/xvfb.txt' 2>&1")
                  .c_str());
  std::string status = ReadFileText(dir + "/status.txt");
  EXPECT_EQ(status, "0\n") << Log();
  Image shot;
  Extent blue, yellow;
  // The first shot with both boxes: a refresh may fall between the two FillBoxes.
  for (int i = 0; yellow.count == 0 && shot.Load(dir + "/shot" + std::to_string(i) + ".ppm"); ++i) {
    blue = FindColour(shot, 0, 0, 170);
    yellow = FindColour(shot, 255, 255, 85);
  }
  ASSERT_GT(blue.count, 0) << "no picture in the screenshots\n" << Log();
  ASSERT_GT(yellow.count, 0);
  EXPECT_NEAR(double(blue.Width()) / blue.Height(), 4.0 / 3.0, 0.01);
  EXPECT_NEAR(yellow.x1, blue.x1, 1);
  EXPECT_NEAR(yellow.y1, blue.y1, 1);
  EXPECT_NEAR(yellow.Width(), blue.Width() / 2.0, 2);
  EXPECT_NEAR(yellow.Height(), blue.Height() / 2.0, 2);
}

// --- A terminal ----------------------------------------------------------------

// The helper on a pseudo-terminal; the test plays the user at the keyboard.
class Terminal : public testing::Test {
 protected:
  // rows: the terminal's size (80 columns), 0 for none.
  void Start(const std::string& mode, int rows = 0) {
    std::string self = SelfPath();
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = rows ? 80 : 0;
    child = forkpty(&master, nullptr, nullptr, rows ? &size : nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("QUOX_PLATFORM_HELPER", mode.c_str(), 1);
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      execl(self.c_str(), self.c_str(), "--gtest_also_run_disabled_tests",
            "--gtest_filter=LiveHelper.DISABLED_Run", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  void TearDown() override {
    if (child > 0 && !exited) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
  // Reads the child's output until `text` shows or the child closes the terminal.
  bool ReadUntil(const std::string& text, int seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (output.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) return false;  // the child has gone
      output.append(buffer, size_t(n));
    }
    return true;
  }
  int Wait() {
    ReadUntil("\x01never\x01", 20);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(child, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    exited = true;
    if (!WIFEXITED(status)) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    return WEXITSTATUS(status);
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  bool Raw() {
    termios mode;
    return tcgetattr(master, &mode) == 0 && !(mode.c_lflag & (ICANON | ECHO));
  }
  bool Cooked() {
    termios mode;
    return tcgetattr(master, &mode) == 0 && (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
  }
  pid_t child = -1;
  int master = -1;
  bool exited = false;
  std::string output;
};

TEST_F(Terminal, KeysAreReadRawOneKeyPerSequenceAndTheModeIsRestored) {
  Start("terminal");
  ASSERT_TRUE(ReadUntil("ready\r\n")) << output;
  EXPECT_TRUE(Raw());
  Type("\x1b[A");
  Type("\x1bOP\x1b[23~\x1b[24~");  // F1, F11, and F12, which is the port's own
  Type("\x1b");  // a lone ESC, nothing after it
  Type("1q");
  EXPECT_EQ(Wait(), 0) << output;
  EXPECT_EQ(KeyLines(output), (std::vector<std::string>{"0048", "003b", "0085", "1b", "31", "71"}))
      << output;
  EXPECT_EQ(output.find("1q"), std::string::npos) << "keys were echoed";
  EXPECT_TRUE(Cooked());
}

// At the starting text screen and on the tunnel's text screen: an interrupt
// leaves nothing behind (only the end of the show leaves its screen).
class Interrupt : public Terminal, public testing::WithParamInterface<const char*> {};

TEST_P(Interrupt, EndsTheProgramAndRestoresTheTerminal) {
  Start(GetParam());
  ASSERT_TRUE(ReadUntil("ready\r\n")) << output;
  Type("\x03");  // Ctrl+C
  EXPECT_EQ(Wait(), 128 + SIGINT) << output;
  EXPECT_TRUE(KeyLines(output).empty());
  EXPECT_EQ(output.substr(output.find("ready\r\n") + 7).find("\u2588"), std::string::npos)
      << "the text screen was written out";
  EXPECT_TRUE(Cooked());
}

INSTANTIATE_TEST_SUITE_P(Screens, Interrupt, testing::Values("terminal", "tunnel"),
                         [](const testing::TestParamInfo<const char*>& testInfo) { return std::string(testInfo.param); });

// The closing screen on a terminal of unknown size, and on one of 25 rows,
// where a line end after "quox!" would scroll the sentence away: there the
// cursor goes back to row 2, where the text screen leaves it.
struct ClosingTerminalCase {
  const char* name;
  int rows;
  const char* ending;  // after "quox!"
};

class ClosingTerminal : public Terminal, public testing::WithParamInterface<ClosingTerminalCase> {};

TEST_P(ClosingTerminal, ScreenIsWrittenWithItsColours) {
  Start("closing", GetParam().rows);
  ASSERT_TRUE(ReadUntil("ready\r\n")) << output;
  EXPECT_EQ(Wait(), 0) << output;
  std::string after = output.substr(output.find("ready\r\n"));
  EXPECT_NE(after.find(std::string("\x1b[0;37m") + Sentence + "\x1b[0m\r\n"), std::string::npos) << after;
  std::string quox = std::string(73, ' ') + "\x1b[0;5;31mquox!\x1b[0m" + GetParam().ending;
  ASSERT_GE(after.size(), quox.size());
  EXPECT_EQ(after.substr(after.size() - quox.size()), quox) << after;
  EXPECT_TRUE(Cooked());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ClosingTerminal,
                         testing::Values(ClosingTerminalCase{"Unknown", 0, "\r\n\x1b[0m"},
                                         ClosingTerminalCase{"Rows25", 25, "\x1b[0m\x1b[23A\r"}),
                         [](const testing::TestParamInfo<ClosingTerminalCase>& testInfo) {
                           return std::string(testInfo.param.name);
                         });

}  // namespace
