/* Picks the variant as glibc 2.36 does on x86-64 (sysdeps/x86_64/fpu/multiarch
   ifunc-avx-fma4.h and ifunc-fma4.h): FMA code when FMA and AVX2 are usable,
   else FMA4 code when FMA4 is usable, else SSE2 code. A feature that needs the
   AVX registers is usable only when the system saves them (XCR0). */
#include <cpuid.h>

#include "quandor_libm.h"

static int Chosen = -1;

static int Choose(void)
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return 0;
    const int fma = (c & bit_FMA) != 0, osxsave = (c & bit_OSXSAVE) != 0, avx = (c & bit_AVX) != 0;
    if (!osxsave || !avx)
        return 0;
    unsigned xcr0, xcr0High;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    (void)xcr0High;
    if ((xcr0 & 6) != 6)  /* XMM and YMM state */
        return 0;
    int avx2 = 0;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d))
        avx2 = (b & bit_AVX2) != 0;
    if (fma && avx2)
        return 1;
    if (__get_cpuid(0x80000001, &a, &b, &c, &d) && (c & bit_FMA4))
        return 2;
    return 0;
}

int QuandorGlibcVariant(void)
{
    if (Chosen < 0)
        Chosen = Choose();
    return Chosen;
}

double QuandorGlibcSin(double x)
{
    switch (QuandorGlibcVariant()) {
    case 1: return QuandorGlibcSin_fma(x);
    case 2: return QuandorGlibcSin_fma4(x);
    default: return QuandorGlibcSin_sse2(x);
    }
}

double QuandorGlibcCos(double x)
{
    switch (QuandorGlibcVariant()) {
    case 1: return QuandorGlibcCos_fma(x);
    case 2: return QuandorGlibcCos_fma4(x);
    default: return QuandorGlibcCos_sse2(x);
    }
}

void QuandorGlibcSinCos(double x, double* s, double* c)
{
    switch (QuandorGlibcVariant()) {
    case 1: QuandorGlibcSinCos_fma(x, s, c); break;
    case 2: QuandorGlibcSinCos_fma4(x, s, c); break;
    default: QuandorGlibcSinCos_sse2(x, s, c); break;
    }
}

double QuandorGlibcAtan(double x)
{
    switch (QuandorGlibcVariant()) {
    case 1: return QuandorGlibcAtan_fma(x);
    case 2: return QuandorGlibcAtan_fma4(x);
    default: return QuandorGlibcAtan_sse2(x);
    }
}
