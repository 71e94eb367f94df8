// Fitting the picture into a target.
#include "platform/fit.h"

#include <algorithm>
#include <cstdint>

namespace {

// numerator / denominator rounded as `sides` asks, and no more than limit.
int Side(int64_t numerator, int64_t denominator, int limit, FitSides sides) {
  // The mask comes after the cap, so an odd limit still gives an even side: 853 becomes 852.
  if (sides == FitSides::Even) return static_cast<int>(std::min<int64_t>(numerator / denominator, limit) & ~int64_t{1});
  return static_cast<int>(std::min<int64_t>((2 * numerator + denominator) / (2 * denominator), limit));
}

}  // namespace

FitArea FourThreeArea(int width, int height, FitSides sides) {
  FitArea area;
  area.width = Side(int64_t{height} * 4, 3, width, sides);
  // Taken from the capped width: in 1000 x 1000, 1333 is cut to 1000, giving height 750.
  area.height = Side(int64_t{area.width} * 3, 4, height, sides);
  area.x = (width - area.width) / 2;
  area.y = (height - area.height) / 2;
  if (sides == FitSides::Even) {
    area.x &= ~1;
    area.y &= ~1;
  }
  return area;
}

int WholeScale(int picture, int target, int limit) {
  // Rounds up, so picture must not be zero: 320 towards 1440 gives 5.
  int scale = std::max(1, (target + picture - 1) / picture);
  // The outer max matters when limit is below picture and the quotient is 0.
  if (limit > 0) scale = std::max(1, std::min(scale, limit / picture));
  return scale;
}
