// The capture's video, decoded again by ffmpeg: lossless frames against the
// PNG frames, the colour tags and the colours a decoder honouring them shows,
// sound in step with the picture, the hold of the closing screen in silence.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/render.h"
#include "platform/screen.h"
#include "tests/capture/capture_run.h"
#include "program/capture/failure.h"
#include "program/capture/video.h"

namespace {

// Standard output of a shell command.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
  }
  return out;
}

// ffprobe's value of one entry of the first stream of a kind ("v", "a").
std::string Probe(const fs::path& file, const std::string& stream, const std::string& entry) {
  std::string value = Output("ffprobe -v error -select_streams " + stream + ":0 -show_entries stream=" + entry +
                             " -of default=nw=1:nk=1 '" + file.string() + "'");
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  return value;
}

// The decoded frames of a video, one at a time, as RGB.
class FrameReader {
 public:
  FrameReader(const fs::path& file, int width, int height, const std::string& filters = "")
      : size_(static_cast<size_t>(width) * height * 3) {
    const std::string vf = filters.empty() ? "format=rgb24" : filters + ",format=rgb24";
    pipe_ = popen(("ffmpeg -v error -i '" + file.string() + "' -map 0:v:0 -fps_mode passthrough -vf " + vf +
                   " -f rawvideo -pix_fmt rgb24 -")
                      .c_str(),
                  "r");
  }
  ~FrameReader() {
    if (pipe_) pclose(pipe_);
  }
  bool Next(std::vector<uint8_t>& rgb) {
    rgb.resize(size_);
    return pipe_ && fread(rgb.data(), 1, size_, pipe_) == size_;
  }

 private:
  FILE* pipe_ = nullptr;
  size_t size_;
};

// The sound of a video, decoded to 16-bit stereo at 44.1 kHz.
std::vector<int16_t> DecodeSound(const fs::path& file) {
  const std::string bytes =
      Output("ffmpeg -v error -i '" + file.string() + "' -map 0:a:0 -f s16le -ac 2 -ar 44100 -");
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

struct Rgb {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  const uint8_t* At(int x, int y) const { return &pixels[(static_cast<size_t>(y) * width + x) * 3]; }
};

Rgb ReadPng(const fs::path& path) {
  Rgb image;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  png.format = PNG_FORMAT_RGB;
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) image = Rgb{};
  return image;
}

TEST(CaptureVideoTest, LosslessFramesArePngFramesScaledNearestNeighbour) {
  const ScratchFolder folder;
  // At 1600 x 1200 a pixel of the 320 x 200 picture is a 5 x 6 block; at
  // 1920 x 1200 the same area lies between bars 160 pixels wide.
  const struct {
    int width, height;
    int barX;
  } sizes[] = {{1600, 1200, 0}, {1920, 1200, 160}};
  for (const auto& size : sizes) {
    const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
    SCOPED_TRACE(name);
    const fs::path dir = folder.path() / name;
    // The starting text screen, then the starfield.
    const Outcome run = RunCapture(dir, "ULTRASND=1",
                                   "--out out --no-audio --until 1.5 --fps 70 --lossless --video v.mkv --video-size " +
                                       name);
    ASSERT_EQ(run.status, 0) << run.err;
    const fs::path video = dir / "v.mkv";
    EXPECT_EQ(Probe(video, "v", "codec_name"), "ffv1");
    EXPECT_EQ(Probe(video, "v", "color_space"), "gbr");
    EXPECT_EQ(Probe(video, "v", "color_transfer"), "iec61966-2-1");
    const std::string format = Probe(video, "v", "pix_fmt");
    EXPECT_TRUE(format.rfind("bgr", 0) == 0 || format.rfind("gbr", 0) == 0 || format.rfind("rgb", 0) == 0)
        << format;
    EXPECT_NE(Output("ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 '" + video.string() +
                     "'")
                  .find("matroska"),
              std::string::npos);

    FrameReader frames(video, size.width, size.height);
    std::vector<uint8_t> frame;
    int n = 0, graphicsFrames = 0;
    for (; frames.Next(frame); ++n) {
      char png[32];
      std::snprintf(png, sizeof png, "%06d.png", n);
      const Rgb picture = ReadPng(dir / "out" / "frames" / png);
      ASSERT_GT(picture.width, 0) << "no PNG frame " << png;
      graphicsFrames += picture.width == 320;
      // Each frame pixel shows the picture pixel under its centre; the bars are black.
      const int areaWidth = size.width - 2 * size.barX;
      int wrong = 0;
      for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
          const uint8_t* got = &frame[(static_cast<size_t>(y) * size.width + x) * 3];
          const int ax = x - size.barX;
          static const uint8_t black[3] = {0, 0, 0};
          const uint8_t* want = ax < 0 || ax >= areaWidth
                                    ? black
                                    : picture.At((2 * ax + 1) * picture.width / (2 * areaWidth),
                                                 (2 * y + 1) * picture.height / (2 * size.height));
          wrong += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
        }
      }
      ASSERT_EQ(wrong, 0) << "frame " << n;
      if (picture.width == 320 && size.barX == 0) {
        // Blocks of exactly 5 x 6.
        for (int y = 0; y < 200; ++y)
          for (int x = 0; x < 320; ++x)
            for (int dy = 0; dy < 6; ++dy)
              ASSERT_EQ(0, std::memcmp(&frame[((static_cast<size_t>(y) * 6 + dy) * 1600 + x * 5) * 3],
                                       picture.At(x, y), 3) +
                               std::memcmp(&frame[((static_cast<size_t>(y) * 6 + dy) * 1600 + x * 5 + 4) * 3],
                                           picture.At(x, y), 3));
      }
    }
    // 1.5 s at 70 frames a second, frames 0 to 105, the starfield among them.
    EXPECT_EQ(n, 106);
    EXPECT_FALSE(fs::exists(dir / "out" / "frames" / "000106.png"));
    EXPECT_GT(graphicsFrames, 20);
  }
}

