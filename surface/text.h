// Text grids (on the graphics screen and on the text screen), the keyboard,
// the clock, the random generator, real-number conversions and maths, and
// the run-time error report. The text screen's cells, geometry and cursor and
// the key queue are the platform's (platform/screen.h, platform/keyboard.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/keyboard.h"
#include "platform/screen.h"

// Attribute on the text screen; on the graphics screen the palette index
// (kept equal to DrawColour).
extern int TextColour;
void ResetTextColour();

void SetTextMode();
void SetTextGeometry(int cols, int rows);
void ClearScreen();
void MoveCursor(int row, int col);
void SetTextColour(int colour);
void PrintText(std::string_view text, bool lineEnd);
int ReadCellCode(int row, int col);

// Keys by name: esc, enter, space, one printable character, f1 to f12, up,
// down, left, right (names in any case). KeyFromName gives PollKey's form;
// KeyName names a key of that form ("code-N-..." for one without a name).
bool KeyFromName(const std::string& name, std::string& key);
std::string KeyName(const std::string& key);
std::string PollKey();

float ReadClock();
float Random();
void SeedRandom(double t);
extern uint32_t RandomSeed;
// Back to the seed the generator starts with.
void ResetRandom();

int16_t RoundToInteger(long double value);
int32_t RoundToLong(long double value);
long double Floor(long double value);
// Long integer division truncating towards zero.
int32_t IntegerDivide(int32_t dividend, int32_t divisor);

long double Sine(long double x);
long double Cosine(long double x);
long double ArcTangent(long double x);
long double Power(long double base, long double exponent);
long double SquareRoot(long double x);

// Run-time error numbers the surface raises.
constexpr int ErrorIllegalCall = 5;   // illegal function call
constexpr int ErrorOverflow = 6;
constexpr int ErrorOutOfMemory = 7;
constexpr int ErrorDivisionByZero = 11;

// Ends the program with the run-time error report ("Error 05 occurred ..."):
// its status is the error number.
[[noreturn]] void RaiseError(int number);
std::string ErrorReport(int number);
