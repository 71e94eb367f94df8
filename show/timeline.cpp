// The chain of scenes. Each scene, when done, starts the next one itself and
// never returns; the song position paces them all:
//   start-up            until song 1 plays
//   starfield           until song 1 is on row 40 (PollRowCues, before every star)
//   title               until song 2 is on order 2 (it switches songs on row 60 of song 1)
//   scroller            until order 7 row >= 16, or ESC
//   tunnel              until order 9, or ESC
//   word flashes        until order 10 row 32, or ESC
//   bobs                until order 11 row >= 32, or ESC
//   lens                until order 12 row >= 40, or ESC
//   exploding letter    until its fade has run out, or ESC; then row 48
//   credits             each page until row 30, 16, 0, 48, 30, 16, 0, 48, 30, or ESC;
//                       then FreeDriver, the closing text screen, exit code 0.
//
// ESC never ends the show once start-up is over; it only moves it on:
//   at the sound-device prompt it ends the program (ChooseSoundDevice);
//   in the starfield it cuts the current pass over the stars short;
//   the title scene reads no keys, so a key pressed there waits in the queue;
//   in the later scenes it ends the loop or wait that reads it, and the scene
//   goes on as when that loop's music position has come.
// Other keys are taken and dropped wherever the keyboard is polled.
#include "show/timeline.h"

#include "scenes/bobs.h"
#include "scenes/glyphs.h"
#include "scenes/lens.h"
#include "scenes/letter_burst.h"
#include "scenes/sample_grid.h"
#include "scenes/scroller.h"
#include "scenes/starfield.h"
#include "scenes/title.h"
#include "scenes/tunnel.h"
#include "scenes/word_flash.h"
#include "show/startup.h"
#include "sound/engine.h"

void RunShow() {
  RunStartup();
  InitStars();
  RunStarfield();
}

void PollRowCues() {
  // Four checks, each with a query of its own: the song may move on between them.
  if (SongRow() == 10) DrawGlyph1();
  if (SongRow() == 20) DrawGlyph2();
  if (SongRow() == 30) DrawGlyph3();
  if (SongRow() == 40) RunTitleScene();
}

void ResetShow() {
  ResetStartup();
  ResetStarfield();
  ResetSampleGrid();
  ResetScroller();
  ResetTunnel();
  ResetWordFlash();
  ResetBobs();
  ResetLens();
  ResetLetterBurst();
}
