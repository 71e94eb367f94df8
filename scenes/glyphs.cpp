// The logo glyphs q, V and 8 of the group mark, with their captions: drawn
// over the starfield in white and grey, and again in black on the white title
// screen.
#include "scenes/glyphs.h"

#include "surface/graphics.h"
#include "surface/text.h"

namespace {

constexpr long double Pi = 3.14159265358979323846L;

// Colour schemes: solid parts, outline strokes.
constexpr int NormalSolid = 15, NormalOutline = 7;
constexpr int InvertedSolid = 0, InvertedOutline = 0;

constexpr int CaptionRow = 18;

// Glyph 1, q, in x 103-135, y 75-125: a grey bowl and a white stem.
GlyphStrokes MakeGlyph1() {
  GlyphStrokes g;
  g.boxes.push_back({128, 80, 134, 125});
  AddRoundedBand(g, 103, 80, 127, 106, 12, 5);
  return g;
}

// Glyph 2, V, in x 140-160, y 91-125: one closed outline around its body,
// which the fill from (145, 108) paints.
GlyphStrokes MakeGlyph2() {
  GlyphStrokes g;
  g.lines = {{140, 91, 147, 91}, {147, 91, 150, 106}, {150, 106, 153, 91}, {153, 91, 160, 91},
             {160, 91, 152, 125}, {152, 125, 148, 125}, {148, 125, 140, 91}};
  return g;
}

// Glyph 3, 8, in x 165-205, y 78-125: a grey loop on a wider one, a white
// bar where they meet; the right side of the lower loop runs through (205, 108).
GlyphStrokes MakeGlyph3() {
  GlyphStrokes g;
  g.boxes.push_back({178, 97, 192, 101});
  AddRoundedBand(g, 170, 78, 200, 100, 11, 4, WholeBand & ~BottomSide);
  AddRoundedBand(g, 165, 97, 205, 125, 13, 5, WholeBand & ~TopSide);
  return g;
}

constexpr int Glyph2SeedX = 145, Glyph2SeedY = 108;
constexpr int Glyph3SeedX = 205, Glyph3SeedY = 108;

void PrintCaption(int column, const char* caption) {
  MoveCursor(CaptionRow, column);
  PrintText(caption, true);
}

}  // namespace

const GlyphStrokes Glyph1 = MakeGlyph1();
const GlyphStrokes Glyph2 = MakeGlyph2();
const GlyphStrokes Glyph3 = MakeGlyph3();

void AddRoundedBand(GlyphStrokes& glyph, int x1, int y1, int x2, int y2, int radius, int thickness,
                    int parts) {
  const int v = AspectScale(radius);
  const int inner = radius - thickness + 1;
  const int rows = v - AspectScale(inner) + 1;  // of the top and bottom sides
  // Corner centres.
  const int left = x1 + radius, right = x2 - radius;
  const int top = y1 + v, bottom = y2 - v;
  // Concentric quarter arcs; a second set, shifted by a pixel away from the
  // middle, closes the gaps between neighbouring radii.
  auto corner = [&](int part, int cx, int cy, int shift, long double start, long double end) {
    if (!(parts & part)) return;
    for (int r = radius; r >= inner; --r) {
      glyph.arcs.push_back({cx, cy, static_cast<long double>(r), start, end});
      if (r < radius) glyph.arcs.push_back({cx + shift, cy, static_cast<long double>(r), start, end});
    }
  };
  corner(TopRight, right, top, 1, 0, Pi / 2);
  corner(TopLeft, left, top, -1, Pi / 2, Pi);
  corner(BottomLeft, left, bottom, -1, Pi, 3 * Pi / 2);
  corner(BottomRight, right, bottom, 1, 3 * Pi / 2, 2 * Pi);
  auto from = [&](int part, int centre, int end) { return parts & part ? centre : end; };
  for (int k = 0; k < rows; ++k) {
    if (parts & TopSide)
      glyph.lines.push_back({from(TopLeft, left, x1), y1 + k, from(TopRight, right, x2), y1 + k});
    if (parts & BottomSide)
      glyph.lines.push_back({from(BottomLeft, left, x1), y2 - k, from(BottomRight, right, x2), y2 - k});
  }
  for (int k = 0; k < thickness; ++k) {
    if (parts & LeftSide)
      glyph.lines.push_back({x1 + k, from(TopLeft, top, y1), x1 + k, from(BottomLeft, bottom, y2)});
    if (parts & RightSide)
      glyph.lines.push_back({x2 - k, from(TopRight, top, y1), x2 - k, from(BottomRight, bottom, y2)});
  }
}

void AddBar(GlyphStrokes& glyph, int x1, int y1, int x2, int y2, int thickness) {
  for (int k = 0; k < thickness; ++k) glyph.lines.push_back({x1 + k, y1, x2 + k, y2});
}

void DrawStrokes(const GlyphStrokes& glyph, int solid, int outline) {
  for (const StrokeBox& b : glyph.boxes) FillBox(b.x1, b.y1, b.x2, b.y2, solid);
  for (const StrokeArc& a : glyph.arcs) DrawArc(a.cx, a.cy, a.radius, outline, a.start, a.end);
  for (const StrokeLine& l : glyph.lines) DrawLine(l.x1, l.y1, l.x2, l.y2, outline);
}

void DrawGlyph1() {
  PrintCaption(11, "quemby");
  DrawStrokes(Glyph1, NormalSolid, NormalOutline);
}

void DrawGlyph2() {
  PrintCaption(18, "velloran");
  DrawStrokes(Glyph2, NormalSolid, NormalOutline);
  FloodFill(Glyph2SeedX, Glyph2SeedY, NormalSolid, NormalOutline);
}

void DrawGlyph3() {
  PrintCaption(27, "ocht");
  DrawStrokes(Glyph3, NormalSolid, NormalOutline);
  // The seed lies on the glyph's own outline, so this paints nothing.
  FloodFill(Glyph3SeedX, Glyph3SeedY, NormalSolid, NormalOutline);
}

void DrawLogoInverted() {
  DrawStrokes(Glyph1, InvertedSolid, InvertedOutline);
  DrawStrokes(Glyph2, InvertedSolid, InvertedOutline);
  FloodFill(Glyph2SeedX, Glyph2SeedY, InvertedSolid, InvertedOutline);
  DrawStrokes(Glyph3, InvertedSolid, InvertedOutline);
  FloodFill(Glyph3SeedX, Glyph3SeedY, 15, InvertedOutline);
  MoveCursor(CaptionRow, 11);
  SetTextColour(0);
  PrintText("quemby velloran ocht", true);
}
