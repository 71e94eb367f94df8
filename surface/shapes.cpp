// Circles and arcs with the screen's aspect correction, the scan-line flood
// fill, and rectangle copies into image blocks and back.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "platform/little_endian.h"
#include "platform/machine.h"
#include "surface/graphics.h"
#include "surface/graphics_internal.h"
#include "surface/text.h"

using namespace graphics_detail;

namespace {

constexpr long double Pi = 3.14159265358979323846264338327950288L;
// Largest angle accepted: 2 pi as a single precision value, so that a stored
// 2 pi (which rounds up) still passes.
constexpr long double MaxAngle = static_cast<long double>(static_cast<float>(2 * Pi));


struct ArcRange {
  bool whole;  // a full circle: every point is drawn
  int start, end;
  bool Contains(int position) const {
    if (whole) return true;
    if (start <= end) return position >= start && position <= end;
    return position >= start || position <= end;
  }
};

// Position of an angle on the scale of 8P steps per turn.
int AnglePosition(long double theta, int r, int P) {
  long double a = std::fabs(theta);
  int o = static_cast<int>(std::floor(a * 4 / Pi));
  int k = 2 * ((o + 1) / 2);
  long double component = (k == 2 || k == 6) ? std::fabs(std::cos(a)) : std::fabs(std::sin(a));
  int f = static_cast<int>(std::nearbyint(r * component));
  return k * P + ((o % 2 == 0) ? f : -f);
}

// Traces the midpoint curve and draws the points whose position lies in range.
void TraceCurve(int cx, int cy, int r, uint8_t colour, const ArcRange& range, int P,
                int64_t& drawn, int64_t& skipped) {
  auto point = [&](int px, int py, int position) {
    if (OnScreen(px, py) && range.Contains(position)) {
      GraphicsScreen[px + ScreenWidth * py] = colour;
      ++drawn;
    } else {
      ++skipped;
    }
  };
  if (r == 0) {
    point(cx, cy, 0);
    return;
  }
  int x = 0, y = r, d = 1 - r;
  for (;;) {
    int ys = AspectScale(y), xs = AspectScale(x);
    point(cx + y, cy - xs, x);
    point(cx + x, cy - ys, 2 * P - x);
    point(cx - x, cy - ys, 2 * P + x);
    point(cx - y, cy - xs, 4 * P - x);
    point(cx - y, cy + xs, 4 * P + x);
    point(cx - x, cy + ys, 6 * P - x);
    point(cx + x, cy + ys, 6 * P + x);
    point(cx + y, cy + xs, 8 * P - x);
    if (x >= y) break;
    if (d >= 0) {
      d += 2 * (x - y) + 5;
      --y;
    } else {
      d += 2 * x + 3;
    }
    ++x;
  }
}

// Checks common to circles and arcs; returns the rounded radius.
int PrepareCurve(int cx, int cy, long double radius, int colour) {
  RequireGraphicsScreen();
  CheckInteger16(cx);
  CheckInteger16(cy);
  if (colour < -1) RaiseError(ErrorIllegalCall);
  int r = RoundReal16(radius);
  if (r < 0) RaiseError(ErrorIllegalCall);
  return r;
}

// The line from the centre to the end of an arc at a negative angle.
int64_t DrawRadius(int cx, int cy, int r, long double theta, uint8_t colour) {
  long double a = std::fabs(theta);
  int ex = cx + static_cast<int>(std::nearbyint(r * std::cos(a)));
  int ey = cy - static_cast<int>(std::nearbyint(r * Aspect * std::sin(a)));
  return DrawLinePixels(cx, cy, ex, ey, colour);
}

// Flood fill: painted stretches waiting to spread to their next row.
struct PendingStretch {
  int16_t y, left, right;
  int16_t parentLeft, parentRight;  // the stretch it came from, in row y - dir
  int8_t dir;
};
constexpr int FillQueueCapacity = 4096;
PendingStretch FillQueue[FillQueueCapacity];

struct FillState {
  uint8_t paint, border;
  int count = 0;
  int64_t pixels = 0;  // scanned and painted

