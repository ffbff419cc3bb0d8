/* Included before each glibc source file: the few internal macros of glibc
   that its sin, cos, sincos and atan use, outside glibc. */
#ifndef QUANDOR_GLIBC_SHIM_H
#define QUANDOR_GLIBC_SHIM_H

#include <errno.h>

#define attribute_hidden
#ifndef __always_inline
#define __always_inline __inline __attribute__((__always_inline__))
#endif
#define __set_errno(e) (errno = (e))

#endif
