/*
 * Streams samples to disk and settles the sizes at the end. Open writes a header that announces no
 * data, Append adds samples behind it and counts frames, and Close returns to the start to put the
 * real size in. A write that fails is noted, and the stream remembers it until Close.
 */
#include "program/capture/wav.h"

#include <bit>

#include "platform/little_endian.h"
#include "program/capture/failure.h"
#include "program/capture/wav_header.h"

namespace {

bool WriteHeader(std::FILE* f, int rate, int channels, uint32_t dataBytes) {
  const auto header = WavHeader(static_cast<uint32_t>(rate), static_cast<uint16_t>(channels), dataBytes);
  return std::fwrite(header.data(), 1, header.size(), f) == header.size();
}

}  // namespace

bool WavWriter::Open(const std::string& path, int rate, int channels) {
  path_ = path;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    NoteWriteErrno(path);
    return false;
  }
  channels_ = channels;
  frames_ = 0;
  rate_ = rate;
  if (!WriteHeader(file_, rate, channels, 0)) NoteWriteErrno(path);
  return true;
}

void WavWriter::Append(const int16_t* samples, size_t frames) {
  if (!file_) return;
  bool ok = true;
  if constexpr (std::endian::native == std::endian::little) {
    ok = std::fwrite(samples, sizeof(int16_t), frames * channels_, file_) == frames * channels_;
  } else {
    for (size_t i = 0; i < frames * channels_; ++i) {
      uint8_t b[2];
      WriteLe16(b, static_cast<uint16_t>(samples[i]));
      ok = std::fwrite(b, 1, 2, file_) == 2 && ok;
    }
  }
  if (!ok) NoteWriteErrno(path_);
  frames_ += frames;
}

bool WavWriter::Close() {
  if (!file_) return false;
  const uint64_t bytes = frames_ * channels_ * 2;
  // Two bytes a sample: 44100 stereo frames give 176400. The cap leaves room for the 36 header
  // bytes that the 32-bit RIFF size also counts.
  const uint32_t dataBytes = static_cast<uint32_t>(bytes > WavMaxDataBytes ? WavMaxDataBytes : bytes);
  // fseek, unlike rewind, keeps the error flag, so ferror still reports an Append that failed
  // earlier.
  bool ok = std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0 &&
            WriteHeader(file_, rate_, channels_, dataBytes) && std::ferror(file_) == 0;
  if (!ok) NoteWriteErrno(path_);
  if (std::fclose(file_) != 0 && ok) {
    NoteWriteErrno(path_);
    ok = false;
  }
  file_ = nullptr;
  return ok;
}
