// F12's screenshots: the shown picture as an indexed PNG with its palette, a
// text screen as its cells, and the numbering of the files.
#include <gtest/gtest.h>

#include <png.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "program/screenshot.h"
#include "surface/graphics.h"
#include "surface/text.h"
#include "tests/program/stored_png.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

// Draws on the headless platform, saves the shown picture with SaveScreenshot and reads the PNG
// back, or looks at the error where saving has to fail. The screen and palette are shared state
// that SetUp prepares and each test then fills after choosing its mode. RenderShownScreen has to
// come after the drawing, because SaveScreenshot works from the IndexedPicture and not from the
// screen. googletest makes a new fixture for each test, and with it a new scratch folder.
class Screenshot : public testing::Test {
 protected:
  void SetUp() override {
    StartHeadlessPlatform(HeadlessOptions{});
  }

  // The picture saved now, read back.
  StoredPng Shoot(const std::string& expectedName, bool blinkVisible = true) {
    IndexedPicture picture;
    RenderShownScreen(picture, blinkVisible);
    const SavedScreenshot saved = SaveScreenshot(dir_, picture);
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value; the
    // callers assert type and size before they go on.
    EXPECT_EQ(saved.error, "");
    EXPECT_EQ(saved.path, dir_ + "/" + expectedName);
    StoredPng png;
    EXPECT_TRUE(ReadStoredPng(saved.path, png)) << saved.path;
    return png;
  }

  const ScratchFolder scratch_;
  // Has to follow scratch_, from which it is initialised.
  const std::string dir_ = scratch_.path();
};

TEST_F(Screenshot, GraphicsScreenIsSavedWithItsIndicesAndPalette) {
  SetGraphicsMode();
  SetPaletteEntry(200, 63, 31, 1);
  SetPaletteEntry(0, 5, 10, 20);
  // Row 7 gets the values 0 to 255 and then 0 to 63 again, so each palette index occurs in the
  // picture.
  for (int x = 0; x < 320; ++x) WritePixelByte(x + 320 * 7, x % 256);
  // Offset 63999, the last of the 64000 pixels, so a picture cut short or shifted does not pass.
  WritePixelByte(319 + 320 * 199, 200);
  const StoredPng png = Shoot("quox-0001.png");
  ASSERT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
  ASSERT_EQ(png.width, 320);
  ASSERT_EQ(png.height, 200);
  // Asserted before the loop below reads 256 entries.
  ASSERT_EQ(png.paletteSize, 256);
  EXPECT_TRUE(std::equal(png.index.begin(), png.index.end(), GraphicsScreen));
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(png.palette[i].red, Widen6(Palette[i][0]));
    EXPECT_EQ(png.palette[i].green, Widen6(Palette[i][1]));
    EXPECT_EQ(png.palette[i].blue, Widen6(Palette[i][2]));
  }
  // The loop takes its expected values from Widen6 and would follow a mistake there, so these are
  // plain numbers: 63, 31 and 1 become 255, 125 and 4, which is v * 4 + v / 16 in whole numbers.
  EXPECT_EQ(png.palette[200].red, 255);
  EXPECT_EQ(png.palette[200].green, 125);
  EXPECT_EQ(png.palette[200].blue, 4);
}

TEST_F(Screenshot, TextScreenIsSavedAsItsCellsAsTheCaptureDrawsThem) {
  SetTextMode();
  SetTextGeometry(80, 25);
  ClearScreen();
  // Row 25, column 74: the five letters end in column 78, short of the right edge of the last row.
  MoveCursor(25, 74);
  // 16 for blinking plus 4 for red; the 4 is the index searched for below.
  SetTextColour(20);  // red, blinking
  PrintText("quox!", false);
  MoveCursor(1, 1);
  SetTextColour(7);
  PrintText("This intro was brought to you", false);
  // Both pictures go to the same folder, so the second takes number 2.
  for (bool visible : {true, false}) {
    SCOPED_TRACE(visible);
    const StoredPng png = Shoot(visible ? "quox-0001.png" : "quox-0002.png", visible);
    IndexedPicture expected;
    RenderShownScreen(expected, visible);
    ASSERT_EQ(png.colourType, PNG_COLOR_TYPE_PALETTE);
    // 80 columns and 25 rows of cells, 8 by 8 pixels each.
    ASSERT_EQ(png.width, 640);
    ASSERT_EQ(png.height, 200);
    EXPECT_EQ(png.index, expected.index);
    // Light grey text, and the red of "quox!" only while it blinks on.
    EXPECT_EQ(png.palette[7].red, 170);
    // The other text is in colour 7, so index 4 can come only from the blinking word.
    const bool red = std::find(png.index.begin(), png.index.end(), 4) != png.index.end();
    EXPECT_EQ(red, visible);
  }
}

