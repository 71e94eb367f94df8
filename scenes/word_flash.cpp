// Word flashes: each word flashes black on white for 0.05 s, then the screen
// stays black until the song has moved on by four rows.
#include "scenes/word_flash.h"

#include <algorithm>
#include <iterator>

#include "platform/trace.h"
#include "scenes/bobs.h"
#include "scenes/sample_grid.h"
#include "sound/engine.h"
#include "surface/graphics.h"
#include "surface/text.h"

const char* const WordItems = "werd, woop, quox, qv8!, meb, system, quox, phat";
std::vector<std::string> WordList;
uint8_t WordImage[2004];
bool FlashTaken = false;
float LastFlashRow = 0;

void ResetWordFlash() {
  WordList.clear();
  std::fill(std::begin(WordImage), std::end(WordImage), uint8_t(0));
  FlashTaken = false;
  LastFlashRow = 0;
}

namespace {
constexpr float FlashSeconds = 0.05f;
constexpr int RowsPerWord = 4;
}  // namespace

// The list starts with one empty word, so back() is valid from the first character and even empty
// input yields one entry, which keeps the modulo in RunWordFlashScene off zero. Only a single
// blank after a comma is dropped.
std::vector<std::string> SplitWordList(std::string_view items) {
  std::vector<std::string> words(1);
  for (size_t k = 0; k < items.size(); ++k) {
    if (items[k] == ',') {
      words.emplace_back();
      if (k + 1 < items.size() && items[k + 1] == ' ') ++k;
    } else {
      words.back() += items[k];
    }
  }
  return words;
}

// At midnight the clock drops below t0, which ends the wait at once instead of a day later.
void WaitFlash() {
  float t0 = ReadClock();
  for (;;) {
    float t = ReadClock();
    if (t >= t0 + static_cast<long double>(FlashSeconds) || t < t0) break;
  }
}

// After a beat on row 62 no row 66 follows in a 64-row pattern, so the wait ends when the next
// pattern brings a row below 62.
bool FlashBeatDue(int16_t rowA, int16_t rowB) {
  long double last = LastFlashRow;
  return rowA == last + RowsPerWord || rowB < last;
}

void RunWordFlashScene() {
  TraceScene("RunWordFlashScene");
  SetGraphicsMode();
  SetTextColour(15);
  WordList = SplitWordList(WordItems);
  FlashTaken = false;
  LastFlashRow = 0;
  for (size_t w = 0;; w = (w + 1) % WordList.size()) {
    CountPass();
    MoveCursor(1, 1);
    PrintText(WordList[w], true);
    // The word was printed in colour 15 on a black screen, so the saved area holds 15 in the
    // letters and 0 around them.
    CopyRect(0, 0, 50, 10, WordImage, sizeof WordImage);
    FillBox(0, 0, 319, 199, 15);
    // XOR over the white fill inverts the word: 15 ^ 15 = 0 makes the letters black, 0 ^ 15 = 15
    // keeps their surroundings white.
    PasteRect(140, 90, WordImage, PasteMode::Xor);
    if (!FlashTaken) {
      SnapshotScreen(5);
      FlashTaken = true;
    }
    WaitFlash();
    // Besides ending the flash, this clears the corner where the next word is printed and copied.
    FillBox(0, 0, 319, 199, 0);
    for (;;) {
      int16_t rowA = SongRow();
      int16_t rowB = SongRow();
      if (FlashBeatDue(rowA, rowB)) break;
    }
    LastFlashRow = SongRow();
    int16_t order = SongOrder(255);
    int16_t row = SongRow();
    if (PollKey() == "\x1b") break;
    if (order == 10 && row == 32) break;
  }
  RunBobsScene();
}
