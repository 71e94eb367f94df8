// The random generator, conversions of reals to integers, the real functions
// and the run-time error report.
#include "surface/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/machine.h"
#include "surface/text.h"

namespace {

constexpr uint32_t StartSeed = 327680;

}  // namespace

uint32_t RandomSeed = StartSeed;

void ResetRandom() { RandomSeed = StartSeed; }

float Random() {
  Charge(Cost.random);
  // The product wraps at 2^32, which leaves its low 24 bits correct, and the mask keeps just
  // those. From StartSeed the first step gives 11837123, so Random returns about 0.70555.
  RandomSeed = (RandomSeed * 16598013u + 12820163u) & 0xFFFFFFu;
  // A 24-bit seed is exact in single precision, so the result runs from 0 to 16777215 / 16777216
  // and never reaches 1.
  return static_cast<float>(RandomSeed) / 16777216.0f;
}

void SeedRandom(double t) {
  Charge(Cost.seedRandom);
  uint64_t bits;
  std::memcpy(&bits, &t, sizeof bits);
  const uint32_t w3 = static_cast<uint32_t>(bits >> 48) & 0xFFFFu;
  const uint32_t w2 = static_cast<uint32_t>(bits >> 32) & 0xFFFFu;
  // The top two 16-bit words of the double replace the seed's upper 16 bits, while its low byte
  // survives. The same t therefore repeats a sequence only if that byte was the same before. For t
  // = 1.0 the words are 0x3FF0 and 0, and after ResetRandom the seed becomes 0x3FF000.
  RandomSeed = (RandomSeed & 0xFFu) | ((w3 ^ w2) << 8);
}

// Binary128: the value is significand * 2^-shift, the significand the 112
// fraction bits and the implicit one (none in denormals, whose exponent
// counts as 1).
bool NearestWholeOfBinary128(uint64_t high, uint64_t low, int64_t& whole) {
  const int exponent = static_cast<int>(high >> 48) & 0x7FFF;
  if (exponent == 0x7FFF) return false;  // infinities and NaNs
  // For 1.0 the exponent field is 16383 and the shift 112, which brings the implicit bit down to
  // the units place.
  const int shift = 16383 + 112 - std::max(exponent, 1);
  if (shift <= 50) return false;  // 2^62 and up
  // The significand is below 2^113, so a shift of 114 or more leaves less than a half. Zero and
  // the denormals end here too. The shifts that remain, 51 to 113, all fit the 128-bit arithmetic
  // below.
  if (shift > 113) {              // below 1/2
    whole = 0;
    return true;
  }
  const unsigned __int128 one = 1;
  unsigned __int128 significand = static_cast<unsigned __int128>(high & 0xFFFFFFFFFFFFu) << 64 | low;
  if (exponent != 0) significand |= one << 112;
  const unsigned __int128 rest = significand & ((one << shift) - 1), half = one << (shift - 1);
  int64_t magnitude = static_cast<int64_t>(significand >> shift);  // below 2^62
  // Halves go to the even neighbour: 2.5 stays at 2 and 3.5 becomes 4.
  if (rest > half || (rest == half && (magnitude & 1) != 0)) ++magnitude;
  // Rounding up can reach 2^62 from just below it, so the limit is tested again.
  if (magnitude >= (int64_t(1) << 62)) return false;
  whole = high >> 63 ? -magnitude : magnitude;
  return true;
}

int16_t RoundToInteger(long double value) {
  Charge(Cost.convert);
  int64_t whole;
  // The range is tested after rounding: 32767.4 passes as 32767, while 32767.5 rounds to 32768 and
  // overflows.
  if (!NearestWhole(value, whole) || whole < -32768 || whole > 32767) RaiseError(ErrorOverflow);
  return static_cast<int16_t>(whole);
}

int32_t RoundToLong(long double value) {
  Charge(Cost.convert);
  int64_t whole;
  if (!NearestWhole(value, whole) || whole < INT32_MIN || whole > INT32_MAX) RaiseError(ErrorOverflow);
  return static_cast<int32_t>(whole);
}

