// The sine, cosine and arc tangent of the simulation and its models, with the
// same results on every build. The Linux build calls the C library (glibc);
// the Windows build calls glibc's own code for these functions, compiled into
// it (windows/libm, which defines QUANDOR_GLIBC_LIBM) and picked for the
// processor as glibc picks.
#pragma once

#include <cmath>

#ifdef QUANDOR_GLIBC_LIBM
#include "quandor_libm.h"
#endif

inline double Sin(double x)
{
#ifdef QUANDOR_GLIBC_LIBM
    return QuandorGlibcSin(x);
#else
    return std::sin(x);
#endif
}

inline double Cos(double x)
{
#ifdef QUANDOR_GLIBC_LIBM
    return QuandorGlibcCos(x);
#else
    return std::cos(x);
#endif
}

// Both of one angle with glibc's sincos, which is also what GCC calls for a
// sine and a cosine of the same angle.
inline void SinCos(double x, double& s, double& c)
{
#ifdef QUANDOR_GLIBC_LIBM
    QuandorGlibcSinCos(x, &s, &c);
#else
    ::sincos(x, &s, &c);
#endif
}

inline double Atan(double x)
{
#ifdef QUANDOR_GLIBC_LIBM
    return QuandorGlibcAtan(x);
#else
    return std::atan(x);
#endif
}
