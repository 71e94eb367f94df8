// The title scene: the logo in black on white, the switch to the second song,
// the title word QUOX written on the beat, the traced frame, and the fade.
#include "scenes/title.h"

#include "platform/trace.h"
#include "scenes/glyphs.h"
#include "scenes/sample_grid.h"
#include "scenes/scroller.h"
#include "show/startup.h"
#include "sound/engine.h"
#include "sound/resources.h"
#include "surface/graphics.h"
#include "surface/text.h"

namespace {

constexpr int Ink = 0;
constexpr int Paper = 15;

// Title letter 1, Q, in x 80-117, y 83-117: a ring and a tail.
GlyphStrokes MakeQ() {
  GlyphStrokes g;
  AddRoundedBand(g, 80, 83, 116, 113, 18, 5);
  AddBar(g, 103, 106, 114, 117, 4);
  return g;
}

// Title letter 2, U, in x 123-153, y 85-115.
GlyphStrokes MakeU() {
  GlyphStrokes g;
  AddRoundedBand(g, 123, 85, 153, 115, 15, 5, WholeBand & ~(TopSide | TopLeft | TopRight));
  return g;
}

// Title letter 3, O, in x 155-192, y 83-117.
GlyphStrokes MakeO() {
  GlyphStrokes g;
  AddRoundedBand(g, 155, 83, 192, 117, 18, 5);
  return g;
}

// Title letter 4, X, in x 200-220, y 83-116: two crossed bars.
GlyphStrokes MakeX() {
  GlyphStrokes g;
  AddBar(g, 200, 83, 215, 116, 6);
  AddBar(g, 215, 83, 200, 116, 6);
  return g;
}

// The frame around the title word.
constexpr int FrameLeft = 68, FrameTop = 75;
constexpr int FrameHeight = 50, FrameWidth = 170;

void DrawTitleLetter(int n) { DrawStrokes(TitleLetter[n - 1], Ink, Ink); }

void WaitForRow(int row) {
  while (SongRow() != row) {
  }
}

void WaitForOrder(int order) {
  while (SongOrder(255) != order) {
  }
}

void SwitchToSecondSong() {
  HaltSong();
  CloseMixer();
  DiscardSong();
  const int handle = ShowFile.handle;
  LoadSong(handle, ResourceBase + Module2Offset, UseExpandedMemory, ModuleHeader);
  // Without the second song the show would wait on it for ever.
  if (UseExpandedMemory != SongLoaded) EndWithFault(SongLoadFault(2, UseExpandedMemory));
  ChannelCount = CountChannels();
  OpenMixer(ChannelCount, 0);
  PlaySong();
}

void TraceFrame() {
  const int32_t delay = IntegerDivide(CalibrationCount, 2);
  int x = FrameLeft, y = FrameTop;
  for (int n = 0; n < FrameHeight; ++n) {  // left edge, downwards
    PlotPoint(x, y, Ink);
    CountDelay(delay);
    PlotPoint(x, y + 1, Ink);
    y = y + 1;
  }
  for (int n = 0; n < FrameWidth; ++n) {  // bottom edge, to the right
    PlotPoint(x + 1, y, Ink);
    CountDelay(delay);
    x = x + 1;
  }
  for (int n = 0; n < FrameHeight; ++n) {  // right edge, upwards
    PlotPoint(x, y - 1, Ink);
    CountDelay(delay);
    y = y - 1;
  }
  for (int n = 0; n < FrameWidth; ++n) {  // top edge, to the left
    PlotPoint(x - 1, y, Ink);
    CountDelay(delay);
    x = x - 1;
  }
}

}  // namespace

const GlyphStrokes TitleLetter[4] = {MakeQ(), MakeU(), MakeO(), MakeX()};

void RunTitleScene() {
  TraceScene("RunTitleScene");
  SnapshotScreen(1);
  ClearScreen();
  FloodFill(0, 0, Paper, Paper);
  DrawLogoInverted();
  WaitForRow(60);

  SwitchToSecondSong();

  ClearScreen();
  FloodFill(0, 0, Paper, -1);
  DrawTitleLetter(1);
  WaitForRow(16);
  DrawTitleLetter(2);
  WaitForRow(32);
  DrawTitleLetter(3);
  WaitForRow(48);
  DrawTitleLetter(4);
  WaitForOrder(1);

  TraceMark("frame-trace");
  TraceFrame();
  TraceMark("frame-trace-end");

  while (SongRow() < 52) {
  }
  SnapshotScreen(2);

  TraceMark("fade");
  for (int c = 63; c >= 1; --c) {
    SetPaletteEntry(15, c, c, c);
    CountDelay(CalibrationCount);
  }
  TraceMark("fade-end");

  WaitForOrder(2);
  RunScrollerScene();
}
