/* glibc's atan, the fma variant. */
#define __atan QuandorGlibcAtan_fma
#include <s_atan.c>
