// The 44-byte header of a 16-bit PCM WAV file: one home for the capture's
// writer and render_song.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/little_endian.h"

constexpr size_t WavHeaderBytes = 44;
// The largest data size the header's 32-bit RIFF size can hold.
constexpr uint32_t WavMaxDataBytes = 0xFFFFFFFFu - 36;

inline std::array<uint8_t, WavHeaderBytes> WavHeader(uint32_t rate, uint16_t channels, uint32_t dataBytes) {
  std::array<uint8_t, WavHeaderBytes> h{};
  size_t at = 0;
  auto text = [&](const char* four) {
    for (int i = 0; i < 4; ++i) h[at++] = static_cast<uint8_t>(four[i]);
  };
  auto u16 = [&](uint32_t v) {
    WriteLe16(h, at, v);
    at += 2;
  };
  auto u32 = [&](uint32_t v) {
    WriteLe32(h, at, v);
    at += 4;
  };
  const uint16_t blockAlign = static_cast<uint16_t>(channels * 2);
  text("RIFF");
  u32(36 + dataBytes);
  text("WAVE");
  text("fmt ");
  u32(16);  // size of the format chunk
  u16(1);   // PCM
  u16(channels);
  u32(rate);
  u32(rate * blockAlign);  // bytes a second
  u16(blockAlign);
  u16(16);  // bits a sample
  text("data");
  u32(dataBytes);
  return h;
}
