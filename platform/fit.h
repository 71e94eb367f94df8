// Fitting the picture into a target (a window, the page's area, a video
// frame): the largest 4:3 area of it, and the whole-number first step of
// scaling into that area.
#pragma once

// A rectangle of the target, in its pixels.
struct FitArea {
  int x, y, width, height;
};

// How the sides of a fit are rounded: to the nearest pixel, or down to even
// numbers, offsets too (a video's edges then fall on whole chroma samples).
enum class FitSides { Nearest, Even };

// The largest 4:3 area of a width x height target, centred: as wide as the
// target allows at the target's height, then as tall as that width allows.
FitArea FourThreeArea(int width, int height, FitSides sides = FitSides::Nearest);

// Whole-number factor of the first scaling step of `picture` pixels towards
// `target` pixels: the smallest one that reaches the target, so that a
// smooth step after it only shrinks, by less than half, and blends no more
// than one pixel at each edge. At most limit / picture when limit > 0 (the
// largest texture), and at least 1.
int WholeScale(int picture, int target, int limit = 0);
