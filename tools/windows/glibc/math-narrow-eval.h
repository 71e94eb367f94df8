/* Doubles are SSE2 doubles on x86-64: nothing to narrow.  */
#define math_narrow_eval(x) (x)
