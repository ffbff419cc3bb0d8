/*
 * Pins the random number generator and the rounding to exact values. The generator's state is the
 * global RandSeed: Random and RandomReal first advance it one step and then derive their result
 * from the new seed, so the draw tests set RandSeed themselves.
 */
#include <gtest/gtest.h>

#include "app/reset.h"
#include "common/random.h"
#include "common/settings.h"

namespace {

TEST(Random, FirstSeedsFromZero)
{
    ResetAllGlobals();
    // seed := seed * 134775813 + 1 (mod 2^32), starting at 0.
    const uint32_t expected[] = {1u, 134775814u, 3698175007u, 870078620u, 1172187917u};
    for (uint32_t e : expected)
        EXPECT_EQ(NextRandSeed(), e);
}

struct TDrawCase {
    uint32_t Seed;
    int32_t N;
    int32_t Int;
};

// The new seed is below 2^32, so for a positive n the result lies between 0 and n - 1.
TEST(Random, IntegerDrawIsHighPartOfProduct)
{
    // Next seed from 0 is 1, from 1 is 134775814, from 134775813 is ... computed
    // by hand: (next * n) div 2^32.
    const TDrawCase cases[] = {
        {0u, 10, 0},                  // next 1
        {1u, 10, 0},                  // next 134775814 -> 1347758140 div 2^32 = 0
        {1u, 100, 3},                 // 13477581400 div 2^32 = 3
        {0xFFFFFFFFu, 2, 1},          // next 0xFFFFFFFF*134775813+1 = 4160191484 -> 1
        {134775814u, 30, 25},         // next 3698175007 -> 110945250210 div 2^32 = 25
    };
    for (const auto& c : cases) {
        RandSeed = c.Seed;
        EXPECT_EQ(Random(c.N), c.Int) << "seed " << c.Seed << " n " << c.N;
    }
}

TEST(Random, RealDrawIsSeedOverTwoToThe32)
{
    RandSeed = 134775814u;
    EXPECT_DOUBLE_EQ(RandomReal(), 3698175007.0 / 4294967296.0);
    RandSeed = 0;
    EXPECT_DOUBLE_EQ(RandomReal(), 1.0 / 4294967296.0);
}

// A range of zero still uses up one step, seed 0 to 1, so later draws stay the same whatever the
// range was.
TEST(Random, NonPositiveRangeGivesZeroAndStillAdvances)
{
    RandSeed = 0;
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(RandSeed, 1u);
}

TEST(Random, RandomizeTakesTheSource)
{
    // The source is global: unless it is put back, later tests would also be seeded with 12345.
    auto saved = RandomizeSource;
    RandomizeSource = [] { return 12345u; };
    Randomize();
    EXPECT_EQ(RandSeed, 12345u);
    RandomizeSource = saved;
}

TEST(Rounding, HalvesGoToEven)
{
    // A tie goes to the even neighbour, so 1.5 and 2.5 both give 2, while -2.6 is no tie and gives
    // -3.
    const std::pair<double, int64_t> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {127.5, 128}, {1.4999, 1}, {-2.6, -3}};
    for (auto [v, r] : cases)
        EXPECT_EQ(RoundHalfEven(v), r) << v;
}

}  // namespace
