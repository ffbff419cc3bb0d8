// The walker array.
#include "walkers/walker.h"

TWalker Walkers[MaxWalkers];
int32_t WalkerCount = 0;

void ResetWalkerGlobals()
{
    for (auto& w : Walkers)
        w = TWalker{};
    WalkerCount = 0;
}
