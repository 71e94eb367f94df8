// The strokes of the logo glyphs (q, V, 8) and of the title letters (Q, U, O, X).
#pragma once

#include <vector>

struct StrokeBox {
  int x1, y1, x2, y2;
};
struct StrokeArc {
  int cx, cy;
  long double radius, start, end;
};
struct StrokeLine {
  int x1, y1, x2, y2;
};

// A glyph or letter: its solid parts (filled boxes), then its outline
// strokes, arcs before lines.
struct GlyphStrokes {
  std::vector<StrokeBox> boxes;
  std::vector<StrokeArc> arcs;
  std::vector<StrokeLine> lines;
};

// The parts of a rounded band: four straight sides and four corners.
enum BandPart {
  TopSide = 1, BottomSide = 2, LeftSide = 4, RightSide = 8,
  TopLeft = 16, TopRight = 32, BottomLeft = 64, BottomRight = 128,
  WholeBand = 255
};

// Adds a band `thickness` pixels wide (horizontally) running inside the
// rounded rectangle x1..x2, y1..y2 whose corners are quarter arcs of radius
// `radius` (vertical radius radius * 213 / 256, as the arcs draw): a corner
// is a set of concentric quarter arcs, a straight side a set of lines. A side
// runs to the end of the rectangle where its corner is left out.
void AddRoundedBand(GlyphStrokes& glyph, int x1, int y1, int x2, int y2, int radius, int thickness,
                    int parts = WholeBand);
// Adds a bar of `thickness` parallel lines from (x1, y1) to (x2, y2), the
// copies shifted to the right.
void AddBar(GlyphStrokes& glyph, int x1, int y1, int x2, int y2, int thickness);

extern const GlyphStrokes Glyph1, Glyph2, Glyph3;
// Title letters 1 to 4 (Q, U, O, X), all outline strokes.
extern const GlyphStrokes TitleLetter[4];

// Draws the boxes in `solid`, then the arcs and lines in `outline`.
void DrawStrokes(const GlyphStrokes& glyph, int solid, int outline);

// The logo glyphs with their captions over the starfield, one on each row cue.
void DrawGlyph1();
void DrawGlyph2();
void DrawGlyph3();
// The whole logo and its captions in black on the white title screen.
void DrawLogoInverted();
