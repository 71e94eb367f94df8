// The capture's video, the one part that runs another program. Frames go to
// ffmpeg through a pipe, scaled here nearest-neighbour into the largest 4:3
// area of the frame (black bars around it); ffmpeg converts, tags and encodes
// them. At the end the audio is muxed in, padded with silence to the video's
// length. Failures are noted (failure.h) with ffmpeg's own words.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/render.h"

// False where this build cannot run ffmpeg (video_refused.cpp): --video is
// refused.
extern const bool VideoAvailable;

// ffmpeg's last words: the last line of its log ("" if it wrote none).
std::string FfmpegLastLine(const std::string& logPath);

struct VideoSettings {
  std::string path;       // the destination
  bool matroska = false;  // else MP4
  bool lossless = false;  // RGB FFV1 and FLAC, else H.264 and AAC
  int width = 1440, height = 1080;
  int fps = 70;
};

// The container a destination asks for: ".mp4" MP4, ".mkv" Matroska, and an
// existing character device (/dev/null, /dev/full) or FIFO Matroska, which
// needs no seeking. False for anything else.
bool VideoContainerFor(const std::string& path, bool& matroska);

// The 4:3 area of a frame: x, y, width, height, all even.
struct VideoArea {
  int x, y, width, height;
};
VideoArea VideoAreaFor(int frameWidth, int frameHeight);

// The frame's pixel format: B, G, R and a zero byte a pixel (FFV1 takes RGB
// at 8 bits only so), or Y'CbCr 4:2:0 of BT.709 in limited range (H.264). The conversion is done on the palette
// here: ffmpeg's own, on every frame of a 1440 x 1080 RGB stream through a
// pipe, held a whole show to under twice real time.
enum class FrameFormat { Bgr0, Yuv420 };

// Scales a picture nearest-neighbour (pixel centres) into the 4:3 area of a
// frame; the bars around it are black.
void ScaleIntoFrame(const IndexedPicture& picture, int frameWidth, int frameHeight, FrameFormat format,
                    std::vector<uint8_t>& frame);

class VideoWriter {
 public:
  // Starts the encoders of picture and sound, their temporary files in
  // workDir (a folder name with its trailing slash). False if ffmpeg cannot
  // run or the destination cannot be written (a FIFO that nothing reads).
  bool Start(const VideoSettings& settings, const std::string& workDir);
  bool Running() const { return picture_.pid > 0; }
  // The next frame. After a failure the writer stops.
  void Write(const IndexedPicture& picture);
  // Sound in step with the frames: interleaved stereo at 44.1 kHz.
  void WriteAudio(const int16_t* stereo, size_t frames);
  int64_t Frames() const { return frames_; }
  // Pads the sound with silence to the frames' length (the hold at the end),
  // ends the encoders, muxes their streams and puts the video at its
  // destination. A stop signal (stop_signal.h) on the way abandons it: false,
  // and no failure noted.
  bool Finish();
  // Stops the encoders and removes the temporary files.
  void Abandon();

 private:
  // An ffmpeg process reading a pipe.
  struct Encoder {
    pid_t pid = -1;
    int input = -1;
    std::string output, log;
  };
  using Frame = std::shared_ptr<std::vector<uint8_t>>;

  // Starts ffmpeg in the process group of the others running, or in a new
  // one (stop_signal.h is told).
  pid_t Spawn(const std::vector<std::string>& args, const std::string& logPath, int* input);
  // After a child was reaped: none left, no group.
  void ChildEnded();
  // The writing thread: sends the queued frames down the picture's pipe.
  void SendFrames();
  // Ends the writing thread and closes the picture's pipe.
  void StopSending();
  // Ends an encoder: "" if it wrote its file whole, else why not.
  std::string EndEncoder(Encoder& encoder);
  // After a write to an encoder failed: its reason noted, everything stopped.
  void EncoderFailed(Encoder& encoder);
  // Once the picture's encoder has ended: the frame buffers go.
  void ReleaseFrames();
  void RemoveTemporaries();

  VideoSettings settings_;
  std::string outPath_, muxLog_;
  bool copyOut_ = false;  // the destination is a device or FIFO: copied, not renamed
  int destination_ = -1;  // that device or FIFO, open without blocking
  Encoder picture_, sound_;
  pid_t muxer_ = -1;
  pid_t group_ = 0;  // the children's process group
  int64_t frames_ = 0, audioFrames_ = 0;
  IndexedPicture last_;
  // Lossless: for each frame sent to the encoder, the frames that show it.
  std::vector<int32_t> repeats_;
  Frame frame_;  // the last frame made; repeated while the picture stays

  // Frames wait in the queue for the writing thread, so that the show goes
  // on while ffmpeg reads. The pipe takes them by reference (vmsplice): a
  // frame stays untouched in flight until the pipe has taken a pipe's worth
  // of bytes after it, so that ffmpeg has read it. Frame buffers are reused
  // once nothing holds them but the pool. All under the mutex.
  std::thread sender_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Frame> queue_;
  std::deque<std::pair<Frame, int64_t>> inFlight_;  // with the bytes sent since
  std::vector<Frame> pool_;
  bool closing_ = false;
  bool sendFailed_ = false;
};
