// The live platform in child processes: a window on an X server of the
// test's own, a terminal on a pseudo-terminal, no display at all. The
// children are this test program run as a helper (LiveHelper.DISABLED_Run
// with QUOX_PLATFORM_HELPER set).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"
#include "surface/graphics.h"
#include "surface/text.h"
#include "tests/support/child_program.h"
#include "tests/support/files.h"
#include "tests/support/support.h"
#include "tests/support/time_limit.h"
#include "tests/support/x_session.h"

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

// The helper in `mode`, on a terminal of 80 columns.
Launch Helper(const std::string& mode) {
  return Launch{SelfPath(),
                {"--gtest_also_run_disabled_tests", "--gtest_filter=LiveHelper.DISABLED_Run"},
                {{"QUOX_PLATFORM_HELPER", mode}}};
}

// The helper without a terminal: stdin from /dev/null, stdout and stderr apart.
Launch HelperWithoutTerminal(const std::string& mode) {
  Launch launch = Helper(mode);
  launch.terminal = false;
  launch.errorsApart = true;
  return launch;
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

// --- No display --------------------------------------------------------------

TEST(NoDisplay, WindowOpenFailsWithOneLineAndStatusOne) {
  ChildProgram helper;
  ASSERT_TRUE(helper.Start(HelperWithoutTerminal("nodisplay")));
  EXPECT_EQ(helper.Wait(60), 1) << helper.Ending();
  const std::string& err = helper.Errors();
  EXPECT_EQ(err.rfind("no display: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(helper.Output().find("window opened"), std::string::npos);
}

// --- A window on an X server ------------------------------------------------

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool Load(const std::string& path) { return ReadPpm(ReadFile(path, IfMissing::Empty), width, height, rgb); }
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

// The helper (or another program) without a terminal on an X server of the
// test's own (1024 x 768, no window manager); the test plays the user with
// xdotool and takes screenshots of the whole screen with import.
class Xvfb : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "import", "xdotool"})
      if (!HaveCommand(tool)) GTEST_SKIP() << tool << " missing";
    ASSERT_TRUE(session.Start(dir));
  }

  // Starts `launch` on the server, in the test's folder.
  void Start(Launch launch) {
    launch.folder = dir;
    for (const auto& variable : session.Environment()) launch.env.push_back(variable);
    ASSERT_TRUE(program.Start(launch));
  }

  // Starts the helper in `mode`; returns once it has shown its screen.
  void StartHelper(const std::string& mode) {
    ASSERT_NO_FATAL_FAILURE(Start(HelperWithoutTerminal(mode)));
    ASSERT_TRUE(program.ReadUntil("ready\n", 60)) << "the helper did not get ready\n" << Log();
  }

  // Runs an X client on the server; its output.
  std::string X(const std::string& command) {
    const std::string output = session.Client(command);
    program.Read(0);
    return output;
  }

  Image Shot() {
    const std::string path = dir + "/shot.ppm";
    std::remove(path.c_str());
    X("import -window root -depth 8 ppm:'" + path + "'");
    Image image;
    image.Load(path);
    return image;
  }

  // Screenshots until `seen` holds for one, within `seconds`; the last one.
  Image ShotUntil(const std::function<bool(const Image&)>& seen, double seconds) {
    Image image;
    program.Until([&] { return seen(image = Shot()); }, seconds);
    return image;
  }

  // The window has the keyboard.
  void Focus() { X("xdotool search --name '^QUOX$' windowfocus --sync"); }

  std::string Log() {
    return program.Ending() + "\nstdout: " + program.Output() + "\nstderr: " + program.Errors() + "\n" +
           session.Log();
  }

  const ScratchFolder scratch;
  const std::string dir = scratch.path();
  XSession session;
  ChildProgram program;
};

bool ShowsColour(const Image& image, uint8_t r, uint8_t g, uint8_t b) { return FindColour(image, r, g, b).count > 0; }

