/* What glibc's long double sine and cosine (sysdeps/ieee754/ldbl-96) take
   from glibc's own build, for compiling them alone with mingw-w64: the words
   of an x87 extended number and the kernels' prototypes.  */
#ifndef QUOX_GLIBC_MATH_PRIVATE_H
#define QUOX_GLIBC_MATH_PRIVATE_H

#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

/* An 80-bit long double: the sign and exponent (se), the high and low
   32 bits of the significand (i0, i1).  */
#define GET_LDOUBLE_WORDS(se, i0, i1, d)   \
  do {                                     \
    unsigned char b_[10];                  \
    uint32_t lo_, hi_;                     \
    uint16_t ex_;                          \
    long double d_ = (d);                  \
    memcpy (b_, &d_, 10);                  \
    memcpy (&lo_, b_, 4);                  \
    memcpy (&hi_, b_ + 4, 4);              \
    memcpy (&ex_, b_ + 8, 2);              \
    (se) = ex_;                            \
    (i0) = hi_;                            \
    (i1) = lo_;                            \
  } while (0)

#define SET_LDOUBLE_WORDS(d, se, i0, i1)   \
  do {                                     \
    unsigned char b_[sizeof (long double)] = {0}; \
    uint32_t lo_ = (i1), hi_ = (i0);       \
    uint16_t ex_ = (uint16_t) (se);        \
    long double d_;                        \
    memcpy (b_, &lo_, 4);                  \
    memcpy (b_ + 4, &hi_, 4);              \
    memcpy (b_ + 8, &ex_, 2);              \
    memcpy (&d_, b_, sizeof d_);           \
    (d) = d_;                              \
  } while (0)

#define __set_errno(e) (errno = (e))
#define __scalbn scalbn
#define libm_hidden_def(name)
#define libm_hidden_proto(name)

long double __kernel_sinl (long double x, long double y, int iy);
long double __kernel_cosl (long double x, long double y);
int32_t __ieee754_rem_pio2l (long double x, long double *y);
int __kernel_rem_pio2 (double *x, double *y, int e0, int nx, int prec, const int32_t *ipio2);

#endif
