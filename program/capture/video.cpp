#include "program/capture/video.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <poll.h>
#include <spawn.h>
#include <sys/uio.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/fit.h"
#include "program/capture/failure.h"
#include "program/capture/repeat_mux.h"
#include "program/capture/stop_signal.h"
#ifdef _WIN32
#include "program/capture/windows/ffmpeg_process.h"
#endif

const bool VideoAvailable = true;

std::string FfmpegLastLine(const std::string& path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line)) {
    line.erase(line.find_last_not_of(" \r\t") + 1);
    if (!line.empty()) last = line;
  }
  return last;
}

#ifndef _WIN32
extern char** environ;
#endif

namespace {

// Encoder settings. x264 at 1440 x 1080, CPU time a frame of the show:
// ultrafast 5 ms, ultrafast with CABAC 8 ms and 14 % smaller, superfast
// 12 ms, veryfast 15 ms. The flat colours of the pictures decode within a
// step or two of their RGB at this quality with any of them, so the fast end
// keeps a whole show at several times real time on a shared machine; CABAC
// costs little. Eight threads leave room for the capture and the sound.
// FFV1 takes about 40 ms a frame whatever its options; 16 slices on 16
// threads kept the most cores busy (a whole show 86 s, against 96 to 121 s
// with 24 slices on a machine with a load of 14 to 22). It is given each
// picture once, however many frames show it (repeat_mux.h): less than half
// of a show's frames are new.
constexpr const char* X264Preset = "ultrafast";
constexpr const char* X264Params = "cabac=1";
constexpr const char* X264Quality = "16";
constexpr const char* X264Threads = "8";
constexpr const char* Ffv1Slices = "16";
constexpr const char* Ffv1Threads = "16";
constexpr const char* AacBitRate = "192k";
// Frames queued for the writing thread at most.
constexpr size_t QueuedFrames = 8;
// How long a FIFO given as the destination may wait for its reader.
constexpr int FifoReaderWaitMs = 5000;
// The step of the waits that a stop signal ends.
constexpr int StopPollMs = 10;

// A path for ffmpeg that it takes as a plain file, whatever the name: not an
// option ("-..."), not another protocol ("pipe:", "http:...").
std::string AsFile(const std::string& path) { return "file:" + path; }

// Waits `ms`, or less once `fd` (-1: none) takes writes.
void WaitWritable(int fd, int ms) {
#ifdef _WIN32
  (void)fd;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
#else
  pollfd ready{fd, POLLOUT, 0};
  poll(fd >= 0 ? &ready : nullptr, fd >= 0 ? 1 : 0, ms);
#endif
}

// What a wait that a stop signal ended says; the process runs on.
const std::string Stopped = "stopped";

#ifndef _WIN32
// Runs ffmpeg with `args` (no shell): standard input from a new pipe whose
// writing end goes to *input when input is given, output to /dev/null, its
// log to logPath, in process group `group` (0: a new one, which it leads).
// Returns the pid, or -1 with errno set.
pid_t SpawnFfmpeg(const std::vector<std::string>& args, const std::string& logPath, int* input, pid_t group) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2] = {-1, -1};
  if (input && pipe2(fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input) posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The capture ignores SIGPIPE; ffmpeg keeps its own default. A group of its
  // own keeps a terminal's Ctrl+C from it: the capture stops it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, group);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "ffmpeg", &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (input) {
    close(fds[0]);
    if (rc != 0) close(fds[1]);
    else *input = fds[1];
  }
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

// Waits for ffmpeg: "" when it ended well, else what went wrong; pid is -1
// once it has ended. Anything in its log is an error: it runs with
// -loglevel error, and some write errors leave its exit status at 0.
std::string WaitForFfmpeg(pid_t& pid, const std::string& logPath) {
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) {
      pid = -1;
      return std::string("cannot wait for ffmpeg: ") + std::strerror(errno);
    }
    if (StopSignal() != 0) return Stopped;
    WaitWritable(-1, StopPollMs);
  }
  pid = -1;
  const std::string said = FfmpegLastLine(logPath);
  if (!said.empty()) return "ffmpeg: " + said;
  if (WIFSIGNALED(status)) return "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "ffmpeg ended with status " + std::to_string(WEXITSTATUS(status));
  return "";
}

