/* glibc's sin and cos, the fma4 variant. */
#define __sin QuandorGlibcSin_fma4
#define __cos QuandorGlibcCos_fma4
#include <s_sin.c>
