// Text grids (on the graphics screen and on the text screen), the keyboard,
// the clock, the random generator, real-number conversions and maths, and
// the run-time error report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct TextCell {
  uint8_t code;
  uint8_t attribute;  // bits 0-3 foreground, 4-6 background, 7 blink
};

// The text screen: TextCols x TextRows cells, row by row (row and column from 1
// in the interface, cell index (row - 1) * TextCols + (col - 1)).
extern TextCell TextScreen[80 * 50];
extern int TextCols, TextRows;
// Cursor; CursorCol may be TextCols + 1 (wrap pending). On the graphics
// screen the grid is 40 x 25.
extern int CursorRow, CursorCol;
// Attribute on the text screen; on the graphics screen the palette index
// (kept equal to DrawColour).
extern int TextColour;
// True until the first SetGraphicsMode: the text screen is the one the
// program was started from.
extern bool StartingTextScreen;

// 8 x 8 glyphs of code page 437: row bytes, bit 7 = leftmost pixel.
extern const uint8_t Font8x8[256][8];

void SetTextMode();
void SetTextGeometry(int cols, int rows);
void ClearScreen();
void MoveCursor(int row, int col);
void SetTextColour(int colour);
void PrintText(std::string_view text, bool lineEnd);
int ReadCellCode(int row, int col);

// The key queue: one character, or "\0" plus the scan code.
void PushKey(const std::string& key);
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

// Ends the program with the run-time error report ("Error 05 occurred ...").
[[noreturn]] void RaiseError(int number);
std::string ErrorReport(int number);
