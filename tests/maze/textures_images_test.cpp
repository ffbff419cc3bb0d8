// The palette schemes and the two images, without GL.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "app/reset.h"
#include "common/random.h"
#include "maze/textures.h"

namespace {

// Checks the pattern and checker images in TexelBuffer texel by texel, and the palette schemes by
// replaying the random generator. Where colours are random, the tests save a seed, make the
// expected draws by hand, rewind RandSeed and run the real code, so the colours and, in places,
// the final seed must agree. Shared globals are reset before each test.
struct TRGBA {
    int R, G, B, A;
    bool operator==(const TRGBA&) const = default;
};

TRGBA Texel(int x, int y)
{
    const uint8_t* p = &TexelBuffer[(y * TexSize + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

bool SameColor(const TColor4& a, const TColor4& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

class TextureImages : public ::testing::Test {
protected:
    void SetUp() override { ResetAllGlobals(); }
};

TEST_F(TextureImages, PatternHasLightMortarAndRedNoise)
{
    RandSeed = 12345;
    MakePatternImage();
    int minRed = 255, maxRed = 0;
    for (int y = 0; y < TexSize; ++y)
        for (int x = 0; x < TexSize; ++x) {
            // Joints run the full height at columns 15 and 31; the horizontal joint is at row 23
            // from column 15 on and at row 7 left of it, so (14, 7) is light and (16, 7) is not.
            const bool light = x == 15 || x == 31 || (y == 23 && x >= 15) || (y == 7 && x < 15);
            const TRGBA t = Texel(x, y);
            if (light) {
                EXPECT_EQ(t, (TRGBA{200, 200, 200, 255})) << x << ", " << y;
                continue;
            }
            EXPECT_GE(t.R, 150) << x << ", " << y;
            EXPECT_LE(t.R, 209) << x << ", " << y;
            EXPECT_EQ(t.G, 60);
            EXPECT_EQ(t.B, 0);
            EXPECT_EQ(t.A, 255);
            minRed = std::min(minRed, t.R);
            maxRed = std::max(maxRed, t.R);
        }
    // Some 900 draws cover the range end to end.
    EXPECT_EQ(minRed, 150);
    EXPECT_EQ(maxRed, 209);
    // The joints of the two courses are half a brick apart.
    EXPECT_EQ(Texel(14, 7).R, 200);
    EXPECT_NE(Texel(16, 7).R, 200);
    EXPECT_EQ(Texel(16, 23).R, 200);
    EXPECT_NE(Texel(14, 23).R, 200);
}

TEST_F(TextureImages, EveryPatternHasNoiseOfItsOwn)
{
    MakePatternImage();
    std::vector<uint8_t> first(TexelBuffer, TexelBuffer + sizeof TexelBuffer);
    // RandSeed is not set again between the two calls, so the second image continues the random
    // sequence.
    MakePatternImage();
    EXPECT_NE(first, std::vector<uint8_t>(TexelBuffer, TexelBuffer + sizeof TexelBuffer));
}

TEST_F(TextureImages, CheckerHasEightByEightSquaresStartingWithTheSecondColour)
{
    const TColor4 c1{1.0, 0.0, 0.5, 0.3}, c2{0.25, 0.5, 1.0, 0.0};
    MakeCheckerImage(c1, c2);
    // 0.5 gives 128 (127.5 to even), 0.25 gives 64, and alpha is always 255.
    const TRGBA first{255, 0, 128, 255}, second{64, 128, 255, 255};
    for (int y = 0; y < TexSize; ++y)
        for (int x = 0; x < TexSize; ++x) {
            // x >> 2 numbers the four-texel squares: (4, 3) gives 1 ^ 0 = 1 and the first colour,
            // (4, 4) gives 1 ^ 1 = 0 and the second.
            const bool odd = ((x >> 2) ^ (y >> 2)) & 1;
            EXPECT_EQ(Texel(x, y), odd ? first : second) << x << ", " << y;
        }
    EXPECT_EQ(Texel(3, 3), second);
    EXPECT_EQ(Texel(4, 3), first);
    EXPECT_EQ(Texel(4, 4), second);
}

// A seed from which Random(3) draws k.
uint32_t SeedForScheme(int k)
{
    // Each trial draws from the generator and moves RandSeed on, so a caller must assign the
    // returned seed before replaying. The loop ends only when some seed yields k.
    for (uint32_t s = 0;; ++s) {
        RandSeed = s;
        if (Random(3) == k)
            return s;
    }
}

TEST_F(TextureImages, SchemeZeroIsBlackAndWhite)
{
    RandSeed = SeedForScheme(0);
    RecolorPalette();
    for (int i = 1; i <= 6; ++i) {
        EXPECT_TRUE(SameColor(Palette[2 * i - 1], {0, 0, 0, 1})) << i;
        EXPECT_TRUE(SameColor(Palette[2 * i], {1, 1, 1, 1})) << i;
    }
}

TEST_F(TextureImages, SchemeOneGivesEveryEntryItsOwnColour)
{
    const uint32_t seed = SeedForScheme(1);
    RandSeed = seed;
    // Uses up the draw that picks the scheme, so that the colours start at the same point as in
    // RecolorPalette.
    Random(3);
    TColor4 want[12];
    for (auto& c : want)
        RandomColor(c);
    const uint32_t after = RandSeed;
    RandSeed = seed;
    RecolorPalette();
    EXPECT_EQ(RandSeed, after);
    std::set<std::tuple<double, double, double>> distinct;
    for (int i = 1; i <= 12; ++i) {
        EXPECT_TRUE(SameColor(Palette[i], want[i - 1])) << i;
        distinct.insert({Palette[i].r, Palette[i].g, Palette[i].b});
    }
    EXPECT_EQ(distinct.size(), 12u);
}

TEST_F(TextureImages, SchemeTwoSharesOnePairSecondColourFirst)
{
    const uint32_t seed = SeedForScheme(2);
    RandSeed = seed;
    Random(3);
    // The first colour drawn goes to the even entries, the second to the odd ones.
    TColor4 a, b;
    RandomColor(a);
    RandomColor(b);
    RandSeed = seed;
    RecolorPalette();
    for (int i = 1; i <= 6; ++i) {
        EXPECT_TRUE(SameColor(Palette[2 * i - 1], b)) << i;
        EXPECT_TRUE(SameColor(Palette[2 * i], a)) << i;
    }
    EXPECT_FALSE(SameColor(a, b));
}

TEST_F(TextureImages, RandomColorDrawsAgainUntilTheSumExceedsOne)
{
    // Replays the generator: triples are drawn r, g, b until one sums above 1.
    int rejected = 0;
    for (uint32_t seed = 1; seed < 400; ++seed) {
        RandSeed = seed;
        double r, g, b;
        do {
            r = RandomReal();
            g = RandomReal();
            b = RandomReal();
            // A dark triple is thrown away whole, not one component at a time.
            rejected += r + g + b <= 1.0;
        } while (r + g + b <= 1.0);
        const uint32_t after = RandSeed;
        RandSeed = seed;
        TColor4 c{};
        RandomColor(c);
        EXPECT_TRUE(SameColor(c, {r, g, b, 1.0})) << seed;
        // Equal seeds show that no draw was skipped or added, even after rejections.
        EXPECT_EQ(RandSeed, after) << seed;
        EXPECT_GT(c.r + c.g + c.b, 1.0);
    }
    EXPECT_GT(rejected, 20) << "the seeds should include dark draws";
}

TEST_F(TextureImages, RandomColorRejectsASumOfExactlyOne)
{
    // From this seed the first three reals are 177820903, 603833476 and
    // 3513312917 over 2^32, whose sum is exactly 1.0.
    RandSeed = 1165618222u;
    TColor4 c{};
    RandomColor(c);
    // The numerators add up to 4294967296, or 2^32, so a limit that let 1.0 through would return
    // this first triple and its red.
    EXPECT_NE(c.r, 177820903.0 / 4294967296.0);
    EXPECT_GT(c.r + c.g + c.b, 1.0);
}

}  // namespace