std::string CannotRunFfmpeg(int error) { return std::string("cannot run ffmpeg: ") + std::strerror(error); }
#endif

off_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Copies a file onto a device or FIFO open without blocking, every byte
// checked: "" when all went, else why not. A stop signal ends the copy.
std::string CopyOnto(const std::string& from, int out) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::strerror(errno);
  std::vector<char> buffer(1 << 20);
  std::string why;
  for (;;) {
    const ssize_t got = read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) why = std::strerror(errno);
      break;
    }
    for (ssize_t done = 0; done < got && why.empty();) {
      const ssize_t put = write(out, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno == EAGAIN) {
        if (StopSignal() != 0) why = Stopped;
        WaitWritable(out, StopPollMs);
      } else if (put <= 0) {
        why = put < 0 ? std::strerror(errno) : "write error";
      } else {
        done += put;
      }
    }
    if (!why.empty()) break;
  }
  close(in);
  return why;
}

// Opens a device or FIFO for writing without blocking. A FIFO waits for its
// reader a while (one started just before the capture may not have opened it
// yet), and is not opened and closed again, which its reader would take for
// the end. -1 with the reason in `why`.
int OpenDestination(const std::string& path, bool fifo, std::string& why) {
  for (int waited = 0;; waited += StopPollMs) {
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) return fd;
    if (!fifo || errno != ENXIO) {
      why = std::strerror(errno);
      return -1;
    }
    if (waited >= FifoReaderWaitMs) {
      why = "it is a FIFO that nothing opened for reading within " + std::to_string(FifoReaderWaitMs / 1000) + " s";
      return -1;
    }
    if (StopSignal() != 0) {
      why = Stopped;
      return -1;
    }
    WaitWritable(-1, StopPollMs);
  }
}

