/*
 * Makes the video in two ffmpeg passes. Start launches an encoder that reads raw frames from a
 * pipe, Write feeds it pictures scaled to 640 x 400, and Finish ends that stream and muxes the
 * silent result with the sound. The WAV file therefore has to be closed before Finish. The
 * encoder's pid is shared by the whole file, so only one video can be in progress at a time.
 */
#include "tools/capture/video.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

// Runs a program with argv (no shell); with a pipe to its standard input when
// `input` is given. Returns the pid or -1.
pid_t Spawn(const std::vector<std::string>& args, std::FILE** input) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int fds[2] = {-1, -1};
  if (input) {
    // O_CLOEXEC keeps the raw pipe ends out of the child; the copy on descriptor 0 does not carry
    // the flag. If the child inherited the write end, it would never see the end of its input.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
  }
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (input) {
    close(fds[0]);
    if (rc != 0) {
      close(fds[1]);
      return -1;
    }
    *input = fdopen(fds[1], "wb");
  }
  return rc == 0 ? pid : -1;
}

bool WaitFor(pid_t pid) {
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR means waiting again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

pid_t videoPid = -1;

}  // namespace

bool VideoWriter::Start(const std::string& path, const std::string& workDir, int fps) {
  path_ = path;
  fps_ = fps;
  silentPath_ = workDir + ".video-silent.mkv";
  // Raw video has no header, so the options before "-i" must match what Write sends: 640 * 400 * 3
  // = 768000 bytes a frame.
  const std::vector<std::string> args = {
      "ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "640x400",
      "-r", std::to_string(fps), "-i", "-",
      // Whole-number scaling first, then one smooth step to 4:3.
      "-vf", "scale=1280:800:flags=neighbor,scale=960:720:flags=bicubic,setsar=1", "-c:v", "libx264", "-preset",
      "veryfast", "-crf", "18", "-pix_fmt", "yuv420p", silentPath_};
  videoPid = Spawn(args, &pipe_);
  return videoPid > 0 && pipe_;
}

void VideoWriter::Write(const IndexedPicture& indexed) {
  ExpandToRgb(indexed, rgb_);
  const RgbPicture& picture = rgb_;
  // Every screen goes to 640 x 400 by whole-number factors.
  const int sx = 640 / picture.width, sy = 400 / picture.height;
  frame_.resize(640 * 400 * 3);
  for (int y = 0; y < 400; ++y) {
    // For a 320 x 200 picture both factors are 2: output rows 0 and 1 read source row 0, and row
    // 399 reads row 199.
    const uint8_t* src = &picture.rgb[static_cast<size_t>(y / sy) * picture.width * 3];
    uint8_t* dst = &frame_[static_cast<size_t>(y) * 640 * 3];
    for (int x = 0; x < 640; ++x) std::memcpy(dst + x * 3, src + (x / sx) * 3, 3);
  }
  if (pipe_) std::fwrite(frame_.data(), 1, frame_.size(), pipe_);
}

bool VideoWriter::Finish(const std::string& wavPath) {
  if (!pipe_) return false;
  // Closing the pipe is what tells ffmpeg that the frames are over; waiting first would block for
  // good.
  std::fclose(pipe_);
  pipe_ = nullptr;
  bool ok = WaitFor(videoPid);
  if (ok) {
    const std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", silentPath_,
                                           "-i",     wavPath,    "-c:v", "copy", "-c:a", "aac", "-b:a",
                                           "192k",   "-shortest", path_};
    const pid_t pid = Spawn(args, nullptr);
    ok = pid > 0 && WaitFor(pid);
  }
  std::remove(silentPath_.c_str());
  return ok;
}
