// Word flashes: eight words flashed black on white in time with the song.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern const char* const WordItems;  // "werd, woop, ..."
extern std::vector<std::string> WordList;
extern uint8_t WordImage[2004];
extern bool FlashTaken;
extern float LastFlashRow;
void ResetWordFlash();

[[noreturn]] void RunWordFlashScene();

// Splits a comma-separated list; the blank after each comma is dropped.
std::vector<std::string> SplitWordList(std::string_view items);
// Busy-waits on the clock until 0.05 s have passed or it falls back past midnight.
void WaitFlash();
// True when the beat wait ends: rowA exactly 4 past LastFlashRow, or rowB below it.
bool FlashBeatDue(int16_t rowA, int16_t rowB);
