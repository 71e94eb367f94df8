// The credits pages and the closing screen: the last scene and its pieces.
#pragma once

[[noreturn]] void RunCreditsScene();

struct CreditPage {
  int layer;              // sample grid layer of the thumbnail (1..9)
  const char* lines[3];   // text rows 15, 16, 17 from column 13
  int waitRow;            // the page stays until the song row equals this
};
extern const CreditPage CreditPages[9];

extern const char* const ClosingWord;      // "quox!"
extern const char* const ClosingSentence;

// The thumbnail of a layer: pixel (120 + gx, 30 + gy) from cell gy * 80 + gx.
void DrawThumbnail(int layer);
// Draws page 1..9 with its extras (palette, colours, warning texts).
void DrawCreditsPage(int page);
// Reads the song row until it equals `row`, polling a key after each other
// read; ESC stops the wait. Returns true when ESC stopped it.
bool WaitForPageRow(int row);
void ShowClosingScreen();
