/* glibc's sin and cos, the fma variant. */
#define __sin QuandorGlibcSin_fma
#define __cos QuandorGlibcCos_fma
#include <s_sin.c>
