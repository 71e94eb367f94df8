// The exploding letter: the pieces of RunLetterBurstScene.
#pragma once

#include <cstdint>
#include <vector>

struct ScreenPoint {
  long double x, y;
};

// The stroke of the letter "q" for t from 1 to 5.28, left of "uox" at text row 13, column 20.
ScreenPoint LetterPoint(float t);
// The parameters of the letter as drawn: t from 1 by 0.02, held in single
// precision, while t <= 5.28 (215 values, the last about 5.27999).
std::vector<float> LetterParameters();
void DrawLetter(int colour);

constexpr int FirstSpark = 40, LastSpark = 200;
extern int16_t SparkDX[LastSpark + 1];
extern int16_t SparkDY[LastSpark + 1];
extern float SparkTravel[LastSpark + 1];
extern float SparkSpeed[LastSpark + 1];
extern int16_t FadeLevel;
extern bool BurstTaken;
void ResetLetterBurst();

[[noreturn]] void RunLetterBurstScene();

// Starting values of sparks 40..200, three random numbers each (dx, dy, speed).
void InitSparks();
ScreenPoint SparkPosition(int n);
// One frame of the burst: every spark erased, moved on and drawn again.
void StepSparks();
// Sample8 from the screen, once, as soon as spark 40 has travelled 0.5.
void TakeBurstSample();
// The fade rule for one frame at the given song position; true when the fade has run out.
bool StepFade(int order, int row);
