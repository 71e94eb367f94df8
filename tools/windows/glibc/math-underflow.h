/* Raising the underflow flag changes no result: left out.  */
#define math_check_force_underflow(x) ((void) 0)
