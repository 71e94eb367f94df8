/*
 * Streams 16-bit PCM samples to a WAV file whose length is unknown until the end. Open writes a
 * header with a data length of zero, Append adds interleaved frames and counts them, and Close
 * returns to the start to write the header again with the real length. The header has the same
 * size both times, so the samples stay intact.
 */
#include "sound/wav.h"

#include <bit>

namespace {

void Put16(std::FILE* f, uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  std::fwrite(b, 1, 2, f);
}
void Put32(std::FILE* f, uint32_t v) {
  const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
  std::fwrite(b, 1, 4, f);
}
void Header(std::FILE* f, int rate, int channels, uint32_t dataBytes) {
  std::fwrite("RIFF", 1, 4, f);
  Put32(f, 36 + dataBytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  Put32(f, 16);
  Put16(f, 1);
  Put16(f, static_cast<uint16_t>(channels));
  Put32(f, static_cast<uint32_t>(rate));
  Put32(f, static_cast<uint32_t>(rate * channels * 2));
  Put16(f, static_cast<uint16_t>(channels * 2));
  Put16(f, 16);
  std::fwrite("data", 1, 4, f);
  Put32(f, dataBytes);
}

}  // namespace

bool WavWriter::Open(const std::string& path, int rate, int channels) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return false;
  channels_ = channels;
  frames_ = 0;
  rate_ = rate;
  Header(file_, rate, channels, 0);
  return true;
}

void WavWriter::Append(const int16_t* samples, size_t frames) {
  if (!file_) return;
  if constexpr (std::endian::native == std::endian::little) {
    std::fwrite(samples, sizeof(int16_t), frames * channels_, file_);
  } else {
    for (size_t i = 0; i < frames * channels_; ++i) Put16(file_, static_cast<uint16_t>(samples[i]));
  }
  frames_ += frames;
}

bool WavWriter::Close() {
  if (!file_) return false;
  const uint64_t bytes = frames_ * channels_ * 2;
  std::fseek(file_, 0, SEEK_SET);
  // Caps the length so that the 36 bytes Header adds still fit: 0xFFFFFFDB + 36 is 0xFFFFFFFF.
  Header(file_, rate_, channels_, static_cast<uint32_t>(bytes > 0xFFFFFFDBu ? 0xFFFFFFDBu : bytes));
  // The stream's error flag persists, so a failed write in an earlier Append also shows up here.
  const bool ok = std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok && closed;
}
