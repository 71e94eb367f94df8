// The random generator, the conversions of reals to integers, the real
// functions and the run-time error report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "platform/machine.h"
#include "surface/text.h"
#include "tests/support/support.h"

namespace {

TEST(Random, SequenceFromTheStartSeed) {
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
  RandomSeed = 0xFFFFFF;
  for (int i = 0; i < 1000; ++i) {
    const float r = Random();
    ASSERT_GE(r, 0.0f);
    ASSERT_LT(r, 1.0f);
    ASSERT_LT(RandomSeed, 1u << 24);
  }
}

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

TEST(RoundToInteger, NearestWithHalvesToEven) {
  const struct {
    long double value;
    int expect;
  } cases[] = {{0.5L, 0},       {1.5L, 2},       {2.5L, 2},           {3.5L, 4},          {-0.5L, 0},
               {-1.5L, -2},     {-2.5L, -2},     {2.4999L, 2},        {2.5001L, 3},       {-2.7L, -3},
               {32767.4L, 32767}, {-32768.5L, -32768}, {1e-30L, 0},   {-32768.0L, -32768}, {7.0L, 7},
               // the unrounded extended value counts: just above 2.5
               {2.5L + std::ldexp(1.0L, -62), 3}};
  for (const auto& c : cases) EXPECT_EQ(RoundToInteger(c.value), c.expect) << static_cast<double>(c.value);
}

TEST(RoundToInteger, OverflowIsError6) {
  const long double cases[] = {32767.5L, 32768.0L, -32768.6L, -32769.0L, 1e10L,
                               std::numeric_limits<long double>::infinity(),
                               std::numeric_limits<long double>::quiet_NaN()};
  for (long double v : cases) EXPECT_EQ(ErrorOf([&] { RoundToInteger(v); }), 6) << static_cast<double>(v);
}

TEST(RoundToLong, NearestWithHalvesToEvenIn32Bits) {
  EXPECT_EQ(RoundToLong(2.5L), 2);
  EXPECT_EQ(RoundToLong(100000.5L), 100000);
  EXPECT_EQ(RoundToLong(100001.5L), 100002);
  EXPECT_EQ(RoundToLong(2147483647.4L), 2147483647);
  EXPECT_EQ(RoundToLong(-2147483648.5L), INT32_MIN);
  EXPECT_EQ(ErrorOf([] { RoundToLong(2147483647.5L); }), 6);
  EXPECT_EQ(ErrorOf([] { RoundToLong(-2147483649.0L); }), 6);
}

TEST(Floor, LargestIntegerNotAbove) {
  EXPECT_EQ(Floor(-2.5L), -3);
  EXPECT_EQ(Floor(-0.5L), -1);
  EXPECT_EQ(Floor(2.5L), 2);
  EXPECT_EQ(Floor(3.0L), 3);
  EXPECT_EQ(Floor(1e12L + 0.5L), 1e12L);
}

TEST(IntegerDivide, TruncatesTowardsZero) {
  EXPECT_EQ(IntegerDivide(-7, 2), -3);
  EXPECT_EQ(IntegerDivide(7, -2), -3);
  EXPECT_EQ(IntegerDivide(7, 2), 3);
  EXPECT_EQ(IntegerDivide(-8, 4), -2);
  EXPECT_EQ(ErrorOf([] { IntegerDivide(1, 0); }), 11);
  EXPECT_EQ(ErrorOf([] { IntegerDivide(INT32_MIN, -1); }), 6);
}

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
    const int64_t before = VirtualNanos;
    c.call();
    EXPECT_EQ(VirtualNanos - before, c.cost) << c.name;
  }
}

TEST(ErrorReport, TwoDigitNumberOrUnprintable) {
  const struct {
    int number;
    const char* start;
  } cases[] = {{5, "Error 05 occurred"}, {6, "Error 06 occurred"},  {7, "Error 07 occurred"},
               {11, "Error 11 occurred"}, {0, "Unprintable error"}, {15, "Unprintable error"},
               {99, "Unprintable error"}, {100, "Unprintable error"}, {-1, "Unprintable error"}};
  for (const auto& c : cases) {
    const std::string report = ErrorReport(c.number);
    EXPECT_EQ(report.rfind(c.start, 0), 0u) << c.number << ": " << report;
    EXPECT_EQ(report.find('\n'), std::string::npos) << c.number;
  }
}

TEST(RaiseError, WritesTheReportAsOneLineAndEndsWithTheNumber) {
  std::string written;
  EXPECT_EQ(ErrorOf([] { RaiseError(5); }, &written), 5);
  EXPECT_EQ(written, ErrorReport(5) + "\n");
  EXPECT_EQ(ErrorOf([] { RaiseError(42); }, &written), 42);
  EXPECT_EQ(written, "Unprintable error\n");
}

}  // namespace