// The 16 colours of the text screen as the capture renders them.
std::vector<std::array<uint8_t, 3>> TextColours() {
  std::vector<std::array<uint8_t, 3>> colours(16);
  for (int i = 0; i < 16; ++i) {
    uint8_t rgb[3];
    DefaultPaletteEntry(i, rgb);
    for (int c = 0; c < 3; ++c) colours[i][c] = Widen6(rgb[c]);
  }
  return colours;
}

// A picture of 16 stripes of the text colours, or of one colour.
IndexedPicture Stripes(int only = -1) {
  IndexedPicture picture;
  picture.width = 320;
  picture.height = 200;
  picture.index.resize(320 * 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) picture.index[y * 320 + x] = static_cast<uint8_t>(only >= 0 ? only : x / 20);
  const auto colours = TextColours();
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) picture.colours[i][c] = colours[i][c];
  return picture;
}

TEST(CaptureVideoTest, LossyVideoIsTaggedShowsTheTextColoursAndKeepsSoundInStep) {
  // One second of the 16 stripes in silence, then a white screen and a loud
  // tone from the same moment on.
  const ScratchFolder folder;
  for (const char* name : {"v.mp4", "v.mkv"}) {
    SCOPED_TRACE(name);
    const fs::path& dir = folder.path();
    VideoSettings settings;
    settings.path = (dir / name).string();
    ASSERT_TRUE(VideoContainerFor(settings.path, settings.matroska));
    ClearWriteFailure();
    VideoWriter video;
    ASSERT_TRUE(video.Start(settings, dir.string() + "/")) << WriteFailureLine();
    const IndexedPicture stripes = Stripes(), white = Stripes(15);
    std::vector<int16_t> silence(2 * 630, 0), tone(2 * 630);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i / 2) % 20 < 10 ? 12000 : -12000);
    for (int frame = 0; frame < 105; ++frame) {
      video.Write(frame < 70 ? stripes : white);
      video.WriteAudio(frame < 70 ? silence.data() : tone.data(), 630);  // 44100 / 70 samples a frame
    }
    ASSERT_TRUE(video.Finish()) << WriteFailureLine();
    const fs::path file = dir / name;

    // The tags: BT.709 primaries, transfer and matrix, limited range.
    EXPECT_EQ(Probe(file, "v", "codec_name"), "h264");
    EXPECT_EQ(Probe(file, "v", "pix_fmt"), "yuv420p");
    EXPECT_EQ(Probe(file, "v", "color_primaries"), "bt709");
    EXPECT_EQ(Probe(file, "v", "color_transfer"), "bt709");
    EXPECT_EQ(Probe(file, "v", "color_space"), "bt709");
    EXPECT_EQ(Probe(file, "v", "color_range"), "tv");
    EXPECT_EQ(Probe(file, "v", "width") + "x" + Probe(file, "v", "height"), "1440x1080");

    // Decoded as the tags say, each stripe's middle within 3 of its colour.
    FrameReader frames(file, 1440, 1080, "scale=in_color_matrix=bt709:in_range=tv");
    std::vector<uint8_t> frame;
    int n = 0, firstWhite = -1;
    const auto colours = TextColours();
    for (; frames.Next(frame); ++n) {
      const uint8_t* middle = &frame[(540 * 1440 + 720) * 3];
      if (firstWhite < 0 && middle[0] > 250 && middle[1] > 250 && middle[2] > 250) firstWhite = n;
      if (n != 35) continue;
      for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE("colour " + std::to_string(i));
        const uint8_t* got = &frame[(540 * 1440 + i * 90 + 45) * 3];
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], colours[i][c], 3);
      }
    }
    EXPECT_EQ(n, 105);
    // The picture changes at frame 70, the sound at 1 s, as written.
    EXPECT_EQ(firstWhite, 70);
    const std::vector<int16_t> sound = DecodeSound(file);
    size_t loud = 0;
    while (loud < sound.size() && std::abs(sound[loud]) < 3000) ++loud;
    EXPECT_NEAR(static_cast<double>(loud / 2) / 44100, 1.0, 0.002);
    EXPECT_NEAR(static_cast<double>(sound.size() / 2) / 44100, 1.5, 0.03);
  }
}

