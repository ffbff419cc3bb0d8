// The stars.
#include "maze/overlays.h"

// Stores the star positions, which GenerateStars fills and DrawStars reads.
TVec3 Stars[StarCount];

void ResetOverlayGlobals()
{
    for (auto& s : Stars)
        s = {};
}