TEST_F(Screenshot, TakesTheNumberAfterTheHighestAndNeverWritesOverAFile) {
  struct Case {
    const char* name;
    std::vector<std::string> present;  // files in the folder before
    // Different for each row, so the files of one do not count in the next.
    const char* folder;                // below the temporary folder
    std::string expected;              // the new file's name
  };
  // The highest number counts and gaps stay open: 3, 41 and 7 lead to 42. Four digits are a
  // minimum width, so 9999 is followed by 10000.
  const std::vector<Case> cases = {
      {"empty", {}, "a", "quox-0001.png"},
      {"after the highest", {"quox-0003.png", "quox-0041.png", "quox-0007.png"}, "b", "quox-0042.png"},
      {"other names count for nothing",
       {"quox-0100.txt", "quox-x.png", "quox-.png", "QUOX-0200.png", "shot-0300.png", "quox-0002.png"},
       "c",
       "quox-0003.png"},
      {"beyond four digits", {"quox-9999.png"}, "d", "quox-10000.png"},
      {"a folder not there yet", {}, "e/f/g", "quox-0001.png"},
  };
  IndexedPicture picture;
  SetGraphicsMode();
  RenderShownScreen(picture, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = dir_ + "/" + c.folder;
    // Makes only the parent. In the rows without files the folder itself is left for
    // SaveScreenshot to create.
    fs::create_directories(fs::path(folder).parent_path());
    for (const std::string& name : c.present) {
      fs::create_directories(folder);
      // The temporary stream closes at the end of the statement, so the text is in the file before
      // the screenshot is taken.
      std::ofstream(folder + "/" + name) << "kept";
    }
    const SavedScreenshot saved = SaveScreenshot(folder, picture);
    EXPECT_EQ(saved.error, "");
    EXPECT_EQ(saved.path, folder + "/" + c.expected);
    EXPECT_EQ(ScreenshotLine(saved), "screenshot: " + folder + "/" + c.expected);
    EXPECT_TRUE(fs::is_regular_file(saved.path));
    for (const std::string& name : c.present) {
      std::ifstream in(folder + "/" + name);
      std::string text;
      in >> text;
      EXPECT_EQ(text, "kept") << name;
    }
  }
}

TEST_F(Screenshot, AFolderThatCannotBeMadeIsOneLineAndNoFile) {
  // A regular file where a folder is needed makes creation fail even for root, which missing
  // permissions would not.
  std::ofstream(dir_ + "/file") << "x";
  IndexedPicture picture;
  SetGraphicsMode();
  RenderShownScreen(picture, true);
  const SavedScreenshot saved = SaveScreenshot(dir_ + "/file/shots", picture);
  EXPECT_EQ(saved.path, "");
  // Only the start is compared; the system's reason follows the colon.
  EXPECT_EQ(saved.error.rfind("cannot create " + dir_ + "/file/shots: ", 0), 0u) << saved.error;
  EXPECT_EQ(ScreenshotLine(saved).find('\n'), std::string::npos);
  EXPECT_EQ(ScreenshotLine(saved).rfind("screenshot not saved: ", 0), 0u);
}

// A file that cannot be written whole (here: past the largest file the
// process may write) is one line with the system's reason, and is removed.
TEST_F(Screenshot, AFileThatCannotBeWrittenSaysWhyAndIsRemoved) {
  IndexedPicture picture;
  SetGraphicsMode();
  for (int x = 0; x < 320 * 200; ++x) WritePixelByte(x, uint8_t(x * 7 + x / 320));
  RenderShownScreen(picture, true);
  rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  // Only the soft limit is lowered, so it can be raised again without privileges. A palette of 256
  // colours alone takes 768 bytes, so the file passes 100 however well its pixels compress.
  small.rlim_cur = 100;
  // By default SIGXFSZ ends the process; when it is ignored, the write fails with EFBIG instead.
  void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const SavedScreenshot saved = SaveScreenshot(dir_, picture);
  // Put back before the first EXPECT, whose own output could run into the limit, and before the
  // signal's handler returns.
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, handler);
  EXPECT_EQ(saved.path, "");
  EXPECT_EQ(saved.error, "cannot write " + dir_ + "/quox-0001.png: " + std::strerror(EFBIG));
  EXPECT_EQ(ScreenshotLine(saved), "screenshot not saved: " + saved.error);
  EXPECT_FALSE(fs::exists(dir_ + "/quox-0001.png"));
}

}  // namespace