bool EndsWith(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  return std::equal(tail.rbegin(), tail.rend(), text.rbegin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

bool VideoContainerFor(const std::string& path, bool& matroska) {
  if (EndsWith(path, ".mp4")) {
    matroska = false;
    return true;
  }
  if (EndsWith(path, ".mkv")) {
    matroska = true;
    return true;
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    matroska = true;
    return true;
  }
  return false;
}

VideoArea VideoAreaFor(int w, int h) {
  // Even sizes and offsets keep its edges on whole chroma samples.
  const FitArea area = FourThreeArea(w, h, FitSides::Even);
  return {area.x, area.y, area.width, area.height};
}

namespace {

// The source pixel for each of `count` destination pixels, by pixel centres.
std::vector<int> NearestMap(int source, int count) {
  std::vector<int> map(count);
  for (int i = 0; i < count; ++i) map[i] = static_cast<int>((2LL * i + 1) * source / (2LL * count));
  return map;
}

// Y'CbCr of BT.709 in limited range: Y' 16..235, Cb and Cr 16..240. Of the
// codes next to the exact values, each colour takes the one that decodes
// nearest to it (so #FFFF55 comes back as itself, not a step or two off);
// the chroma is kept in 1/256 steps, so that four of them add up before
// rounding.
struct Yuv709 {
  uint8_t y[256];
  int cb256[256], cr256[256];
  explicit Yuv709(const uint8_t colours[256][3]) {
    for (int i = 0; i < 256; ++i) {
      int code[3] = {16, 128, 128};
      Nearest(colours[i], code);
      y[i] = static_cast<uint8_t>(code[0]);
      cb256[i] = code[1] * 256;
      cr256[i] = code[2] * 256;
    }
  }

 private:
  static constexpr double Kr = 0.2126, Kb = 0.0722, Kg = 1 - Kr - Kb;

  // The largest error of a component, in 1/255 steps, of Y'CbCr decoded back.
  static double Error(const uint8_t rgb[3], int y, int cb, int cr) {
    const double luma = (y - 16) / 219.0, pb = (cb - 128) / 224.0, pr = (cr - 128) / 224.0;
    const double r = luma + 2 * (1 - Kr) * pr;
    const double b = luma + 2 * (1 - Kb) * pb;
    const double g = (luma - Kr * r - Kb * b) / Kg;
    double worst = 0;
    for (const auto& [decoded, want] : {std::pair{r, rgb[0]}, std::pair{g, rgb[1]}, std::pair{b, rgb[2]}})
      worst = std::max(worst, std::abs(std::clamp(decoded, 0.0, 1.0) * 255 - want));
    return worst;
  }

  static void Nearest(const uint8_t rgb[3], int code[3]) {
    const double r = rgb[0] / 255.0, g = rgb[1] / 255.0, b = rgb[2] / 255.0;
    const double luma = Kr * r + Kg * g + Kb * b;
    const int y = static_cast<int>(std::lround(16 + 219 * luma));
    const int cb = static_cast<int>(std::lround(128 + 224 * (b - luma) / (2 * (1 - Kb))));
    const int cr = static_cast<int>(std::lround(128 + 224 * (r - luma) / (2 * (1 - Kr))));
    double best = 1e9;
    for (int dy = -1; dy <= 1; ++dy)
      for (int db = -1; db <= 1; ++db)
        for (int dr = -1; dr <= 1; ++dr) {
          const int cy = std::clamp(y + dy, 16, 235), cbb = std::clamp(cb + db, 16, 240),
                    crr = std::clamp(cr + dr, 16, 240);
          // Ties go to the rounded codes, tried first.
          const double error = Error(rgb, cy, cbb, crr) + 1e-6 * (std::abs(dy) + std::abs(db) + std::abs(dr));
          if (error < best) {
            best = error;
            code[0] = cy;
            code[1] = cbb;
            code[2] = crr;
          }
        }
  }
};

}  // namespace

void ScaleIntoFrame(const IndexedPicture& picture, int frameWidth, int frameHeight, FrameFormat format,
                    std::vector<uint8_t>& frame) {
  const size_t planeSize = static_cast<size_t>(frameWidth) * frameHeight;
  const VideoArea area = VideoAreaFor(frameWidth, frameHeight);
  const std::vector<int> column = NearestMap(picture.width, area.width);
  const std::vector<int> row = NearestMap(picture.height, area.height);
  auto source = [&](int y) { return &picture.index[static_cast<size_t>(row[y]) * picture.width]; };

  if (format == FrameFormat::Bgr0) {
    const size_t rowBytes = static_cast<size_t>(frameWidth) * 4;
    if (frame.size() != planeSize * 4) frame.assign(planeSize * 4, 0);
    uint8_t lut[256][4];
    for (int i = 0; i < 256; ++i) {
      lut[i][0] = picture.colours[i][2];
      lut[i][1] = picture.colours[i][1];
      lut[i][2] = picture.colours[i][0];
      lut[i][3] = 0;
    }
    for (int y = 0; y < area.height; ++y) {
      uint8_t* out = &frame[static_cast<size_t>(area.y + y) * rowBytes + static_cast<size_t>(area.x) * 4];
      if (y > 0 && row[y] == row[y - 1]) {
        std::memcpy(out, out - rowBytes, static_cast<size_t>(area.width) * 4);
        continue;
      }
      const uint8_t* in = source(y);
      for (int x = 0; x < area.width; ++x) std::memcpy(out + 4 * x, lut[in[column[x]]], 4);
    }
    return;
  }

  // 4:2:0: each chroma sample is the mean of its 2 x 2 pixels.
  const size_t chromaWidth = frameWidth / 2, chromaSize = chromaWidth * (frameHeight / 2);
  if (frame.size() != planeSize + 2 * chromaSize) {
    frame.assign(planeSize + 2 * chromaSize, 128);
    std::memset(frame.data(), 16, planeSize);
  }
  const Yuv709 yuv(picture.colours);
  for (int y = 0; y < area.height; ++y) {
    uint8_t* out = &frame[static_cast<size_t>(area.y + y) * frameWidth + area.x];
    if (y > 0 && row[y] == row[y - 1]) {
      std::memcpy(out, out - frameWidth, area.width);
      continue;
    }
    const uint8_t* in = source(y);
    for (int x = 0; x < area.width; ++x) out[x] = yuv.y[in[column[x]]];
  }
  uint8_t* cbPlane = &frame[planeSize];
  uint8_t* crPlane = cbPlane + chromaSize;
  for (int cy = 0; cy < area.height / 2; ++cy) {
    const size_t at = static_cast<size_t>(area.y / 2 + cy) * chromaWidth + area.x / 2;
    uint8_t* cb = cbPlane + at;
    uint8_t* cr = crPlane + at;
    const int y0 = 2 * cy, y1 = 2 * cy + 1;
    if (cy > 0 && row[y0] == row[y0 - 2] && row[y1] == row[y1 - 2]) {
      std::memcpy(cb, cb - chromaWidth, area.width / 2);
      std::memcpy(cr, cr - chromaWidth, area.width / 2);
      continue;
    }
    const uint8_t* a = source(y0);
    const uint8_t* b = source(y1);
    for (int cx = 0; cx < area.width / 2; ++cx) {
      const int x0 = column[2 * cx], x1 = column[2 * cx + 1];
      const uint8_t p[4] = {a[x0], a[x1], b[x0], b[x1]};
      const int sumB = yuv.cb256[p[0]] + yuv.cb256[p[1]] + yuv.cb256[p[2]] + yuv.cb256[p[3]];
      const int sumR = yuv.cr256[p[0]] + yuv.cr256[p[1]] + yuv.cr256[p[2]] + yuv.cr256[p[3]];
      cb[cx] = static_cast<uint8_t>((sumB + 512) / 1024);
      cr[cx] = static_cast<uint8_t>((sumR + 512) / 1024);
    }
  }
}

bool VideoWriter::Start(const VideoSettings& settings, const std::string& workDir) {
  settings_ = settings;
  frames_ = audioFrames_ = 0;
  picture_ = Encoder{-1, -1, workDir + ".video-picture.nut", workDir + ".video-picture.log"};
  // AAC in an MP4 file of its own keeps its priming samples counted; in
  // Matroska the sound is FLAC.
  sound_ = Encoder{-1, -1, workDir + (settings.matroska ? ".video-sound.flac" : ".video-sound.m4a"),
                   workDir + ".video-sound.log"};
  muxLog_ = workDir + ".video-mux.log";

  const std::string& path = settings.path;
  repeats_.clear();
  if (settings.lossless) {
    if (const std::string why = LoadMuxer(); !why.empty()) {
      NoteWriteFailure(path, why);
      return false;
    }
  }

  // The video is made beside its destination and renamed into place whole;
  // a device or FIFO, open from now on, is written through at the end.
  struct stat st;
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    NoteWriteFailure(path, std::strerror(EISDIR));
    return false;
  }
  copyOut_ = exists && !S_ISREG(st.st_mode);
  if (copyOut_) {
    outPath_ = workDir + ".video-out";
    std::string why;
    destination_ = OpenDestination(path, S_ISFIFO(st.st_mode), why);
    if (destination_ < 0) {
      if (why != Stopped) NoteWriteFailure(path, why);
      return false;
    }
  } else {
#ifdef _WIN32
    const size_t slash = path.find_last_of("/\\");
#else
    const size_t slash = path.rfind('/');
#endif
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    outPath_ = dir + "." + path.substr(dir.size()) + ".part";
    const int fd = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      NoteWriteErrno(path);
      return false;
    }
    close(fd);
  }
  SetStopTemporaries({picture_.output, picture_.log, sound_.output, sound_.log, muxLog_, outPath_});

  std::vector<std::string> pictureArgs = {
      "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "rawvideo",
      "-pix_fmt", settings.lossless ? "bgr0" : "yuv420p",
      "-video_size", std::to_string(settings.width) + "x" + std::to_string(settings.height),
      "-framerate", std::to_string(settings.fps), "-i", "pipe:0"};
  if (settings.lossless) {
    pictureArgs.insert(pictureArgs.end(),
                       // Every frame a key frame, which decodes alone: the frames are repeated.
                       {"-c:v", "ffv1", "-level", "3", "-slices", Ffv1Slices, "-threads", Ffv1Threads, "-slicecrc", "1",
                        "-g", "1",
                        "-pix_fmt", "bgr0", "-colorspace", "rgb", "-color_primaries", "bt709", "-color_trc",
                        "iec61966-2-1", "-color_range", "pc"});
  } else {
    pictureArgs.insert(pictureArgs.end(),
                       {"-c:v", "libx264", "-preset", X264Preset, "-x264-params", X264Params, "-crf", X264Quality,
                        "-threads", X264Threads, "-pix_fmt", "yuv420p",
                        "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709",
                        "-color_range", "tv"});
  }
  pictureArgs.insert(pictureArgs.end(), {"-f", "nut", AsFile(picture_.output)});

  std::vector<std::string> soundArgs = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "s16le",
                                        "-ar", "44100", "-ac", "2", "-i", "pipe:0"};
  if (settings.matroska) soundArgs.insert(soundArgs.end(), {"-c:a", "flac", "-f", "flac"});
  else soundArgs.insert(soundArgs.end(), {"-c:a", "aac", "-b:a", AacBitRate, "-f", "ipod"});
  soundArgs.push_back(AsFile(sound_.output));

