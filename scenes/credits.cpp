// Credits: nine pages, each with a thumbnail of one sample layer and three
// credit lines, each held until its song row; then the music is shut down and
// the closing text screen is printed.
#include "scenes/credits.h"

#include "platform/machine.h"
#include "platform/trace.h"
#include "scenes/bobs.h"
#include "scenes/sample_grid.h"
#include "sound/engine.h"
#include "surface/graphics.h"
#include "surface/text.h"

const CreditPage CreditPages[9] = {
    {1, {"cODE: pondlark", "gfX: pondlark", "vOICE: evk"}, 30},
    {2, {"cODE: pondlark", "dESIGN: pondlark", "mUSICS: marlown"}, 16},
    {3, {"cODE: tovani", "sCROLLtEXT: tovani", "mUSICS: mlw again"}, 0},
    {4, {"cODE: quembyv", "tEXTURE: quembyv", "mUSICS: still mlw"}, 48},
    {5, {"cODE: marlown", "lYRICS: marlown", "mUSICS: guess who"}, 30},
    {6, {"cODE: tovani", "pALETTE: tovani", "mUSICS: surprise, mlw"}, 16},
    {7, {"cODE: quembyv", "gREETS: quembyv", "mUSICS: you know"}, 0},
    {8, {"cODE: marlown", "sPECIAL fX: marlown", "mUSICS: same guy"}, 48},
    {9, {"cODE: marlown", "fC rIPOFF: marlown", "mUSICS: finally over"}, 30},
};

const char* const ClosingWord = "quox!";
const char* const ClosingSentence =
    "This intro was brought to you by the letters Q and V, and the number 8.";

void DrawThumbnail(int layer) {
  // Layers count from 1 but Sample from 0: layer 8 reads Sample[7], the one TakeBurstSample
  // writes.
  for (int gx = 0; gx <= 79; ++gx)
    for (int gy = 0; gy <= 49; ++gy) PlotPoint(120 + gx, 30 + gy, SampleGrid[gy * 80 + gx].Sample[layer - 1]);
}

// Palette and text colour carry over from page to page, so the pages must be drawn in order:
// colour 14 set on page 1 serves until page 5 leaves 7 behind, and page 6 sets it again.
void DrawCreditsPage(int page) {
  const CreditPage& credits = CreditPages[page - 1];
  ClearScreen();
  if (page == 6) {
    for (int c = 1; c <= 255; ++c) {
      // The credit lines of this page are printed in colour 14; the ramp would turn it almost
      // black.
      if (c == 14) continue;
      int rgb[3];
      BobsRampEntry(c, rgb);
      SetPaletteEntry(c, rgb[0], rgb[1], rgb[2]);
    }
  }
  if (page == 7) ResetPalette();
  DrawThumbnail(credits.layer);
  if (page == 1 || page == 6) SetTextColour(14);
  for (int i = 0; i < 3; ++i) {
    MoveCursor(15 + i, 13);
    PrintText(credits.lines[i], true);
  }
  if (page == 5) {
    MoveCursor(20, 16);
    SetTextColour(12);
    PrintText("wARnINg", true);
    MoveCursor(21, 1);
    SetTextColour(7);
    PrintText("this part may cause ePiLeCTiC SeiZuReS!", false);
  }
}

// The test is for equality because the rows wrap round between pages: page 3 waits for row 0 after
// page 2 ended on 16, and a "not below" test would pass at once. If the row already matches, no
// key is polled.
bool WaitForPageRow(int row) {
  while (SongRow() != row) {
    if (PollKey() == "\x1b") return true;
  }
  return false;
}

// The word goes out first, at the bottom right: five characters from column 74 end at 78, short of
// the 80-column edge. The sentence then starts from the top left.
void ShowClosingScreen() {
  SetTextMode();
  SetTextGeometry(80, -1);
  MoveCursor(25, 74);
  SetTextColour(20);
  PrintText(ClosingWord, true);
  MoveCursor(1, 1);
  SetTextColour(7);
  PrintText(ClosingSentence, true);
}

// The result of the wait is ignored, so ESC skips just the current page. PlayShow calls FreeDriver
// once more on its way out, so that call has to bear repeating.
void RunCreditsScene() {
  TraceScene("RunCreditsScene");
  for (int page = 1; page <= 9; ++page) {
    TracePage(page);
    CountPass();
    DrawCreditsPage(page);
    TraceMark("page-drawn");
    WaitForPageRow(CreditPages[page - 1].waitRow);
    // Taken after the wait, while page 1 is still on screen; drawing page 2 clears it.
    if (page == 1) SnapshotScreen(9);
  }
  FreeDriver();
  ShowClosingScreen();
  EndProgram(0);
}