long double Floor(long double value) {
  Charge(Cost.convert);
  // Rounds towards minus infinity, so -1.5 gives -2, where IntegerDivide cuts towards zero and
  // makes -3 / 2 into -1.
  return std::floor(value);
}

int32_t IntegerDivide(int32_t dividend, int32_t divisor) {
  if (divisor == 0) RaiseError(ErrorDivisionByZero);
  // The quotient would be 2147483648, one more than an int32_t holds.
  if (dividend == INT32_MIN && divisor == -1) RaiseError(ErrorOverflow);
  return dividend / divisor;
}

long double Sine(long double x) {
  Charge(Cost.trig);
  return std::sin(x);
}

long double Cosine(long double x) {
  Charge(Cost.trig);
  return std::cos(x);
}

long double ArcTangent(long double x) {
  Charge(Cost.trig);
  return std::atan(x);
}

long double Power(long double base, long double exponent) {
  Charge(Cost.power);
  // A whole base up to 2^26 squared: the square is exact in double precision
  // and above, so the library's pow gives it too (glibc's extended powl
  // multiplies for whole exponents; binary128's powl is double pow, within
  // 0.52 ulp).
  if (exponent == 2) {
    int64_t whole;
    // The comparison with base admits whole numbers only, since NearestWhole would also turn 2.9
    // into 3.
    if (NearestWhole(base, whole) && whole >= -(1 << 26) && whole <= (1 << 26) &&
        static_cast<long double>(whole) == base)
      return static_cast<long double>(whole * whole);
  }
  // A negative base has a real power here only for a whole exponent: -2 to the 3 is -8, but -2 to
  // the 0.5 is an illegal call.
  if (base < 0 && std::trunc(exponent) != exponent) RaiseError(ErrorIllegalCall);
  return std::pow(base, exponent);
}

long double SquareRoot(long double x) {
  Charge(Cost.squareRoot);
  // NaN is not below 0, so it passes this test and comes back as NaN.
  if (x < 0) RaiseError(ErrorIllegalCall);
  return std::sqrt(x);
}

namespace {

struct ErrorText {
  int number;
  const char* text;
};

constexpr ErrorText ErrorTexts[] = {
    {1, "NEXT without FOR"},
    {2, "Syntax error"},
    {3, "RETURN without GOSUB"},
    {4, "Out of DATA"},
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {8, "Label not defined"},
    {9, "Subscript out of range"},
    {10, "Duplicate definition"},
    {11, "Division by zero"},
    {12, "Illegal in direct mode"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {16, "String formula too complex"},
    {19, "No RESUME"},
    {20, "RESUME without error"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {39, "CASE ELSE expected"},
    {40, "Variable required"},
    {50, "FIELD overflow"},
    {51, "Internal error"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {56, "FIELD statement active"},
    {57, "Device I/O error"},
    {58, "File already exists"},
    {59, "Bad record length"},
    {61, "Disk full"},
    {62, "Input past end of file"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {69, "Communication-buffer overflow"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {73, "Advanced feature unavailable"},
    {74, "Rename across disks"},
    {75, "Path/File access error"},
    {76, "Path not found"},
};

}  // namespace

std::string ErrorReport(int number) {
  for (const ErrorText& entry : ErrorTexts) {
    // The table's numbers have gaps, so it is searched by number rather than indexed. One that is
    // absent, such as 15, gets the general text without its number.
    if (entry.number != number) continue;
    char head[32];
    // Two digits at least: 5 gives "Error 05 occurred: Illegal function call".
    std::snprintf(head, sizeof head, "Error %02d occurred: ", number);
    return head + std::string(entry.text);
  }
  return "Unprintable error";
}

// The report goes out before EndProgram receives the error number. Callers rely on not getting
// control back: IntegerDivide, for one, divides straight after its checks.
void RaiseError(int number) {
  std::fprintf(stderr, "%s\n", ErrorReport(number).c_str());
  std::fflush(stderr);
  EndProgram(number);
}
