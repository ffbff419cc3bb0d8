/* These only raise the underflow flag, which the program masks and never
   reads; the result is not affected. */
#pragma once
#define math_check_force_underflow(x) ((void)0)
#define math_check_force_underflow_nonneg(x) ((void)0)