  void Push(int y, int left, int right, int dir, int parentLeft, int parentRight) {
    if (count == FillQueueCapacity) {
      Charge(Cost.fillSetup + pixels * Cost.fillPixel);
      RaiseError(ErrorOutOfMemory);
    }
    FillQueue[count++] = {static_cast<int16_t>(y), static_cast<int16_t>(left),
                          static_cast<int16_t>(right), static_cast<int16_t>(parentLeft),
                          static_cast<int16_t>(parentRight), static_cast<int8_t>(dir)};
  }

  // Finds the stretches of row y under columns a..b, widens and paints each
  // (unless it is wholly in the paint colour already) and queues it to spread
  // in direction dir; (left, right) is the stretch they came from.
  void ScanRow(int y, int a, int b, int dir, int left, int right) {
    uint8_t* row = GraphicsScreen + ScreenWidth * y;
    int x = a;
    while (x <= b) {
      ++pixels;
      if (row[x] == border) {
        ++x;
        continue;
      }
      int sl = x, sr = x;
      bool allPaint = row[x] == paint;
      while (sl > 0 && row[sl - 1] != border) {
        --sl;
        allPaint = allPaint && row[sl] == paint;
      }
      while (sr < ScreenWidth - 1 && row[sr + 1] != border) {
        ++sr;
        allPaint = allPaint && row[sr] == paint;
      }
      pixels += (sr - sl) + (sl > 0) + (sr < ScreenWidth - 1);
      if (!allPaint) {
        std::memset(row + sl, paint, static_cast<size_t>(sr - sl + 1));
        pixels += sr - sl + 1;
        Push(y, sl, sr, dir, left, right);
      }
      x = sr + 2;
    }
  }
};

}  // namespace

void DrawCircle(int cx, int cy, long double radius, int colour) {
  int r = PrepareCurve(cx, cy, radius, colour);
  int64_t drawn = 0, skipped = 0;
  TraceCurve(cx, cy, r, ResolveColour(colour), ArcRange{true, 0, 0}, 0, drawn, skipped);
  Charge(Cost.circleSetup + drawn * Cost.circlePoint + skipped * Cost.circleSkip);
}

void DrawArc(int cx, int cy, long double radius, int colour, long double start, long double end) {
  int r = PrepareCurve(cx, cy, radius, colour);
  if (!(std::fabs(start) <= MaxAngle) || !(std::fabs(end) <= MaxAngle)) RaiseError(ErrorIllegalCall);
  int P = static_cast<int>(std::nearbyint(r * 0.707107L));
  ArcRange range{false, AnglePosition(start, r, P), AnglePosition(end, r, P)};
  uint8_t c = ResolveColour(colour);
  int64_t drawn = 0, skipped = 0;
  TraceCurve(cx, cy, r, c, range, P, drawn, skipped);
  int64_t linePixels = 0, lines = 0;
  for (long double theta : {start, end}) {
    if (theta < 0) {
      linePixels += DrawRadius(cx, cy, r, theta, c);
      ++lines;
    }
  }
  Charge(Cost.circleSetup + drawn * Cost.circlePoint + skipped * Cost.circleSkip +
         lines * Cost.lineSetup + linePixels * Cost.linePixel);
}

