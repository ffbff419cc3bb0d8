/*
 * Both kinds of draw advance one shared seed, so the order of calls decides each result.
 */
#include "common/random.h"

#include <chrono>

uint32_t RandSeed = 0;

static uint32_t ClockSeed()
{
    auto now = std::chrono::system_clock::now().time_since_epoch();
    // Keeps the low 32 bits of the millisecond count.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

uint32_t (*RandomizeSource)() = ClockSeed;

void ResetRandomGlobals()
{
    RandSeed = 0;
    RandomizeSource = ClockSeed;
}

void Randomize()
{
    RandSeed = RandomizeSource();
}

uint32_t NextRandSeed()
{
    RandSeed = RandSeed * 134775813u + 1u;
    return RandSeed;
}

int32_t Random(int32_t n)
{
    uint64_t s = NextRandSeed();
    if (n <= 0)
        return 0;
    // The high half of the 64-bit product: seed 2147483648 with n = 6 gives 3.
    return static_cast<int32_t>((s * static_cast<uint64_t>(n)) >> 32);
}

double RandomReal()
{
    return static_cast<double>(NextRandSeed()) / 4294967296.0;
}
