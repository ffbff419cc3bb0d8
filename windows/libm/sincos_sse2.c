/* glibc's sincos, the sse2 variant. */
#define __sincos QuandorGlibcSinCos_sse2
#include <s_sincos.c>