#ifndef _WIN32
  // A dying ffmpeg then gives EPIPE on the next write rather than SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
#endif
  picture_.pid = Spawn(pictureArgs, picture_.log, &picture_.input);
  if (picture_.pid > 0) sound_.pid = Spawn(soundArgs, sound_.log, &sound_.input);
  if (picture_.pid < 0 || sound_.pid < 0) {
    NoteWriteFailure(path, CannotRunFfmpeg(errno));
    Abandon();
    return false;
  }
#ifndef _WIN32
  // Fewer, larger writes of the frames.
  fcntl(picture_.input, F_SETPIPE_SZ, 1 << 20);
#endif
  closing_ = sendFailed_ = false;
  queue_.clear();
  frame_.reset();
  sender_ = std::thread(&VideoWriter::SendFrames, this);
  return true;
}

void VideoWriter::Write(const IndexedPicture& picture) {
  if (!Running()) return;
  const bool same = frame_ && picture.width == last_.width && picture.height == last_.height &&
                    picture.index == last_.index &&
                    std::memcmp(picture.colours, last_.colours, sizeof picture.colours) == 0;
  if (same && settings_.lossless) {
    // Written again at the end, as the frame already encoded.
    ++repeats_.back();
    ++frames_;
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (!same) {
    // A buffer nothing else holds: the last one may still be queued or in
    // the pipe.
    frame_.reset();
    for (const Frame& buffer : pool_)
      if (buffer.use_count() == 1) frame_ = buffer;
    if (!frame_) frame_ = pool_.emplace_back(std::make_shared<std::vector<uint8_t>>());
    lock.unlock();
    ScaleIntoFrame(picture, settings_.width, settings_.height,
                   settings_.lossless ? FrameFormat::Bgr0 : FrameFormat::Yuv420, *frame_);
    last_ = picture;
    lock.lock();
  }
  changed_.wait(lock, [&] { return queue_.size() < QueuedFrames || sendFailed_; });
  if (sendFailed_) {
    lock.unlock();
    EncoderFailed(picture_);
    return;
  }
  queue_.push_back(frame_);
  changed_.notify_all();
  ++frames_;
  if (settings_.lossless) repeats_.push_back(1);
}

namespace {

// Writes all of `bytes`; false on an error (errno set).
bool WriteAll(int fd, const uint8_t* bytes, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t put = write(fd, bytes + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

void VideoWriter::WriteAudio(const int16_t* stereo, size_t frames) {
  if (!Running()) return;
  static_assert(std::endian::native == std::endian::little, "the sound goes to ffmpeg as s16le");
  if (!WriteAll(sound_.input, reinterpret_cast<const uint8_t*>(stereo), frames * 4)) {
    EncoderFailed(sound_);
    return;
  }
  audioFrames_ += static_cast<int64_t>(frames);
}

void VideoWriter::SendFrames() {
  const int fd = picture_.input;
#ifdef _WIN32
  const int capacity = 0;  // no vmsplice: the frames are copied into the pipe
#else
  const int capacity = fcntl(fd, F_GETPIPE_SZ);
#endif
  bool splice = capacity > 0;
  for (;;) {
    Frame frame;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
      if (queue_.empty()) return;
      frame = queue_.front();
    }
    const std::vector<uint8_t>& bytes = *frame;
    bool sent = true;
    for (size_t done = 0; done < bytes.size() && sent;) {
      ssize_t put;
#ifndef _WIN32
      if (splice) {
        iovec part{const_cast<uint8_t*>(bytes.data()) + done, bytes.size() - done};
        put = vmsplice(fd, &part, 1, 0);
        if (put < 0 && (errno == EINVAL || errno == ENOSYS) && done == 0) {
          splice = false;  // not a pipe that takes pages: copied instead
          continue;
        }
      } else
#endif
      {
        put = write(fd, bytes.data() + done, bytes.size() - done);
      }
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) sent = false;
      else done += static_cast<size_t>(put);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (!sent) {
      sendFailed_ = true;
      queue_.clear();
      changed_.notify_all();
      return;
    }
    queue_.pop_front();
    for (auto& [held, after] : inFlight_) after += static_cast<int64_t>(bytes.size());
    while (!inFlight_.empty() && inFlight_.front().second >= capacity) inFlight_.pop_front();
    if (splice) inFlight_.emplace_back(std::move(frame), 0);
    changed_.notify_all();
  }
}

void VideoWriter::StopSending() {
  if (sender_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
      changed_.notify_all();
    }
    sender_.join();
  }
  if (picture_.input >= 0) close(picture_.input);
  picture_.input = -1;
}

pid_t VideoWriter::Spawn(const std::vector<std::string>& args, const std::string& logPath, int* input) {
  const pid_t pid = SpawnFfmpeg(args, logPath, input, group_);
  if (pid > 0 && group_ == 0) {
    group_ = pid;
    SetStopChildGroup(group_);
  }
  return pid;
}

void VideoWriter::ChildEnded() {
  if (picture_.pid > 0 || sound_.pid > 0 || muxer_ > 0) return;
  group_ = 0;
  SetStopChildGroup(0);
}

std::string VideoWriter::EndEncoder(Encoder& encoder) {
  if (encoder.input >= 0) close(encoder.input);
  encoder.input = -1;
  if (encoder.pid <= 0) return "";
  std::string why = WaitForFfmpeg(encoder.pid, encoder.log);
  if (encoder.pid > 0) return why;  // stopped: Abandon ends it
  ChildEnded();
  if (&encoder == &picture_) ReleaseFrames();
  if (why.empty() && FileSize(encoder.output) <= 0) why = "ffmpeg wrote nothing";
  return why;
}

void VideoWriter::EncoderFailed(Encoder& encoder) {
  if (&encoder == &picture_) StopSending();
  const std::string why = EndEncoder(encoder);
  if (StopSignal() == 0) NoteWriteFailure(settings_.path, why.empty() ? "ffmpeg stopped reading" : why);
  Abandon();
}

bool VideoWriter::Finish() {
  if (!Running()) return false;
  const std::string path = settings_.path;
  const auto stopping = [] { return StopSignal() != 0; };
  // The sound as long as the frames: silence after the show's end.
  const int64_t soundFrames = frames_ * 44100 / settings_.fps;
  if (audioFrames_ < soundFrames) {
    const std::vector<int16_t> silence(2 * 4410, 0);
    while (Running() && audioFrames_ < soundFrames && !stopping())
      WriteAudio(silence.data(), static_cast<size_t>(std::min<int64_t>(4410, soundFrames - audioFrames_)));
    if (!Running()) return false;
  }
  StopSending();
  std::string why = stopping() ? Stopped : EndEncoder(picture_);
  const std::string soundWhy = stopping() ? Stopped : EndEncoder(sound_);
  if (why.empty()) why = soundWhy;
  if (why.empty() && settings_.lossless) {
    why = MuxRepeating({picture_.output, repeats_, settings_.fps, sound_.output, outPath_});
  } else if (why.empty()) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.6f", static_cast<double>(frames_) / settings_.fps);
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i",
                                     AsFile(picture_.output), "-i", AsFile(sound_.output), "-map", "0:v:0", "-map", "1:a:0", "-c", "copy",
                                     "-t", seconds};
    if (settings_.matroska) args.insert(args.end(), {"-f", "matroska"});
    else args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
    args.push_back(AsFile(outPath_));
    muxer_ = Spawn(args, muxLog_, nullptr);
    if (muxer_ < 0) {
      why = std::string("cannot run ffmpeg: ") + std::strerror(errno);
    } else {
      why = WaitForFfmpeg(muxer_, muxLog_);
      if (muxer_ <= 0) ChildEnded();
    }
  }
  if (why.empty() && FileSize(outPath_) <= 0) why = "ffmpeg wrote no video";
  if (why.empty() && copyOut_) why = CopyOnto(outPath_, destination_);
  if (why.empty() && !copyOut_ && std::rename(outPath_.c_str(), path.c_str()) != 0) why = std::strerror(errno);
  // Stopped before the video was in place: nothing of it is kept.
  if (!why.empty() && stopping()) {
    Abandon();
    return false;
  }
  if (!why.empty()) NoteWriteFailure(path, why);
  if (destination_ >= 0 && close(destination_) != 0 && why.empty()) {
    why = std::strerror(errno);
    NoteWriteFailure(path, why);
  }
  destination_ = -1;
  RemoveTemporaries();
  return why.empty();
}

