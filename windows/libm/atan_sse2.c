/* glibc's atan, the sse2 variant. */
#define __atan QuandorGlibcAtan_sse2
#include <s_atan.c>
