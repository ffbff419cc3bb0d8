/* The functions keep the names given them by the variant files. */
#pragma once
#define libm_alias_double(from, to)
