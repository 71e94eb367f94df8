// An output folder that another capture is writing, and a FIFO as the
// video's destination: the second capture ends at the start with one line
// and leaves the first one's files as they would be alone; a FIFO gets the
// whole Matroska stream when something reads it, and one line within a few
// seconds when nothing does. Nothing waits for ever.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/capture/capture_run.h"
#include "tests/support/child_program.h"

namespace {

enum class Reader { None, Before, After };

struct ShareCase {
  const char* name;
  // Another capture writes into "same" first; it waits for the reader of its
  // video's FIFO, started once the capture under test has ended.
  bool busy;
  std::vector<std::string> args;
  Reader reader;  // of the FIFO v.mkv: started before the capture, or after
  int status;
  std::string says;  // the line on stderr ("" for none)
};

void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> VideoToTheFifo = {"--card", "gus", "--until", "2", "--out", "o", "--video", "v.mkv"};

const ShareCase ShareCases[] = {
    {"SecondCaptureIntoTheSameFolder", true, {"--card", "sb16", "--fps", "10", "--out", "same"}, Reader::After, 1,
     "quox-capture: same is in use by another capture\n"},
    {"SecondCaptureByAnotherName", true, {"--card", "gus", "--until", "1", "--out", "./same/"}, Reader::After, 1,
     "quox-capture: ./same/ is in use by another capture\n"},
    {"FifoReadFromTheStart", false, VideoToTheFifo, Reader::Before, 0, ""},
    {"FifoWhoseReaderComesLater", false, VideoToTheFifo, Reader::After, 0, ""},
    {"FifoThatNothingReads", false, VideoToTheFifo, Reader::None, 1,
     "quox-capture: cannot write 'v.mkv': it is a FIFO that nothing opened for reading within 5 s\n"},
};

class CaptureSharingTest : public ::testing::TestWithParam<ShareCase> {};

Launch CaptureIn(const fs::path& dir, const std::vector<std::string>& args) {
  Launch launch(Capture, args, {}, dir.string());
  launch.terminal = false;
  return launch;
}

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

TEST_P(CaptureSharingTest, EndsAtTheStartOrStreamsAndNeverWaitsForEver) {
  const ShareCase& c = GetParam();
  const ScratchFolder folder;
  const fs::path dir = folder.path();
  ASSERT_EQ(mkfifo((dir / "v.mkv").c_str(), 0644), 0);
  Launch readerLaunch("sh", {"-c", "exec cat v.mkv > copy.mkv"}, {}, dir.string());
  readerLaunch.terminal = false;
  ChildProgram reader, first, capture;
  if (c.reader == Reader::Before) {
    ASSERT_TRUE(reader.Start(readerLaunch));
  }
  const std::vector<std::string> firstArgs = {"--card", "gus", "--until", "1", "--out", "same", "--video", "v.mkv"};
  if (c.busy) {
    ASSERT_TRUE(first.Start(CaptureIn(dir, firstArgs)));
    ASSERT_TRUE(first.Until([&] { return fs::exists(dir / "same/timeline.jsonl") || !first.Running(); }, 30));
    ASSERT_TRUE(first.Running()) << first.Ending() << "\n" << first.Output();
  }

  ASSERT_TRUE(capture.Start(CaptureIn(dir, c.args)));
  if (c.reader == Reader::After) {
    // A busy folder's second capture ends before the first one's video starts.
    if (c.busy) {
      capture.Wait(30);
    } else {
      capture.ReadFor(1);
    }
    ASSERT_TRUE(reader.Start(readerLaunch));
  }
  EXPECT_EQ(capture.Wait(60), c.status) << capture.Ending() << "\n" << capture.Output();
  EXPECT_EQ(capture.Output(), c.says);

  if (c.busy) {
    EXPECT_EQ(first.Wait(60), 0) << first.Ending() << "\n" << first.Output();
    // Its files alone, no lock file among them, as a capture alone writes them.
    EXPECT_EQ(Names(dir / "same"),
              (std::set<std::string>{"audio.wav", "console.txt", "samples.bin", "stats.json", "timeline.jsonl"}));
    std::vector<std::string> alone(firstArgs.begin(), firstArgs.end() - 4);
    alone.insert(alone.end(), {"--out", "alone"});
    ChildProgram reference;
    ASSERT_TRUE(reference.Start(CaptureIn(dir, alone)));
    ASSERT_EQ(reference.Wait(60), 0) << reference.Output();
    for (const char* file : {"timeline.jsonl", "audio.wav", "console.txt"})
      EXPECT_EQ(ReadFile(dir / "same" / file), ReadFile(dir / "alone" / file)) << file;
  }
  if (c.reader != Reader::None) {
    EXPECT_EQ(reader.Wait(30), 0) << reader.Ending() << "\n" << reader.Output();
    const std::string copy = ReadFile(dir / "copy.mkv");
    EXPECT_GT(copy.size(), 10000u);
    EXPECT_EQ(copy.substr(0, 4), "\x1A\x45\xDF\xA3");  // EBML: Matroska
  }
  for (const fs::path& inside : {dir, dir / "o", dir / "same"}) {
    if (!fs::exists(inside)) continue;
    for (const std::string& name : Names(inside)) EXPECT_NE(name[0], '.') << inside / name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureSharingTest, ::testing::ValuesIn(ShareCases),
                         [](const ::testing::TestParamInfo<ShareCase>& row) { return row.param.name; });

}  // namespace
