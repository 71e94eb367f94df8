// The random generator, the conversions of reals to integers, the real
// functions and the run-time error report.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "surface/numbers.h"
#include "surface/text.h"
#include "tests/support/support.h"

namespace {

TEST(Random, SequenceFromTheStartSeed) {
  // Each call replaces RandomSeed and returns the new seed over 2^24: 11837123 / 16777216 is about
  // 0.7055475. The sequence thus depends on the stored seed alone, and setting the seed back
  // repeats it.
  RandomSeed = 327680;
  const uint32_t seeds[] = {11837123, 8949370, 9722709, 4858052};
  for (uint32_t seed : seeds) {
    const float r = Random();
    EXPECT_EQ(RandomSeed, seed);
    EXPECT_EQ(r, static_cast<float>(seed) / 16777216.0f);  // exact in single precision
  }
  RandomSeed = 327680;
  EXPECT_FLOAT_EQ(Random(), 0.705547512f);
}

TEST(Random, StaysBelowOne) {
  // Starts from the largest 24-bit seed. The seed must stay under 2^24, because a seed of 2^24
  // would give exactly 1.
  RandomSeed = 0xFFFFFF;
  for (int i = 0; i < 1000; ++i) {
    const float r = Random();
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
    ASSERT_LT(RandomSeed, 1u << 24);
  }
}

// The two highest 16-bit words of the double are combined by exclusive or into bits 8 to 23 of the
// seed, and bits 0 to 7 stay as they were. For 1.0 the words are 0x3FF0 and 0, so 0xFFFFFF becomes
// 0x3FF0FF. The sign bit counts as well: -1.5 gives 0xBFF8.
TEST(SeedRandom, TakesTheTopWordsOfTheDoubleAndKeepsTheLowByte) {
  const struct {
    double t;
    uint32_t before, after;
  } cases[] = {
      {43200.0, 327680, 0x58E500},            // 0x40E51800...: 0x40E5 ^ 0x1800
      {43200.0, 0x1234AB, 0x58E5AB},
      {1.0, 0xFFFFFF, 0x3FF0FF},
      {-1.5, 0, 0xBFF800},
      {0.0, 0x777777, 0x000077},
      {static_cast<double>(86399.99f), 0, 0x570A00},  // 0x40F517FF...
  };
  for (const auto& c : cases) {
    RandomSeed = c.before;
    SeedRandom(c.t);
    EXPECT_EQ(RandomSeed, c.after) << c.t << " from " << c.before;
  }
}

// The smallest steps beside a half matter here: just above 0.5 gives 1, while 0.5 itself gives 0.
// In the last case 2^-62 is the lowest bit of an extended value near 2.5; going through a double
// on the way would lose it and give 2 instead of 3.
TEST(RoundToInteger, NearestWithHalvesToEven) {
  const struct {
    long double value;
    int expect;
  } cases[] = {{0.5L, 0},       {1.5L, 2},       {2.5L, 2},           {3.5L, 4},          {-0.5L, 0},
               {-1.5L, -2},     {-2.5L, -2},     {2.4999L, 2},        {2.5001L, 3},       {-2.7L, -3},
               {32767.4L, 32767}, {-32768.5L, -32768}, {1e-30L, 0},   {-32768.0L, -32768}, {7.0L, 7},
               {32766.5L, 32766}, {-32767.5L, -32768}, {-0.0L, 0},    {-0.4L, 0},
               {std::nextafter(0.5L, 1.0L), 1}, {std::nextafter(-0.5L, -1.0L), -1},
               {std::numeric_limits<long double>::denorm_min(), 0},
               // the unrounded extended value counts: just above 2.5
               {2.5L + std::ldexp(1.0L, -62), 3}};
  for (const auto& c : cases) EXPECT_EQ(RoundToInteger(c.value), c.expect) << static_cast<double>(c.value);
}

// The range is judged on the rounded value: 32767.5 goes to the even 32768, one too many, and
// -32768.6 goes to -32769. Infinities and NaN must raise the same error, not turn into some
// integer.
TEST(RoundToInteger, OverflowIsError6) {
  const long double cases[] = {32767.5L, 32768.0L, -32768.6L, -32769.0L, 1e10L, 0x1p62L, 0x1p63L, -0x1p63L, 1e300L,
                               std::numeric_limits<long double>::max(),
                               std::numeric_limits<long double>::infinity(),
                               -std::numeric_limits<long double>::infinity(),
                               std::numeric_limits<long double>::quiet_NaN()};
  for (long double v : cases) EXPECT_EQ(ErrorOf([&] { RoundToInteger(v); }), 6) << static_cast<double>(v);
}

// The same rule at the 32-bit limits: 2147483646.5 goes down to the even 2147483646, but
// 2147483647.5 goes up to 2147483648 and overflows. On the negative side -2147483648.5 still
// rounds to INT32_MIN and fits.
TEST(RoundToLong, NearestWithHalvesToEvenIn32Bits) {
  EXPECT_EQ(RoundToLong(2.5L), 2);
  EXPECT_EQ(RoundToLong(-3.5L), -4);
  EXPECT_EQ(RoundToLong(100000.5L), 100000);
  EXPECT_EQ(RoundToLong(100001.5L), 100002);
  EXPECT_EQ(RoundToLong(2147483646.5L), 2147483646);
  EXPECT_EQ(RoundToLong(2147483647.4L), 2147483647);
  EXPECT_EQ(RoundToLong(-2147483647.5L), INT32_MIN);
  EXPECT_EQ(RoundToLong(-2147483648.5L), INT32_MIN);
  const long double overflows[] = {2147483647.5L, -2147483649.0L, -2147483648.6L, 0x1p62L, -0x1p63L, 1e19L,
                                   std::numeric_limits<long double>::infinity(),
                                   std::numeric_limits<long double>::quiet_NaN()};
  for (long double v : overflows) EXPECT_EQ(ErrorOf([&] { RoundToLong(v); }), 6) << static_cast<double>(v);
}

// The bits of an extended value as a binary128, which holds every one exactly.
unsigned __int128 Binary128Of(long double value) {
  uint64_t mantissa;
  uint16_t signExponent;
  // Relies on the 80-bit extended layout in little-endian order: eight bytes of mantissa, then two
  // bytes of sign and exponent.
  std::memcpy(&mantissa, &value, sizeof mantissa);
  std::memcpy(&signExponent, reinterpret_cast<const char*>(&value) + 8, sizeof signExponent);
  // Extended values store their leading mantissa bit and binary128 implies it, so that bit is
  // dropped. The 63 bits left go to the top of the 112-bit fraction, a shift of 112 - 63 = 49.
  // Sign and exponent have the same width and bias in both formats and move unchanged.
  const unsigned __int128 fraction = static_cast<unsigned __int128>(mantissa & ~(uint64_t(1) << 63)) << 49;
  return static_cast<unsigned __int128>(signExponent) << 112 | fraction;
}

bool NearestOfBinary128(unsigned __int128 bits, int64_t& whole) {
  return NearestWholeOfBinary128(static_cast<uint64_t>(bits >> 64), static_cast<uint64_t>(bits), whole);
}

// Both ways of rounding, the unit's (natively) and the binary128 bits (the
// browser's), against the library's nearbyint in the default rounding mode.
TEST(NearestWhole, AgreesWithNearbyintInBothFormats) {
  // nearbyint follows the current rounding mode, so it can serve as the reference for halves to
  // even only in this one.
  ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  // The fixed seed makes each run test the same values, so a failure can be repeated.
  std::mt19937_64 random(97);
  std::vector<long double> values = {0.0L, -0.0L, 0.5L, -0.5L, 1.5L, -1.5L, 0x1p62L, -0x1p62L, 0x1p62L - 0.5L,
                                     0x1p62L - 1.5L, -0x1p62L + 0.5L, 0x1p61L + 0.5L, 0x1p63L, 0x1p64L, 1e4000L,
                                     std::numeric_limits<long double>::denorm_min(),
                                     std::numeric_limits<long double>::min(),
                                     std::numeric_limits<long double>::max(),
                                     std::numeric_limits<long double>::infinity(),
                                     -std::numeric_limits<long double>::infinity(),
                                     std::numeric_limits<long double>::quiet_NaN()};
  for (int i = 0; i < 20000; ++i) {
    // Any 64-bit mantissa from 2^-8 to 2^66, and halves with their neighbours.
    const long double any = std::ldexp(static_cast<long double>(random() | uint64_t(1) << 63), int(random() % 75) - 71);
    // The shift of 0 to 63 bits spreads the whole parts over many sizes. One that needs all 64
    // mantissa bits has no room left for the half and the sum is rounded to a whole number, but
    // such a value is out of range anyway.
    const long double half = static_cast<long double>(random() >> (random() % 64)) + 0.5L;
    for (long double v : {any, half, std::nextafter(half, 0.0L), std::nextafter(half, 1e30L)}) {
      values.push_back(v);
      values.push_back(-v);
    }
  }
  for (long double v : values) {
    const long double nearest = std::nearbyint(v);
    // The limit applies to the rounded value: 0x1p62L - 0.5L is below 2^62, but it is a half whose
    // even neighbour is 2^62, so it does not fit.
    const bool fits = std::fabs(nearest) < 0x1p62L;  // false for NaNs too
    // The cast is made only for values that fit, since converting an out-of-range value to an
    // integer is undefined.
    const int64_t expect = fits ? static_cast<int64_t>(nearest) : 0;
    int64_t whole = 0, whole128 = 0;
    ASSERT_EQ(NearestWhole(v, whole), fits) << static_cast<double>(v);
    ASSERT_EQ(NearestOfBinary128(Binary128Of(v), whole128), fits) << static_cast<double>(v);
    if (!fits) continue;
    ASSERT_EQ(whole, expect) << static_cast<double>(v);
    ASSERT_EQ(whole128, expect) << static_cast<double>(v);
  }
}

// Binary128 values between extended ones: one last bit away from a half or a
// whole number, towards zero (-1) or away from it (+1).
TEST(NearestWholeOfBinary128, TheLastBitDecidesAHalf) {
  const struct {
    long double value;
    int step;
    bool fits;
    int64_t expect;
  } cases[] = {
      {2.5L, 1, true, 3},        {2.5L, -1, true, 2},       {-2.5L, 1, true, -3},     {-2.5L, -1, true, -2},
      {3.5L, -1, true, 3},       {3.5L, 1, true, 4},        {0.5L, 1, true, 1},       {0.5L, -1, true, 0},
      {-0.5L, 1, true, -1},      {-0.5L, -1, true, 0},      {7.0L, 1, true, 7},       {7.0L, -1, true, 7},
      {0x1p61L + 0.5L, 0, true, int64_t(1) << 61},          {0x1p61L + 0.5L, 1, true, (int64_t(1) << 61) + 1},
      {0x1p62L - 0.5L, -1, true, (int64_t(1) << 62) - 1},   {0x1p62L - 0.5L, 0, false, 0},
      {0x1p62L, -1, false, 0},   {-0x1p62L, -1, false, 0},
  };
  for (const auto& c : cases) {
    int64_t whole = 0;
    // Adding 1 to the bits as an integer moves a value one last place away from zero, whatever its
    // sign: from -2.5 to just beyond it, which rounds to -3. Taking 1 away from 0x1p62L borrows
    // from the exponent and gives the value just below, which still rounds to 2^62 and does not
    // fit.
    const bool fits = NearestOfBinary128(Binary128Of(c.value) + c.step, whole);
    EXPECT_EQ(fits, c.fits) << static_cast<double>(c.value) << " step " << c.step;
    if (fits) {
      EXPECT_EQ(whole, c.expect) << static_cast<double>(c.value) << " step " << c.step;
    }
  }
}

// Negative values tell a floor from a cut: -2.5 gives -3, not -2. The result near 1e12 shows that
// it is not held to 32 bits.
TEST(Floor, LargestIntegerNotAbove) {
  EXPECT_EQ(Floor(-2.5L), -3);
  EXPECT_EQ(Floor(-0.5L), -1);
  EXPECT_EQ(Floor(2.5L), 2);
  EXPECT_EQ(Floor(3.0L), 3);
  EXPECT_EQ(Floor(1e12L + 0.5L), 1e12L);
}

// -7 / 2 is -3, where a floor would give -4. INT32_MIN / -1 would be 2147483648, which no 32-bit
// integer holds, so it is reported as an overflow (6), apart from division by zero (11).
TEST(IntegerDivide, TruncatesTowardsZero) {
  EXPECT_EQ(IntegerDivide(-7, 2), -3);
  EXPECT_EQ(IntegerDivide(7, -2), -3);
  EXPECT_EQ(IntegerDivide(7, 2), 3);
  EXPECT_EQ(IntegerDivide(-8, 4), -2);
  EXPECT_EQ(ErrorOf([] { IntegerDivide(1, 0); }), 11);
  EXPECT_EQ(ErrorOf([] { IntegerDivide(INT32_MIN, -1); }), 6);
}

// Whole bases squared are taken without the library's pow, and give what it
// gives, bit for bit; other bases go to it.
TEST(Power, SquaresAreThoseOfTheLibrary) {
  volatile long double two = 2;  // not folded into a multiplication
  const long double bases[] = {0.0L, -0.0L, 1, -1, 12, -12, 0x1p26L, -0x1p26L, 0x1p26L + 1, 0.5L, -2.5L, 1e10L,
                               1e3000L, std::numeric_limits<long double>::infinity(),
                               -std::numeric_limits<long double>::infinity()};
  for (long double base : bases) {
    const long double got = Power(base, 2), library = std::pow(base, static_cast<long double>(two));
    // Compares the 10 bytes of an extended value; the rest of a long double's storage is padding
    // and may differ. Comparing bytes also tells -0 from 0, which == would not.
    EXPECT_EQ(std::memcmp(&got, &library, 10), 0) << static_cast<double>(base);
  }
  // A NaN can have many bit patterns, so only its being one is checked.
  EXPECT_TRUE(std::isnan(Power(std::numeric_limits<long double>::quiet_NaN(), 2)));
}

// A negative base is allowed with a whole exponent, so -2 to the third is -8, but a third root of
// -8 by way of Power is error 5, like the square root of -1. Irrational results are compared
// within 1e-15, whole ones exactly.
TEST(RealFunctions, PowerAndSquareRootDomains) {
  EXPECT_EQ(Power(3, 2), 9);
  EXPECT_EQ(Power(-3, 2), 9);
  EXPECT_EQ(Power(-2, 3), -8);
  EXPECT_NEAR(static_cast<double>(Power(2, 0.5L)), std::sqrt(2.0), 1e-15);
  EXPECT_EQ(ErrorOf([] { Power(-8, 1.0L / 3); }), 5);
  EXPECT_EQ(SquareRoot(16), 4);
  EXPECT_EQ(ErrorOf([] { SquareRoot(-1); }), 5);
  EXPECT_NEAR(static_cast<double>(4 * ArcTangent(1)), M_PI, 1e-15);
  EXPECT_NEAR(static_cast<double>(Sine(M_PI / 2)), 1.0, 1e-15);
  EXPECT_NEAR(static_cast<double>(Cosine(M_PI)), -1.0, 1e-15);
}

TEST(Costs, EachOperationChargesItsEntry) {
  const struct {
    const char* name;
    std::function<void()> call;
    int64_t cost;
  } cases[] = {
      {"Random", [] { Random(); }, Cost.random},
      {"SeedRandom", [] { SeedRandom(1.0); }, Cost.seedRandom},
      {"RoundToInteger", [] { RoundToInteger(1.5L); }, Cost.convert},
      {"RoundToLong", [] { RoundToLong(1.5L); }, Cost.convert},
      {"Floor", [] { Floor(1.5L); }, Cost.convert},
      {"Power", [] { Power(2, 2); }, Cost.power},
      {"SquareRoot", [] { SquareRoot(2); }, Cost.squareRoot},
      {"Sine", [] { Sine(1); }, Cost.trig},
      {"Cosine", [] { Cosine(1); }, Cost.trig},
      {"ArcTangent", [] { ArcTangent(1); }, Cost.trig},
      {"ReadClock", [] { ReadClock(); }, Cost.clockRead},
  };
  for (const auto& c : cases) {
    // Only the difference is compared, because VirtualNanos runs on from case to case.
    const int64_t before = VirtualNanos;
    c.call();
    EXPECT_EQ(VirtualNanos - before, c.cost) << c.name;
  }
}

// Of the numbers listed, 5, 6, 7 and 11 are reported with two digits; the others, among them 0, -1
// and the three-digit 100, get the general text.
TEST(ErrorReport, TwoDigitNumberOrUnprintable) {
  const struct {
    int number;
    const char* start;
  } cases[] = {{5, "Error 05 occurred"}, {6, "Error 06 occurred"},  {7, "Error 07 occurred"},
               {11, "Error 11 occurred"}, {0, "Unprintable error"}, {15, "Unprintable error"},
               {99, "Unprintable error"}, {100, "Unprintable error"}, {-1, "Unprintable error"}};
  for (const auto& c : cases) {
    const std::string report = ErrorReport(c.number);
    // rfind from position 0 is a test for the prefix, so the wording after the number is left
    // open. The report itself holds no newline; RaiseError adds the one that ends the line.
    EXPECT_EQ(report.rfind(c.start, 0), 0u) << c.number << ": " << report;
    EXPECT_EQ(report.find('\n'), std::string::npos) << c.number;
  }
}

TEST(RaiseError, WritesTheReportAsOneLineAndEndsWithTheNumber) {
  std::string written;
  EXPECT_EQ(ErrorOf([] { RaiseError(5); }, &written), 5);
  EXPECT_EQ(written, ErrorReport(5) + "\n");
  // An error without a text of its own still ends with its own number, 42, though the line written
  // does not show it.
  EXPECT_EQ(ErrorOf([] { RaiseError(42); }, &written), 42);
  EXPECT_EQ(written, "Unprintable error\n");
}

}  // namespace
