// Starfield: the first scene, with its table of stars and pass counter.
#pragma once

constexpr int StarCount = 500;

struct Star {
  float X;       // offset from the screen centre before scaling, -160..159
  float Y;       // -100..99, positive downwards
  float Colour;  // 7, 8 or 15
  float Depth;   // scale of the offsets; grows by 0.2 per pass
};

// Stars 1 to 500 at StarTable[1] .. StarTable[500]; entry 0 is not used.
extern Star StarTable[StarCount + 1];
// Passes over the stars so far.
extern float PassCount;
// Back to program start: no stars, no passes.
void ResetStarfield();

// The graphics screen with the 500 stars at their first places.
void InitStars();
// Pass after pass over the stars; the row cues before every star leave for
// the title scene.
[[noreturn]] void RunStarfield();
// Star i moved on by one pass (erased, respawned when off the screen, drawn).
void StepStar(int i);
// Star i at a new random place, depth 0.
void RespawnStar(int i);
