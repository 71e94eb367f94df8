// Turns the shown screen into pixels: the graphics screen through its
// palette, or a text screen with its 8 x 8 cells.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/machine.h"

// Palette indices and the colours they stand for (8 bits a component).
struct IndexedPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> index;  // width * height
  uint8_t colours[256][3] = {};
};

struct RgbPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
};

// 6-bit VGA component to 8 bits.
inline uint8_t Widen6(uint8_t v) { return static_cast<uint8_t>(((v & 63) * 255 + 31) / 63); }

// blinkVisible: whether blinking characters show in this frame.
void RenderShownScreen(IndexedPicture& picture, bool blinkVisible);
void RenderShownScreen(RgbPicture& picture, bool blinkVisible);
void ExpandToRgb(const IndexedPicture& indexed, RgbPicture& picture);

// Blink phase of the VGA attribute blink at a time in nanoseconds: on for 16
// frames, off for 16.
inline bool BlinkVisibleAt(int64_t nanos) { return (nanos * FramesPerSecond / 1000000000 / 16) % 2 == 0; }
