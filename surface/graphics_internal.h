// Helpers shared by the primitives of surface/graphics.cpp and surface/shapes.cpp.
#pragma once

#include <cmath>
#include <cstdint>
#include <utility>

#include "surface/graphics.h"
#include "surface/numbers.h"
#include "surface/text.h"

namespace graphics_detail {

// Drawing needs the graphics screen to be shown.
inline void RequireGraphicsScreen() {
  if (ShownScreen != ScreenKind::Graphics) RaiseError(ErrorIllegalCall);
}

// A real argument to a 16-bit integer: nearest, halves to even; overflow outside
// -32768..32767 (NaN included).
inline int RoundReal16(long double value) {
  // -32768.5 rounds to -32768 (even), 32767.5 to 32768.
  int64_t whole;
  if (!(value >= -32768.5L && value < 32767.5L) || !NearestWhole(value, whole)) RaiseError(ErrorOverflow);
  return static_cast<int>(whole);
}

// An integer argument that the primitive takes as a 16-bit integer.
inline int CheckInteger16(int value) {
  if (value < -32768 || value > 32767) RaiseError(ErrorOverflow);
  return value;
}

// The corners of a box given in either order, as 16-bit integers: afterwards
// x1 <= x2 and y1 <= y2.
inline void OrderBoxCorners(int& x1, int& y1, int& x2, int& y2) {
  CheckInteger16(x1);
  CheckInteger16(y1);
  CheckInteger16(x2);
  CheckInteger16(y2);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
}

// Colour argument: -1 is DrawColour, anything else its low 8 bits.
inline uint8_t ResolveColour(int colour) {
  return static_cast<uint8_t>(colour == -1 ? DrawColour : colour);
}

inline bool OnScreen(int x, int y) {
  return static_cast<unsigned>(x) < static_cast<unsigned>(ScreenWidth) &&
         static_cast<unsigned>(y) < static_cast<unsigned>(ScreenHeight);
}

// Clips and draws a line without the screen and argument checks; returns the
// number of pixels set.
int64_t DrawLinePixels(int x1, int y1, int x2, int y2, uint8_t colour);

}  // namespace graphics_detail
