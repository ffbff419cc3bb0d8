/* Nothing of glibc's math_private.h is needed by these files. */
#pragma once
#include <math.h>
#include <stdint.h>