TEST_F(Xvfb, WindowShowsThePictureAt4To3AndTakesKeys) {
  ASSERT_NO_FATAL_FAILURE(StartHelper("window"));
  const Image shot = ShotUntil([](const Image& i) { return ShowsColour(i, 170, 0, 0); }, 20);
  Focus();
  X("xdotool key a F1 Up Escape");
  EXPECT_EQ(program.Wait(30), 0) << Log();
  EXPECT_EQ(KeyLines(program.Output()), (std::vector<std::string>{"61", "003b", "0048", "1b"})) << Log();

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

// Whatever size the window is given, it is brought back within the display
// (1024 x 768) before anything is drawn into it: a resize to X's largest and
// a storm of resizes leave the helper alive, never above 300 MB, and the
// picture at 4:3 in the window's next size. On the renderer chosen here
// (SDL's software renderer, for Mesa's software OpenGL) and on OpenGL.
class WindowBound : public Xvfb, public testing::WithParamInterface<const char*> {};

TEST_P(WindowBound, ResizesBeyondTheDisplayKeepTheWindowAndItsMemoryBounded) {
  Launch launch = HelperWithoutTerminal("window");
  launch.env.emplace_back("SDL_RENDER_DRIVER", GetParam());  // empty: unset
  ASSERT_NO_FATAL_FAILURE(Start(launch));
  ASSERT_TRUE(program.ReadUntil("ready\n", 60)) << "the helper did not get ready\n" << Log();
  ShotUntil([](const Image& i) { return ShowsColour(i, 170, 0, 0); }, 20);
  std::istringstream ids(X("xdotool search --name '^QUOX$'"));
  std::string id;
  ids >> id;
  ASSERT_FALSE(id.empty()) << Log();
  const auto size = [&] {
    std::istringstream info(X("xwininfo -id " + id));
    int width = 0, height = 0;
    for (std::string line; std::getline(info, line);) {
      std::sscanf(line.c_str(), " Width: %d", &width);
      std::sscanf(line.c_str(), " Height: %d", &height);
    }
    return std::make_pair(width, height);
  };
  const auto bounded = [&] {
    const bool within =
        program.Until([&] { const auto [w, h] = size(); return w > 0 && w <= 1024 && h <= 768; }, 20);
    if (!within) ADD_FAILURE() << "the window stayed at " << size().first << " x " << size().second << "\n" << Log();
    return within;
  };

  X("xdotool windowsize " + id + " 32767 32767");
  ASSERT_TRUE(bounded());
  std::string storm = "xdotool";
  uint32_t seed = 1;
  for (int i = 0; i < 60; ++i) {
    seed = seed * 1103515245 + 12345;
    storm += " windowsize " + id + " " + std::to_string(320 + (seed >> 8) % 9000) + " " +
             std::to_string(240 + (seed >> 16) % 9000);
  }
  X(storm + " windowsize " + id + " 32767 32767");
  ASSERT_TRUE(bounded());
  X("xdotool windowsize --sync " + id + " 700 400");
  // 700 x 400: the picture 533 x 400, the white quarter its top-left.
  const Image shot = ShotUntil(
      [](const Image& i) {
        const Extent red = FindColour(i, 170, 0, 0);
        return red.count > 0 && red.Height() == 400 && std::abs(red.Width() - 533) <= 1;
      },
      20);
  EXPECT_TRUE(program.Running()) << Log();
  const long peak = PeakMegabytes(program.Pid());
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 300) << "MB at the most";
  const Extent red = FindColour(shot, 170, 0, 0), white = FindColour(shot, 255, 255, 255);
  EXPECT_EQ(red.Height(), 400) << Log();
  EXPECT_NEAR(double(red.Width()) / red.Height(), 4.0 / 3.0, 0.01);
  EXPECT_EQ(white.x0, red.x0);
  EXPECT_NEAR(white.Width(), red.Width() / 2.0, 2);
  Focus();
  X("xdotool key Escape");
  EXPECT_EQ(program.Wait(30), 0) << Log();
}

INSTANTIATE_TEST_SUITE_P(Renderers, WindowBound, testing::Values("", "opengl"),
                         [](const testing::TestParamInfo<const char*>& testInfo) {
                           return std::string(*testInfo.param ? testInfo.param : "chosen");
                         });

