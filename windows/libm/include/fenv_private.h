/* The program always computes in round-to-nearest, so the functions need not
   set and restore the rounding mode. */
#pragma once
#include <fenv.h>
#define SET_RESTORE_ROUND(mode) ((void)0)
#define SET_RESTORE_ROUND_53BIT(mode) ((void)0)
