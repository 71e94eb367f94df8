// Reals to whole numbers, exact in each long double format the show is built
// with: x87 extended natively, IEEE binary128 in the browser.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

// The nearest whole number to `value`, halves to the even neighbour, when its
// magnitude is below 2^62 (so -0.5 gives 0); false for larger magnitudes,
// infinities and NaNs.
inline bool NearestWhole(long double value, int64_t& whole);

// The same from the bits of an IEEE binary128 (high and low words), the
// browser's long double, whichever long double is here.
bool NearestWholeOfBinary128(uint64_t high, uint64_t low, int64_t& whole);

inline bool NearestWhole(long double value, int64_t& whole) {
#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
  // x87: fistp rounds in the unit's rounding mode, to nearest with halves to
  // even from the start, and nothing in the program changes it. NaNs,
  // infinities and values past 64 bits give -2^63.
  long long rounded;
  asm("fistpll %0" : "=m"(rounded) : "t"(value) : "st");
  whole = rounded;
  return rounded > -(1LL << 62) && rounded < (1LL << 62);
#elif LDBL_MANT_DIG == 113
  // Binary128 is arithmetic in software: its bits are cheaper.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the words are read little-endian");
  uint64_t words[2];
  std::memcpy(words, &value, sizeof words);
  return NearestWholeOfBinary128(words[1], words[0], whole);
#else
#error "long double is neither x87 extended nor binary128"
#endif
}