void VideoWriter::Abandon() {
  // Ended first, so that a write blocked on a full pipe returns; what they
  // leave is removed.
#ifdef _WIN32
  for (pid_t* pid : {&picture_.pid, &sound_.pid, &muxer_})
    if (*pid > 0) EndFfmpeg(*pid);
#else
  for (pid_t pid : {picture_.pid, sound_.pid, muxer_})
    if (pid > 0) kill(pid, SIGKILL);
#endif
  StopSending();
  for (pid_t* pid : {&picture_.pid, &sound_.pid, &muxer_}) {
#ifndef _WIN32
    if (*pid > 0) {
      int status = 0;
      while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
#endif
    *pid = -1;
  }
  for (Encoder* encoder : {&picture_, &sound_}) {
    if (encoder->input >= 0) close(encoder->input);
    encoder->input = -1;
  }
  ChildEnded();
  if (destination_ >= 0) close(destination_);
  destination_ = -1;
  ReleaseFrames();
  RemoveTemporaries();
}

void VideoWriter::ReleaseFrames() {
  std::lock_guard<std::mutex> lock(mutex_);
  inFlight_.clear();
  queue_.clear();
  pool_.clear();
  frame_.reset();
}

void VideoWriter::RemoveTemporaries() {
  SetStopTemporaries({});
  for (const std::string& file : {picture_.output, picture_.log, sound_.output, sound_.log, muxLog_, outPath_})
    if (!file.empty()) std::remove(file.c_str());
}