// Alt+Enter twice on a server without a window manager: back in the window,
// the whole picture shows as before.
TEST_F(Xvfb, FullScreenAndBackShowsTheWholePictureAgain) {
  ASSERT_NO_FATAL_FAILURE(StartHelper("window"));
  const Image before = ShotUntil([](const Image& i) { return ShowsColour(i, 170, 0, 0); }, 20);
  Focus();
  X("xdotool key alt+Return");
  const Image full = ShotUntil([&](const Image& i) { return !i.rgb.empty() && i.rgb != before.rgb; }, 20);
  EXPECT_TRUE(full.rgb != before.rgb) << "Alt+Enter changed nothing";
  X("xdotool key alt+Return");
  const Image after = ShotUntil([&](const Image& i) { return i.rgb == before.rgb; }, 20);
  X("xdotool key Escape");
  EXPECT_EQ(program.Wait(30), 0) << Log();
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
  ASSERT_NO_FATAL_FAILURE(StartHelper("pause"));
  Focus();
  // The pause falls in one of the regular steps, once a few have gone.
  const auto tickLines = [this] {
    const std::string& output = program.Output();
    size_t count = 0;
    for (size_t at = output.find("tick "); at != std::string::npos; at = output.find("tick ", at + 1)) ++count;
    return count;
  };
  ASSERT_TRUE(program.Until([&] { return tickLines() >= 6; }, 20)) << "no ticks\n" << Log();
  const Image running = Shot();
  X("xdotool key Pause");
  size_t size = 0;
  auto grown = SteadyClock::now();
  const bool still = program.Until(
      [&] {
        if (program.Output().size() != size) {
          size = program.Output().size();
          grown = SteadyClock::now();
        }
        return SteadyClock::now() - grown >= std::chrono::milliseconds(500);
      },
      20);
  EXPECT_TRUE(still) << "the ticks went on after Pause";
  // The pause lasts some 1.6 s more, which the ticks must show.
  const Image paused1 = Shot();
  program.ReadFor(0.8);
  const Image paused2 = Shot();
  program.ReadFor(0.8);
  X("xdotool key Pause");
  EXPECT_EQ(program.Wait(30), 0) << Log();
  ASSERT_FALSE(running.rgb.empty()) << Log();
  ASSERT_FALSE(paused1.rgb.empty()) << Log();
  ASSERT_FALSE(paused2.rgb.empty()) << Log();
  EXPECT_GT(FindColour(paused1, 255, 255, 255).count, 0) << "no bar on the picture";
  EXPECT_TRUE(paused1.rgb == paused2.rgb) << "the picture moved while paused";

  // The ticks: virtual ms, time of day in hundredths, wall ms, paused ms.
  struct Tick {
    long virt, clock, wall, paused;
  };
  std::vector<Tick> ticks;
  std::istringstream lines(program.Output());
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
  ASSERT_NO_FATAL_FAILURE(StartHelper("window"));
  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  EXPECT_EQ(program.Wait(30), 128 + SIGTERM) << Log();
  EXPECT_TRUE(KeyLines(program.Output()).empty());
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
  ASSERT_NO_FATAL_FAILURE(StartHelper(GetParam().mode));
  X("python3 '" + dir + "/close.py' $(xdotool search --name '^QUOX$')");
  EXPECT_EQ(program.Wait(30), GetParam().status) << Log();
  EXPECT_TRUE(KeyLines(program.Output()).empty());
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowClose,
                         testing::Values(WindowCloseCase{"window", 1}, WindowCloseCase{"closing", 0}),
                         [](const testing::TestParamInfo<WindowCloseCase>& testInfo) {
                           return std::string(testInfo.param.mode);
                         });

TEST_F(Xvfb, WithoutTerminalTheClosingScreenStaysUntilAKey) {
  ASSERT_NO_FATAL_FAILURE(StartHelper("closing"));
  // At 960 x 720 the 640 x 200 pixels of the text screen are scaled by 1.5
  // and 3.6: the light grey sentence on row 1 is redrawn over 600 pixels
  // wide, one text row (720 / 25 pixels) tall.
  X("xdotool search --name '^QUOX$' windowmove --sync 0 0 windowsize --sync 960 720");
  const Image shot = ShotUntil(
      [](const Image& i) {
        const Extent grey = FindColour(i, 170, 170, 170);
        return grey.count > 500 && grey.Width() > 600;
      },
      20);
  Extent grey = FindColour(shot, 170, 170, 170);
  ASSERT_GT(grey.count, 500) << "closing screen not shown\n" << Log();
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
  // The red "quox!" blinks: screenshots until it has shown and hidden.
  int shown = 0, hidden = 0;
  program.Until(
      [&] {
        (FindColour(Shot(), 170, 0, 0).count > 20 ? shown : hidden) += 1;
        return shown > 0 && hidden > 0;
      },
      20, 0);
  EXPECT_GT(shown, 0) << "the red quox! never showed";
  EXPECT_GT(hidden, 0) << "the red quox! never blinked off";
  Focus();
  X("xdotool key space");
  EXPECT_EQ(program.Wait(30), 0) << Log();
  // Nothing of it went to the output, which is no terminal.
  EXPECT_EQ(program.Output().find("quox!"), std::string::npos);
}

