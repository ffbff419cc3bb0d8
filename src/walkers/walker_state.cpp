// The walker array.
#include "walkers/walker.h"

TWalker Walkers[MaxWalkers];
int32_t WalkerCount = 0;
int32_t LocalWalker = 0;
bool WalkerIsPlayer[MaxWalkers] = {true};
TWalker* PlayerControls = &Walkers[0];

void ResetWalkerGlobals()
{
    for (auto& w : Walkers)
        w = TWalker{};
    WalkerCount = 0;
    LocalWalker = 0;
    for (bool& p : WalkerIsPlayer)
        p = false;
    // The loop above clears walker 0 as well, but a player always drives it, so its flag is set
    // again.
    WalkerIsPlayer[0] = true;
    PlayerControls = &Walkers[0];
}
