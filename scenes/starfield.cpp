// Starfield: 500 stars slide out from the screen centre, pass after pass;
// before every star the song's row is checked (PollRowCues), which draws the
// logo glyphs and leaves for the title scene.
#include "scenes/starfield.h"

#include <algorithm>
#include <iterator>

#include "platform/trace.h"
#include "show/timeline.h"
#include "surface/graphics.h"
#include "surface/text.h"

Star StarTable[StarCount + 1] = {};
float PassCount = 0;

void ResetStarfield() {
  std::fill(std::begin(StarTable), std::end(StarTable), Star{});
  PassCount = 0;
}

namespace {

constexpr long double CentreX = 160, CentreY = 100;
constexpr int EarlyWrapPasses = 100;
constexpr long double EarlyWrapDepth = 3;

float StarColour(long double k) {
  if (k == 1) return 7;
  if (k == 2) return 8;
  return 15;
}

long double ScreenX(const Star& s) { return s.X * static_cast<long double>(s.Depth) / 2 + CentreX; }
long double ScreenY(const Star& s) { return s.Y * static_cast<long double>(s.Depth) / 2 + CentreY; }

// The first plot of a star: the product rounded to a whole number, then halved
// by integer division.
int HalfRounded(long double v) { return RoundToInteger(v) / 2; }

}  // namespace

void InitStars() {
  std::fill(std::begin(StarTable), std::end(StarTable), Star{});
  SetGraphicsMode();
  SeedRandom(ReadClock());
  for (int i = 1; i <= StarCount; ++i) {
    Star& s = StarTable[i];
    const long double r1 = Random();
    const long double r2 = Random();
    const long double r3 = Random();
    const long double r4 = Random();
    s.X = static_cast<float>(Floor(r1 * 320) - 160);
    s.Y = static_cast<float>(Floor(r2 * 200) - 100);
    s.Depth = static_cast<float>(r3 * 3);
    s.Colour = StarColour(Floor(r4 * 3) + 1);
    PlotPoint(HalfRounded(s.X * static_cast<long double>(s.Depth)) + 160,
              HalfRounded(s.Y * static_cast<long double>(s.Depth)) + 100, RoundToInteger(s.Colour));
  }
}

void RespawnStar(int i) {
  Star& s = StarTable[i];
  const long double r1 = Random();
  const long double r2 = Random();
  s.X = static_cast<float>(Floor(r1 * 320) - 160);
  s.Y = static_cast<float>(Floor(r2 * 200) - 100);
  s.Depth = 0;
}

void StepStar(int i) {
  Star& s = StarTable[i];
  PlotPoint(ScreenX(s), ScreenY(s), 0);
  {
    // Both sides of each test are evaluated, as the original's OR does.
    const long double sx = ScreenX(s);
    const bool right = sx >= 360;
    const bool left = RoundToInteger(sx) <= -40;
    if (right | left) RespawnStar(i);
  }
  {
    const bool top = ScreenY(s) <= -40;
    const bool bottom = RoundToInteger(s.Y * static_cast<long double>(s.Depth) / 2 + 160) >= 280;
    if (top | bottom) RespawnStar(i);
  }
  s.Depth = static_cast<float>(s.Depth + static_cast<long double>(0.2f));
  if (s.Depth > EarlyWrapDepth && PassCount < EarlyWrapPasses) s.Depth = 0;
  PlotPoint(ScreenX(s), ScreenY(s), RoundToInteger(s.Colour));
}

void RunStarfield() {
  TraceScene("RunStarfield");
  for (;;) {
    CountPass();
    int i = 0;
    for (;;) {
      ++i;
      PollRowCues();
      StepStar(i);
      if (i == StarCount) break;
      if (PollKey() == "\x1b") break;
    }
    PassCount = static_cast<float>(PassCount + 1.0L);
  }
}
