/* glibc's sin, cos, sincos and atan, compiled for this build from the
   installed glibc-source package, in the variants glibc picks between at run
   time on x86-64, and the choice that glibc would make on this processor. */
#ifndef QUANDOR_LIBM_H
#define QUANDOR_LIBM_H

#ifdef __cplusplus
extern "C" {
#endif

double QuandorGlibcSin(double x);
double QuandorGlibcCos(double x);
void QuandorGlibcSinCos(double x, double* s, double* c);
double QuandorGlibcAtan(double x);

/* 0: the SSE2 code (also what glibc runs as its AVX variant, the same code in
   other encodings); 1: the FMA code, for processors with FMA and AVX2; 2: the
   FMA4 code, for processors with FMA4 but not both of those. */
int QuandorGlibcVariant(void);

/* Each variant by name, for the tests. */
double QuandorGlibcSin_sse2(double x);
double QuandorGlibcCos_sse2(double x);
void QuandorGlibcSinCos_sse2(double x, double* s, double* c);
double QuandorGlibcAtan_sse2(double x);
double QuandorGlibcSin_fma(double x);
double QuandorGlibcCos_fma(double x);
void QuandorGlibcSinCos_fma(double x, double* s, double* c);
double QuandorGlibcAtan_fma(double x);
double QuandorGlibcSin_fma4(double x);
double QuandorGlibcCos_fma4(double x);
void QuandorGlibcSinCos_fma4(double x, double* s, double* c);
double QuandorGlibcAtan_fma4(double x);

#ifdef __cplusplus
}
#endif

#endif
