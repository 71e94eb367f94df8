// Starfield: the table of stars and the pass counter of RunStarfield.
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
