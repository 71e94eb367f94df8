/*
 * Streams 16-bit samples into a WAV file whose length is known only at the end. Open writes a
 * header with a data size of 0, Append counts the frames it adds, and Close goes back and
 * overwrites the header with the real size.
 */
#include "tools/capture/wav.h"

#include <bit>

#include "tools/wav_header.h"

namespace {

void WriteHeader(std::FILE* f, int rate, int channels, uint32_t dataBytes) {
  const auto header = WavHeader(static_cast<uint32_t>(rate), static_cast<uint16_t>(channels), dataBytes);
  std::fwrite(header.data(), 1, header.size(), f);
}

}  // namespace

bool WavWriter::Open(const std::string& path, int rate, int channels) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return false;
  channels_ = channels;
  frames_ = 0;
  rate_ = rate;
  WriteHeader(file_, rate, channels, 0);
  return true;
}

void WavWriter::Append(const int16_t* samples, size_t frames) {
  if (!file_) return;
  if constexpr (std::endian::native == std::endian::little) {
    std::fwrite(samples, sizeof(int16_t), frames * channels_, file_);
  } else {
    // WAV samples are little-endian, so 0x1234 goes out as 34 12.
    for (size_t i = 0; i < frames * channels_; ++i) {
      const uint16_t v = static_cast<uint16_t>(samples[i]);
      const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
      std::fwrite(b, 1, 2, file_);
    }
  }
  frames_ += frames;
}

bool WavWriter::Close() {
  if (!file_) return false;
  const uint64_t bytes = frames_ * channels_ * 2;
  std::fseek(file_, 0, SEEK_SET);
  WriteHeader(file_, rate_, channels_, static_cast<uint32_t>(bytes > WavMaxDataBytes ? WavMaxDataBytes : bytes));
  // The error flag stays set, so this one test also covers earlier writes in Append. It has to
  // come before fclose, which ends the use of file_.
  const bool ok = std::ferror(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return ok && closed;
}
