// The frame writer's pool: each file holds its own frame's picture, in the
// bytes one writer alone gives, and the first failure by number is the one
// reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/png_file.h"
#include "program/capture/failure.h"
#include "program/capture/frames.h"
#include "tests/program/stored_png.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

// Picture k: its own pixels and palette.
IndexedPicture PictureNumber(int k) {
  IndexedPicture picture;
  picture.width = 40;
  picture.height = 25;
  picture.index.resize(40 * 25);
  for (size_t i = 0; i < picture.index.size(); ++i) picture.index[i] = uint8_t(i * 7 + k * 13);
  for (int i = 0; i < 256; ++i) picture.colours[i][0] = picture.colours[i][1] = uint8_t(i + k);
  return picture;
}

std::string FrameName(int k) {
  char name[32];
  std::snprintf(name, sizeof name, "%06d.png", k);
  return name;
}

struct FramesTest : ::testing::Test {
  ScratchFolder scratch;
  const fs::path dir = scratch.path();
  void SetUp() override { ClearWriteFailure(); }
  void TearDown() override { ClearWriteFailure(); }
};

TEST_F(FramesTest, EachFileHoldsItsFrameInTheBytesOfOneWriter) {
  constexpr int Count = 300;
  FrameWriter frames(dir.string() + "/");
  for (int k = 0; k < Count; ++k) frames.Write(PictureNumber(k));
  frames.Finish();
  EXPECT_FALSE(WriteFailed()) << WriteFailureLine();
  ASSERT_TRUE(WriteIndexedPng((dir / "alone.png").string(), PictureNumber(Count - 1), FastPng));
  EXPECT_EQ(ReadFile(dir / FrameName(Count - 1)), ReadFile(dir / "alone.png"));
  for (int k = 0; k < Count; ++k) {
    StoredPng png;
    ASSERT_TRUE(ReadStoredPng((dir / FrameName(k)).string(), png)) << k;
    const IndexedPicture expect = PictureNumber(k);
    EXPECT_EQ(png.index, expect.index) << k;
    EXPECT_EQ(png.palette[1].red, expect.colours[1][0]) << k;
  }
  EXPECT_FALSE(fs::exists(dir / FrameName(Count)));
}

TEST_F(FramesTest, TheLowestNumberedFailureIsNotedOnce) {
  // Folders where frames 40 and 41 would go: neither can be written.
  fs::create_directory(dir / FrameName(41));
  fs::create_directory(dir / FrameName(40));
  FrameWriter frames(dir.string() + "/");
  for (int k = 0; k < 200; ++k) frames.Write(PictureNumber(k));
  frames.Finish();
  ASSERT_TRUE(WriteFailed());
  EXPECT_EQ(WriteFailureLine(), "cannot write '" + (dir / FrameName(40)).string() + "': Is a directory");
  for (int k = 0; k < 40; ++k) EXPECT_TRUE(fs::is_regular_file(dir / FrameName(k))) << k;
}

}  // namespace
