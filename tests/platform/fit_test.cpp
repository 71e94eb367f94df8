#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/fit.h"

namespace {

struct FitCase {
  int width, height;
  FitArea nearest, even;
};

const FitCase FitCases[] = {
    {640, 480, {0, 0, 640, 480}, {0, 0, 640, 480}},            // exact 4:3
    {1920, 1080, {240, 0, 1440, 1080}, {240, 0, 1440, 1080}},  // wide
    {1000, 1000, {0, 125, 1000, 750}, {0, 124, 1000, 750}},    // tall; the even offset rounds down
    {400, 200, {66, 0, 267, 200}, {66, 0, 266, 198}},          // 266.7 wide: up to 267, or down to even
    {500, 301, {49, 0, 401, 301}, {50, 0, 400, 300}},          // 401.3 wide: down to 401
    {321, 1000, {0, 379, 321, 241}, {0, 380, 320, 240}},       // odd width; 240.75 tall
    {322, 1000, {0, 379, 322, 242}, {0, 380, 322, 240}},       // 241.5 tall: up
    {1001, 701, {33, 0, 935, 701}, {32, 0, 934, 700}},         // odd both ways
    {16, 16, {0, 2, 16, 12}, {0, 2, 16, 12}},                  // the smallest video
    {3, 3, {0, 0, 3, 2}, {0, 0, 2, 0}},                        // tiny
    {3, 1, {1, 0, 1, 1}, {0, 0, 0, 0}},
    {1, 1, {0, 0, 1, 1}, {0, 0, 0, 0}},
    {0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},                        // a window not yet sized
};

void ExpectArea(const FitArea& got, const FitArea& want) {
  EXPECT_EQ(got.x, want.x);
  EXPECT_EQ(got.y, want.y);
  EXPECT_EQ(got.width, want.width);
  EXPECT_EQ(got.height, want.height);
}

TEST(Fit, FourThreeAreaOfTargets) {
  for (const FitCase& c : FitCases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    ExpectArea(FourThreeArea(c.width, c.height), c.nearest);
    ExpectArea(FourThreeArea(c.width, c.height, FitSides::Even), c.even);
  }
}

// Every target up to 300 x 300: the area lies in it, centred, and is the
// largest of its kind.
TEST(Fit, FourThreeAreaIsTheLargestCentred) {
  for (int w = 1; w <= 300; ++w)
    for (int h = 1; h <= 300; ++h) {
      SCOPED_TRACE(testing::Message() << w << " x " << h);
      const FitArea n = FourThreeArea(w, h);
      const int nRight = w - n.x - n.width, nBottom = h - n.y - n.height;
      ASSERT_TRUE(n.x >= 0 && n.y >= 0 && nRight >= 0 && nBottom >= 0);
      ASSERT_TRUE(nRight - n.x <= 1 && nBottom - n.y <= 1 && nRight >= n.x && nBottom >= n.y);
      ASSERT_TRUE(n.width == w || n.height == h);
      ASSERT_LE(std::abs(3 * n.width - 4 * n.height), 2);  // 4:3 to the nearest pixel

      const FitArea e = FourThreeArea(w, h, FitSides::Even);
      const int eRight = w - e.x - e.width, eBottom = h - e.y - e.height;
      ASSERT_TRUE(e.x % 2 == 0 && e.y % 2 == 0 && e.width % 2 == 0 && e.height % 2 == 0);
      ASSERT_TRUE(e.x >= 0 && e.y >= 0 && eRight >= 0 && eBottom >= 0);
      ASSERT_TRUE(eRight >= e.x && eRight - e.x <= 3 && eBottom >= e.y && eBottom - e.y <= 3);
      ASSERT_LE(4 * e.height, 3 * e.width);  // never wider than 4:3 allows
      // The next even size up no longer fits, in either direction.
      ASSERT_TRUE(e.width + 2 > w || 3 * (e.width + 2) > 4 * h);
      ASSERT_TRUE(e.height + 2 > h || 4 * (e.height + 2) > 3 * e.width);
    }
}

TEST(Fit, WholeScaleReachesTheTargetWithinTheLimit) {
  struct {
    int picture, target, limit, scale;
  } const cases[] = {
      {320, 960, 0, 3},       // exactly a multiple
      {320, 961, 0, 4},       // just past it: the smallest that reaches
      {200, 1080, 0, 6},
      {320, 100, 0, 1},       // a smaller target: at least 1
      {320, 4000, 2048, 6},   // the largest texture holds 6 x 320
      {320, 1440, 16384, 5},  // a limit not reached
      {400, 1200, 1200, 3},   // the limit exactly
      {640, 1000, 512, 1},    // a limit below the picture: still 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.picture << " to " << c.target << " within " << c.limit);
    EXPECT_EQ(WholeScale(c.picture, c.target, c.limit), c.scale);
  }
}

}  // namespace
