// The simulation's sine, cosine and arc tangent: exactly the values that its
// runs (and the Windows build) rely on, bit for bit, for the angles it uses
// and for the edge values; and a sine and cosine taken together equal to each
// taken alone.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

#include "common/maths.h"

namespace {

uint64_t Bits(double v)
{
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

struct TCase {
    double X;
    uint64_t Sin, Cos, Atan;
};

// Results of glibc 2.36, the same in its FMA and its SSE2 code: turns of
// TurnStep, strafes of pi/2, mouse moves, zeros, subnormals, arguments that
// need a long reduction, the largest double and infinities.
const TCase Cases[] = {
        {0.0, 0x0000000000000000ull, 0x3ff0000000000000ull, 0x0000000000000000ull},
        {-0.0, 0x8000000000000000ull, 0x3ff0000000000000ull, 0x8000000000000000ull},
        {std::numeric_limits<double>::denorm_min(), 0x0000000000000001ull, 0x3ff0000000000000ull, 0x0000000000000001ull},
        {-1e-310, 0x800012688b70e62bull, 0x3ff0000000000000ull, 0x800012688b70e62bull},
        {1e-8, 0x3e45798ee2308c3aull, 0x3ff0000000000000ull, 0x3e45798ee2308c3aull},
        {0.02f, 0x3f947a87c5f7a895ull, 0x3feffe5c9566c823ull, 0x3f947a2e5602b3cbull},
        {-0.02f * 1.5, 0xbf9eb723e6129cc4ull, 0x3feffc505a3820a5ull, 0xbf9eb5f638a0d3a8ull},
        {0.1, 0x3fb98eaecb8bcb2cull, 0x3fefd712f9a817c1ull, 0x3fb983e282e2cc4dull},
        {-(20.0 / 3) * std::numbers::pi / 360, 0xbfadc528b5343a86ull, 0x3feff223f3635ce3ull, 0xbfadc0dfc8057ccdull},
        {0.5, 0x3fdeaee8744b05f0ull, 0x3fec1528065b7d50ull, 0x3fddac670561bb4full},
        {std::numbers::pi / 2, 0x3ff0000000000000ull, 0x3c91a62633145c07ull, 0x3ff00fe987ed02ffull},
        {-std::numbers::pi / 2, 0xbff0000000000000ull, 0x3c91a62633145c07ull, 0xbff00fe987ed02ffull},
        {1.0, 0x3feaed548f090ceeull, 0x3fe14a280fb5068cull, 0x3fe921fb54442d18ull},
        {2.5, 0x3fe326af0dcfcab1ull, 0xbfe9a2f7ef858b7dull, 0x3ff30b6d796a4da8ull},
        {std::numbers::pi, 0x3ca1a62633145c07ull, 0xbff0000000000000ull, 0x3ff433b8a322ddd3ull},
        {-7.0, 0xbfe50608c26d0a08ull, 0x3fe81ff79ed92017ull, 0xbff6dcc57bb565fdull},
        {100.0, 0xbfe03425b78c4db8ull, 0x3feb981dbf665fdfull, 0x3ff8f905eb2def22ull},
        {1e6, 0xbfd6664b2568d867ull, 0x3fedf9df9906d32cull, 0x3ff921fa47d4b30dull},
        {1e22, 0xbfeb453ab76bf397ull, 0x3fe0be2cef01c8f4ull, 0x3ff921fb54442d18ull},
        {DBL_MAX, 0x3f7452fc98b34e97ull, 0xbfefffe62ecfab75ull, 0x3ff921fb54442d18ull},
        {std::numeric_limits<double>::infinity(), 0xfff8000000000000ull, 0xfff8000000000000ull, 0x3ff921fb54442d18ull},
        {-std::numeric_limits<double>::infinity(), 0xfff8000000000000ull, 0xfff8000000000000ull, 0xbff921fb54442d18ull},
        // Half angles of mouse moves of whole pixels where one of glibc's
        // results is not the nearest double of the exact value, so that
        // another library, or glibc in long double, is likely to differ.
        {-(464 / 3.0) * std::numbers::pi / 360, 0xbfef38a01a2a9fa7ull, 0x3fcc11526bcca96aull, 0xbfeddc5aceadd0caull},
        {-(535 / 3.0) * std::numbers::pi / 360, 0xbfefff223032c03bull, 0x3f8dc930e628cae9ull, 0xbfeffd3c068706f5ull},
        {-(574 / 3.0) * std::numbers::pi / 360, 0xbfefd7f79a57b23bull, 0xbfb9471448f5cb5eull, 0xbff07fb4c3d7f8c0ull},
        {-(609 / 3.0) * std::numbers::pi / 360, 0xbfef5b8b0ddc720full, 0xbfc984e37318b212ull, 0xbff0e90bea107694ull},
        {-(1124 / 3.0) * std::numbers::pi / 360, 0x3fc0568fbf959b46ull, 0xbfefbcfe08ac0fe9ull, 0xbff4623ac495f6c9ull},
        {-(1455 / 3.0) * std::numbers::pi / 360, 0x3fec62648af6576full, 0xbfdd8d4a0e345740ull, 0xbff56ba48f42c357ull},
        {-(9893 / 3.0) * std::numbers::pi / 360, 0x3fdedd675664e323ull, 0xbfec0868388425c0ull, 0xbff893b4b7e76d9bull},
        {-(10790 / 3.0) * std::numbers::pi / 360, 0x3f9dc8626f42970full, 0x3feffc88ccce07feull, 0xbff89f867b713d57ull},
};

TEST(Maths, GivesGlibcsBitsForTheSimulationsAnglesAndEdgeValues)
{
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.X);
        const double s = Sin(c.X), co = Cos(c.X), t = Atan(c.X);
        // A NaN counts by being one: its sign and payload are not part of a run.
        if (std::isnan(s) || std::isnan(co)) {
            EXPECT_TRUE(std::isnan(s) && std::isnan(co));
            EXPECT_TRUE((c.Sin & 0x7ff0000000000000ull) == 0x7ff0000000000000ull);
        } else {
            EXPECT_EQ(Bits(s), c.Sin);
            EXPECT_EQ(Bits(co), c.Cos);
        }
        EXPECT_EQ(Bits(t), c.Atan);

        double s2 = 0, c2 = 0;
        SinCos(c.X, s2, c2);
        EXPECT_EQ(Bits(s2), Bits(s));
        EXPECT_EQ(Bits(c2), Bits(co));
    }
}

TEST(Maths, NaNGivesNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double s = 0, c = 0;
    SinCos(nan, s, c);
    EXPECT_TRUE(std::isnan(Sin(nan)) && std::isnan(Cos(nan)) && std::isnan(Atan(nan)));
    EXPECT_TRUE(std::isnan(s) && std::isnan(c));
}

}  // namespace
