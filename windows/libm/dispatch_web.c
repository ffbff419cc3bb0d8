/* The browser build's choice: the SSE2 code, plain double arithmetic, is the
   only variant that WebAssembly can run as written. */
#include "quandor_libm.h"

int QuandorGlibcVariant(void) { return 0; }
double QuandorGlibcSin(double x) { return QuandorGlibcSin_sse2(x); }
double QuandorGlibcCos(double x) { return QuandorGlibcCos_sse2(x); }
void QuandorGlibcSinCos(double x, double* s, double* c) { QuandorGlibcSinCos_sse2(x, s, c); }
double QuandorGlibcAtan(double x) { return QuandorGlibcAtan_sse2(x); }
