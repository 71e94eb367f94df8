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

int RunHelper(const std::string& mode) {
  StartLivePlatform();
  int status = 0;
  try {
    if (mode == "window") {
      SetGraphicsMode();
      OnGraphicsModeSet();
      FillBox(0, 0, 319, 199, 4);   // red (42, 0, 0)
      FillBox(0, 0, 159, 99, 15);   // white top-left quarter
      PrintLine("ready");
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
      PrintLine("ready");
    } else if (mode == "terminal") {
      PrintLine("ready");
      EchoKeys("q");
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

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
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
                        "QUOX_PLATFORM_HELPER=nodisplay SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 " +
                        "timeout 60 " + HelperCommand() + " > out.txt 2> err.txt < /dev/null";
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string err = ReadFile(dir + "/err.txt");
  EXPECT_EQ(err.rfind("no display: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(ReadFile(dir + "/out.txt").find("window opened"), std::string::npos);
}

// --- A window under Xvfb ------------------------------------------------------

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  bool Load(const std::string& path) {
    std::string data = ReadFile(path);
    std::istringstream in(data);
    std::string magic;
    int maxval = 0;
    in >> magic >> width >> height >> maxval;
    if (magic != "P6" || maxval != 255 || width <= 0 || height <= 0) return false;
    in.get();
    size_t offset = size_t(in.tellg());
    if (data.size() < offset + size_t(width) * height * 3) return false;
    rgb.assign(data.begin() + offset, data.begin() + offset + size_t(width) * height * 3);
    return true;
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
           << " SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0\n"
           << HelperCommand() << " > out.txt 2> err.txt < /dev/null &\n"
           << "pid=$!\n"
           << "i=0; until grep -q '^ready' out.txt || [ $i -ge 400 ]; do sleep 0.05; i=$((i+1)); done\n"
           << "sleep 0.5\n"
           << steps << "\n"
           << "wait $pid; echo $? > status.txt\n";
    script.close();
    std::string command = "timeout 120 xvfb-run -a -s '-screen 0 1024x768x24' sh '" + dir +
                          "/run.sh' > '" + dir + "/xvfb.txt' 2>&1";
    std::system(command.c_str());
    std::string status = ReadFile(dir + "/status.txt");
    return status.empty() ? -1 : std::atoi(status.c_str());
  }
  std::string Log() { return ReadFile(dir + "/err.txt") + ReadFile(dir + "/xvfb.txt"); }
};

const char* const Screenshot = "import -window root -depth 8 ppm:shot.ppm";
const char* const FocusWindow = "xdotool search --name '^QUOX$' windowfocus --sync; sleep 0.3";

TEST_F(Xvfb, WindowShowsThePictureAt4To3AndTakesKeys) {
  int status = Run("window", std::string(Screenshot) + "\n" + FocusWindow + "\nxdotool key a F1 Up Escape");
  EXPECT_EQ(status, 0) << Log();
  EXPECT_EQ(KeyLines(ReadFile(dir + "/out.txt")),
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

TEST_F(Xvfb, TerminationSignalEndsTheProgramAtOnce) {
  int status = Run("window", "kill -TERM $pid");
  EXPECT_EQ(status, 128 + SIGTERM) << Log();
  EXPECT_TRUE(KeyLines(ReadFile(dir + "/out.txt")).empty());
}

TEST_F(Xvfb, WithoutTerminalTheClosingScreenStaysUntilAKey) {
  int status = Run("closing", std::string(Screenshot) + "\n" + FocusWindow + "\nxdotool key space");
  EXPECT_EQ(status, 0) << Log();
  Image shot;
  ASSERT_TRUE(shot.Load(dir + "/shot.ppm")) << Log();
  // The light grey sentence on row 1: one text row tall.
  Extent grey = FindColour(shot, 170, 170, 170);
  ASSERT_GT(grey.count, 500) << "closing screen not shown";
  EXPECT_LE(grey.Height(), 24);
  EXPECT_GT(grey.Width(), 400);
  // Nothing of it went to the output, which is no terminal.
  EXPECT_EQ(ReadFile(dir + "/out.txt").find("quox!"), std::string::npos);
}

TEST_F(Xvfb, SurfaceScriptShowsItsPictureAndEndsWell) {
  const std::string tool = std::string(QUOX_BINARY_DIR) + "/surface-script";
  if (access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << "surface-script not built";
  std::ofstream(dir + "/picture.txt") << "SetGraphicsMode\n"
                                      << "FillBox 0 0 319 199 1\n"       // blue (0, 0, 42)
                                      << "FillBox 160 100 319 199 14\n";  // yellow (63, 63, 21)
  std::ofstream script(dir + "/run.sh");
  script << "cd '" << dir << "'\n"
         << "unset SDL_VIDEODRIVER WAYLAND_DISPLAY\n"
         << "export SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0\n"
         << "'" << tool << "' --live 2 picture.txt > out.txt 2> err.txt < /dev/null &\n"
         << "pid=$!\n"
         << "sleep 1\n"
         << Screenshot << "\n"
         << "wait $pid; echo $? > status.txt\n";
  script.close();
  std::system(("timeout 120 xvfb-run -a -s '-screen 0 1024x768x24' sh '" + dir + "/run.sh' > '" + dir +
               "/xvfb.txt' 2>&1")
                  .c_str());
  std::string status = ReadFile(dir + "/status.txt");
  EXPECT_EQ(status, "0\n") << Log();
  Image shot;
  ASSERT_TRUE(shot.Load(dir + "/shot.ppm")) << Log();
  Extent blue = FindColour(shot, 0, 0, 170);
  Extent yellow = FindColour(shot, 255, 255, 85);
  ASSERT_GT(blue.count, 0) << "no picture in the screenshot";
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
  void Start(const std::string& mode) {
    std::string self = SelfPath();
    child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
      setenv("QUOX_PLATFORM_HELPER", mode.c_str(), 1);
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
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
  Type("\x1bOP\x1b[24~");
  Type("\x1b");  // a lone ESC, nothing after it
  Type("1q");
  EXPECT_EQ(Wait(), 0) << output;
  EXPECT_EQ(KeyLines(output), (std::vector<std::string>{"0048", "003b", "0086", "1b", "31", "71"}))
      << output;
  EXPECT_EQ(output.find("1q"), std::string::npos) << "keys were echoed";
  EXPECT_TRUE(Cooked());
}

TEST_F(Terminal, InterruptEndsTheProgramAndRestoresTheTerminal) {
  Start("terminal");
  ASSERT_TRUE(ReadUntil("ready\r\n")) << output;
  Type("\x03");  // Ctrl+C
  EXPECT_EQ(Wait(), 128 + SIGINT) << output;
  EXPECT_TRUE(KeyLines(output).empty());
  EXPECT_TRUE(Cooked());
}

TEST_F(Terminal, ClosingScreenIsWrittenWithItsColours) {
  Start("closing");
  ASSERT_TRUE(ReadUntil("ready\r\n")) << output;
  EXPECT_EQ(Wait(), 0) << output;
  std::string after = output.substr(output.find("ready\r\n"));
  EXPECT_NE(after.find(std::string("\x1b[0;37m") + Sentence + "\x1b[0m\r\n"), std::string::npos) << after;
  EXPECT_NE(after.find(std::string(73, ' ') + "\x1b[0;5;31mquox!\x1b[0m\r\n"), std::string::npos) << after;
  EXPECT_TRUE(Cooked());
}

}  // namespace
