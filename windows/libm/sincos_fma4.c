/* glibc's sincos, the fma4 variant. */
#define __sincos QuandorGlibcSinCos_fma4
#include <s_sincos.c>
