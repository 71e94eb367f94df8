// Greetings scroller: the scroll text, its window and the random bursts.
#pragma once

#include <cstdint>
#include <string>

// The greetings line, 130 characters.
extern const char* const GreetingsText;
extern std::string ScrollText;
// 1-based position of the first character shown; 0 before the first advance.
extern int16_t ScrollPos;
// Song row read at the last advance (0 at program start).
extern int16_t LastScrollRow;
void ResetScroller();

[[noreturn]] void RunScrollerScene();

// True when the text moves on: the song is 4 rows past the last advance
// (rowA, the first of two queries) or has gone back to a lower row (rowB).
bool ScrollDue(int16_t rowA, int16_t rowB);
// The part of ScrollText shown from 1-based position pos: at most 40
// characters, empty when pos is past the end.
std::string ScrollWindowText(int pos);
// Moves the text on by one character: the window printed from the next position.
void AdvanceScroller();
// One burst: "quox!" at a random cell in a random colour, two circles around
// the centre; six Random draws.
void DrawBurst();
