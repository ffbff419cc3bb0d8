/* glibc's atan, the fma4 variant. */
#define __atan QuandorGlibcAtan_fma4
#include <s_atan.c>