TEST(CaptureVideoTest, ClosingScreenIsHeldInSilence) {
  // The whole show, small and at 10 frames a second: the video goes on past
  // the show's end for the hold, showing the closing screen, silent.
  const struct {
    const char* option;
    double seconds;
  } holds[] = {{"", 5.0}, {"--hold 2", 2.0}};
  const ScratchFolder folder;
  for (const auto& hold : holds) {
    SCOPED_TRACE(hold.seconds);
    const fs::path dir = folder.path() / std::to_string(static_cast<int>(hold.seconds));
    const Outcome run = RunCapture(dir, "ULTRASND=1",
                                   std::string("--out out --fps 10 --video v.mkv --lossless --video-size 320x240 "
                                               "--video-fps 10 ") +
                                       hold.option);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<Event> events = ReadTimeline(dir / "out" / "timeline.jsonl");
    ASSERT_FALSE(events.empty());
    const double end = events.back().T();

    // Frames to the end and through the hold, each the PNG frame of its time.
    FrameReader frames(dir / "v.mkv", 320, 240);
    std::vector<uint8_t> frame;
    int n = 0, heldFrames = 0;
    for (; frames.Next(frame); ++n) {
      char png[32];
      std::snprintf(png, sizeof png, "%06d.png", n);
      const Rgb picture = ReadPng(dir / "out" / "frames" / png);
      ASSERT_GT(picture.width, 0) << png;
      if (n / 10.0 > end) {
        ++heldFrames;
        // The closing text screen.
        EXPECT_EQ(picture.width, 640) << png;
      }
      // Spot checks of the scaling: the middle pixel and a corner.
      for (const auto& [x, y] : {std::pair{160, 120}, std::pair{3, 3}}) {
        const uint8_t* want =
            picture.At((2 * x + 1) * picture.width / 640, (2 * y + 1) * picture.height / 480);
        ASSERT_EQ(std::memcmp(&frame[(static_cast<size_t>(y) * 320 + x) * 3], want, 3), 0) << png;
      }
    }
    EXPECT_NEAR(heldFrames, hold.seconds * 10, 1);
    EXPECT_NEAR(n / 10.0, end + hold.seconds, 0.15);

    // The sound lasts as long, and the hold is silent.
    const std::vector<int16_t> sound = DecodeSound(dir / "v.mkv");
    EXPECT_NEAR(static_cast<double>(sound.size() / 2) / 44100, n / 10.0, 0.05);
    const size_t holdStart = static_cast<size_t>((end + 0.05) * 44100) * 2;
    ASSERT_LT(holdStart, sound.size());
    int loudest = 0;
    for (size_t i = holdStart; i < sound.size(); ++i) loudest = std::max(loudest, std::abs(int{sound[i]}));
    EXPECT_EQ(loudest, 0);
    // And the show itself is heard.
    int showLoudest = 0;
    for (size_t i = 0; i < holdStart; ++i) showLoudest = std::max(showLoudest, std::abs(int{sound[i]}));
    EXPECT_GT(showLoudest, 1000);
  }
}

TEST(CaptureVideoTest, NamesReachFfmpegAsFiles) {
  // Names that ffmpeg would read as an option or another protocol.
  const ScratchFolder folder;
  const Outcome run = RunCapture(folder.path(), "ULTRASND=1",
                                 "--out -out --until 1 --video-size 160x120 --video pipe:1.mkv");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Probe(folder.path() / "pipe:1.mkv", "v", "codec_name"), "h264");
  EXPECT_TRUE(fs::exists(folder.path() / "-out" / "timeline.jsonl"));
  // Nothing of the encoders is left behind.
  for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

}  // namespace
