/* glibc's sincos, the fma variant. */
#define __sincos QuandorGlibcSinCos_fma
#include <s_sincos.c>
