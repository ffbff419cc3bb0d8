/* Word order of a double on x86-64, as glibc's own endian.h gives it. */
#pragma once
#define LITTLE_ENDI 1
#define HIGH_HALF 1
#define LOW_HALF 0
