// Windows: the x87's precision. A thread that Windows or SDL starts (SDL's
// audio thread among them) begins at double precision (control word 0x027F);
// the program's own threads, as on Linux, at 64 bits, which the show's long
// double results need.
#pragma once

inline void UseExtendedPrecision() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned short control;
  asm volatile("fnstcw %0" : "=m"(control));
  if ((control & 0x0300) == 0x0300) return;
  control |= 0x0300;
  asm volatile("fldcw %0" : : "m"(control));
#endif
}