void FloodFill(int x, int y, int paint, int border) {
  RequireGraphicsScreen();
  CheckInteger16(x);
  CheckInteger16(y);
  FillState fill;
  fill.paint = ResolveColour(paint);
  fill.border = border == -1 ? fill.paint : static_cast<uint8_t>(border);
  if (!OnScreen(x, y) || GraphicsScreen[x + ScreenWidth * y] == fill.border) {
    Charge(Cost.fillSetup + Cost.fillPixel);
    return;
  }

  // The seed's run, painted whatever it held, spreads up and down.
  uint8_t* row = GraphicsScreen + ScreenWidth * y;
  int left = x, right = x;
  while (right < ScreenWidth - 1 && row[right + 1] != fill.border) ++right;
  while (left > 0 && row[left - 1] != fill.border) --left;
  std::memset(row + left, fill.paint, static_cast<size_t>(right - left + 1));
  fill.pixels += 2 * (right - left + 1) + (left > 0) + (right < ScreenWidth - 1);
  fill.Push(y, left, right, -1, left, right);
  fill.Push(y, left, right, +1, left, right);

  while (fill.count > 0) {
    PendingStretch s = FillQueue[--fill.count];
    int next = s.y + s.dir;
    if (next >= 0 && next < ScreenHeight) fill.ScanRow(next, s.left, s.right, s.dir, s.left, s.right);
    // Where the stretch reaches more than one pixel beyond the one it came
    // from, the row it came from is open there too.
    int back = s.y - s.dir;
    if (s.left < s.parentLeft - 1)
      fill.ScanRow(back, s.left, s.parentLeft - 2, -s.dir, s.left, s.right);
    if (s.right > s.parentRight + 1)
      fill.ScanRow(back, s.parentRight + 2, s.right, -s.dir, s.left, s.right);
  }
  Charge(Cost.fillSetup + fill.pixels * Cost.fillPixel);
}

void CopyRect(int x1, int y1, int x2, int y2, uint8_t* block, size_t blockBytes) {
  RequireGraphicsScreen();
  OrderBoxCorners(x1, y1, x2, y2);
  // Only pixels of the screen can be copied.
  if (x1 < 0 || y1 < 0 || x2 > ScreenWidth - 1 || y2 > ScreenHeight - 1) RaiseError(ErrorIllegalCall);
  int w = x2 - x1 + 1, h = y2 - y1 + 1;
  size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h);
  if (block == nullptr || blockBytes < 4 + bytes) RaiseError(ErrorIllegalCall);
  int bits = 8 * w;
  WriteLe16(block, static_cast<uint32_t>(bits));
  WriteLe16(block + 2, static_cast<uint32_t>(h));
  uint8_t* out = block + 4;
  for (int y = y1; y <= y2; ++y, out += w)
    std::memcpy(out, GraphicsScreen + x1 + ScreenWidth * y, static_cast<size_t>(w));
  Charge(static_cast<int64_t>(bytes) * Cost.copyByte);
}

void PasteRect(int x, int y, const uint8_t* block, PasteMode mode) {
  RequireGraphicsScreen();
  CheckInteger16(x);
  CheckInteger16(y);
  if (block == nullptr) RaiseError(ErrorIllegalCall);
  int modeCode = static_cast<int>(mode);
  if (modeCode < 0 || modeCode > 4) RaiseError(ErrorIllegalCall);
  int w = static_cast<int>(ReadLe16(block)) / 8;
  int h = static_cast<int>(ReadLe16(block + 2));
  if (w == 0 || h == 0 || x < 0 || y < 0 || x + w > ScreenWidth || y + h > ScreenHeight)
    RaiseError(ErrorIllegalCall);
  const uint8_t* in = block + 4;
  for (int row = 0; row < h; ++row, in += w) {
    uint8_t* out = GraphicsScreen + x + ScreenWidth * (y + row);
    switch (mode) {
      case PasteMode::Copy:
        std::memcpy(out, in, static_cast<size_t>(w));
        break;
      case PasteMode::CopyInverted:
        for (int i = 0; i < w; ++i) out[i] = static_cast<uint8_t>(~in[i]);
        break;
      case PasteMode::And:
        for (int i = 0; i < w; ++i) out[i] &= in[i];
        break;
      case PasteMode::Or:
        for (int i = 0; i < w; ++i) out[i] |= in[i];
        break;
      case PasteMode::Xor:
        for (int i = 0; i < w; ++i) out[i] ^= in[i];
        break;
    }
  }
  Charge(static_cast<int64_t>(w) * h * Cost.copyByte);
}