TEST_F(Xvfb, SurfaceScriptShowsItsPictureAndEndsWell) {
  const std::string tool = std::string(QUOX_BINARY_DIR) + "/surface-script";
  ASSERT_EQ(access(tool.c_str(), X_OK), 0) << tool << " not built";
  std::ofstream(dir + "/picture.txt") << "SetGraphicsMode\n"
                                      << "FillBox 0 0 319 199 1\n"       // blue (0, 0, 42)
                                      << "FillBox 160 100 319 199 14\n";  // yellow (63, 63, 21)
  Launch launch{tool, {"--live", "3", "picture.txt"}};
  launch.terminal = false;
  launch.errorsApart = true;
  ASSERT_NO_FATAL_FAILURE(Start(launch));
  // Screenshots while it runs, until one shows both boxes (a refresh may
  // fall between the two FillBoxes).
  Image shot;
  Extent blue, yellow;
  program.Until(
      [&] {
        shot = Shot();
        blue = FindColour(shot, 0, 0, 170);
        yellow = FindColour(shot, 255, 255, 85);
        return yellow.count > 0 || !program.Running();
      },
      20, 0);
  EXPECT_EQ(program.Wait(30), 0) << Log();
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
    Launch launch = Helper(mode);
    launch.rows = rows;
    launch.env.emplace_back("SDL_VIDEODRIVER", "dummy");
    ASSERT_TRUE(program.Start(launch));
  }
  // Types `keys`, then reads until `seen` (what the helper makes of them).
  void Type(const std::string& keys, const std::string& seen) {
    program.Type(keys);
    EXPECT_TRUE(program.ReadUntil(seen, 20)) << "no " << seen << " after typing\n" << program.Output();
  }
  const std::string& Output() const { return program.Output(); }

  ChildProgram program;
};

TEST_F(Terminal, KeysAreReadRawOneKeyPerSequenceAndTheModeIsRestored) {
  Start("terminal");
  ASSERT_TRUE(program.ReadUntil("ready\r\n", 20)) << Output();
  EXPECT_TRUE(program.Raw());
  Type("\x1b[A", "key:0048");
  Type("\x1bOP\x1b[23~\x1b[24~", "key:0085");  // F1, F11, and F12, which is the port's own
  Type("\x1b", "key:1b");  // a lone ESC, nothing after it
  program.Type("1q");
  EXPECT_EQ(program.Wait(30), 0) << program.Ending() << "\n" << Output();
  EXPECT_EQ(KeyLines(Output()), (std::vector<std::string>{"0048", "003b", "0085", "1b", "31", "71"}))
      << Output();
  EXPECT_EQ(Output().find("1q"), std::string::npos) << "keys were echoed";
  EXPECT_TRUE(program.Cooked());
}

// At the starting text screen and on the tunnel's text screen: an interrupt
// leaves nothing behind (only the end of the show leaves its screen).
class Interrupt : public Terminal, public testing::WithParamInterface<const char*> {};

TEST_P(Interrupt, EndsTheProgramAndRestoresTheTerminal) {
  Start(GetParam());
  ASSERT_TRUE(program.ReadUntil("ready\r\n", 20)) << Output();
  program.Type("\x03");  // Ctrl+C
  EXPECT_EQ(program.Wait(30), 128 + SIGINT) << program.Ending() << "\n" << Output();
  EXPECT_TRUE(KeyLines(Output()).empty());
  EXPECT_EQ(Output().substr(Output().find("ready\r\n") + 7).find("\u2588"), std::string::npos)
      << "the text screen was written out";
  EXPECT_TRUE(program.Cooked());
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
  ASSERT_TRUE(program.ReadUntil("ready\r\n", 20)) << Output();
  EXPECT_EQ(program.Wait(30), 0) << program.Ending() << "\n" << Output();
  std::string after = Output().substr(Output().find("ready\r\n"));
  EXPECT_NE(after.find(std::string("\x1b[0;37m") + Sentence + "\x1b[0m\r\n"), std::string::npos) << after;
  std::string quox = std::string(73, ' ') + "\x1b[0;5;31mquox!\x1b[0m" + GetParam().ending;
  ASSERT_GE(after.size(), quox.size());
  EXPECT_EQ(after.substr(after.size() - quox.size()), quox) << after;
  EXPECT_TRUE(program.Cooked());
}

INSTANTIATE_TEST_SUITE_P(Sizes, ClosingTerminal,
                         testing::Values(ClosingTerminalCase{"Unknown", 0, "\r\n\x1b[0m"},
                                         ClosingTerminalCase{"Rows25", 25, "\x1b[0m\x1b[23A\r"}),
                         [](const testing::TestParamInfo<ClosingTerminalCase>& testInfo) {
                           return std::string(testInfo.param.name);
                         });

}  // namespace
