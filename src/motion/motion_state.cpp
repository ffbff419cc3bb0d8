// The motion subsystem keeps no globals of its own; everything it changes
// lives in the walker records.
#include "motion/motion.h"

void ResetMotionGlobals() {}
