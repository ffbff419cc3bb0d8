/* glibc's sin and cos, the sse2 variant. */
#define __sin QuandorGlibcSin_sse2
#define __cos QuandorGlibcCos_sse2
#include <s_sin.c>
