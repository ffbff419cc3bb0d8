/*
 * Checks the vector, quaternion and heading arithmetic of the camera against values worked out by
 * hand. The tests build up from length and quaternion product to rotation about an axis, and end
 * with the angle of a direction in the x-z plane. They pass their inputs as arguments and set no
 * camera state, so they can run in any order. Most are tables of cases, with a label or the inputs
 * printed where a failing row would be hard to find.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "camera/camera.h"

namespace {

// An absolute tolerance per component, fit for the vectors of about unit size in the rotation
// table; at camera lengths near 0.005 it is relatively looser, so the length test below uses
// 1e-15.
constexpr double Eps = 1e-12;

void ExpectVec(const TVec3& got, const TVec3& want, const char* what)
{
    EXPECT_NEAR(got.X, want.X, Eps) << what;
    EXPECT_NEAR(got.Y, want.Y, Eps) << what;
    EXPECT_NEAR(got.Z, want.Z, Eps) << what;
}

TEST(Rotation, VecLengthIsEuclidean)
{
    EXPECT_DOUBLE_EQ(VecLength({3, 4, 12}), 13.0);
    EXPECT_DOUBLE_EQ(VecLength({0, 0, 0}), 0.0);
    EXPECT_DOUBLE_EQ(VecLength({-0.003, 0, -0.004}), 0.005);
}

TEST(Rotation, QuatMultiplyIsHamiltonProduct)
{
    // Components run w, x, y, z, so the real part comes first and i is {0, 1, 0, 0}.
    const TQuat i{0, 1, 0, 0}, j{0, 0, 1, 0}, k{0, 0, 0, 1};
    struct {
        TQuat p, q, r;
    } const cases[] = {
        {i, j, k},
        {j, i, {0, 0, 0, -1}},  // not commutative
        {j, k, i},
        {k, i, j},
        {i, i, {-1, 0, 0, 0}},
        // (1 + 2i + 3j + 4k)(5 + 6i + 7j + 8k) = -60 + 12i + 30j + 24k
        {{1, 2, 3, 4}, {5, 6, 7, 8}, {-60, 12, 30, 24}},
    };
    for (const auto& c : cases) {
        const TQuat r = QuatMultiply(c.p, c.q);
        EXPECT_DOUBLE_EQ(r.w, c.r.w);
        EXPECT_DOUBLE_EQ(r.x, c.r.x);
        EXPECT_DOUBLE_EQ(r.y, c.r.y);
        EXPECT_DOUBLE_EQ(r.z, c.r.z);
    }
}

TEST(Rotation, RotateAboutAxisCases)
{
    const double s30 = std::sin(std::numbers::pi / 6), c30 = std::cos(std::numbers::pi / 6);
    // A zero axis leaves only the quaternion's real part, cos(a/2), which multiplies v twice: at
    // -90 that is cos^2(45) = 0.5, so {0.4, -2, 6} becomes {0.2, -1, 3}.
    struct {
        const char* what;
        TVec3 v, axis;
        double angle;
        TVec3 want;
    } const cases[] = {
        {"+z by -90 about up goes to -x", {0, 0, 1}, {0, 1, 0}, -90, {-1, 0, 0}},
        {"+x by +90 about up goes to -z", {1, 0, 0}, {0, 1, 0}, 90, {0, 0, -1}},
        {"angle 0 leaves v", {0.3, -0.2, 0.7}, {1, 2, 3}, 0, {0.3, -0.2, 0.7}},
        {"angle 360 gives v again", {0.3, -0.2, 0.7}, {1, 2, 3}, 360, {0.3, -0.2, 0.7}},
        {"axis need not be unit", {0, 0, 2}, {0, 5, 0}, -90, {-2, 0, 0}},
        {"parallel to the axis stays", {0, 0, 0.005}, {0, 0, 3}, 73, {0, 0, 0.005}},
        {"antiparallel to the axis stays", {-2, 0, 0}, {1, 0, 0}, 41, {-2, 0, 0}},
        {"zero axis scales by cos^2(a/2): -90 halves", {0.4, -2, 6}, {0, 0, 0}, -90, {0.2, -1, 3}},
        {"zero axis at 180 gives zero", {1, 2, 3}, {0, 0, 0}, 180, {0, 0, 0}},
        {"right-hand rule about +x: +y to +z", {0, 1, 0}, {1, 0, 0}, 90, {0, 0, 1}},
        {"30 about +z turns +x toward +y", {2, 0, 0}, {0, 0, 1}, 30, {2 * c30, 2 * s30, 0}},
    };
    for (const auto& c : cases) {
        // RotateAboutAxis turns its first argument in place, so it needs a copy of the const case.
        TVec3 v = c.v;
        RotateAboutAxis(v, c.axis, c.angle);
        ExpectVec(v, c.want, c.what);
    }
}

TEST(Rotation, RotateKeepsLengthAndLeavesAxisAlone)
{
    TVec3 v{0.001, -0.004, 0.003};
    const TVec3 axis{0.2, 0.9, -0.4};
    const double len = VecLength(v);
    // 50 turns of 37.3 degrees make 1865, five full circles and 65 more, so rounding has built up
    // by the time the length is compared. The axis is about 1.005 long, not unit.
    for (int i = 0; i < 50; ++i)
        RotateAboutAxis(v, axis, 37.3);
    EXPECT_NEAR(VecLength(v), len, 1e-15);
    EXPECT_EQ(axis.X, 0.2);
    EXPECT_EQ(axis.Y, 0.9);
    EXPECT_EQ(axis.Z, -0.4);
}

TEST(Rotation, HeadingDegreesCases)
{
    // Angles run from +x toward +z, from -90 up to just under 270, so {-1, -1} is 225 and not
    // -135. The zero vector gives 90, and a negative zero z on the -x side still gives 180.
    struct {
        double x, z, want;
    } const cases[] = {
        {1, 0, 0},       {0, 1, 90},      {-1, 0, 180},    {0, -1, -90},
        {-1, -1, 225},   {0, 0, 90},      {0, -2, -90},    {-0.0, 0, 90},
        {1, 1, 45},      {1, -1, -45},    {-1, 1, 135},    {-2, -0.0, 180},
        {3, 3 * std::sqrt(3.0), 60},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(HeadingDegrees(c.x, c.z), c.want, 1e-12) << c.x << ", " << c.z;
}

TEST(Rotation, HeadingStaysInItsRange)
{
    // Just below the -x axis on either side: close to 180 from both, never
    // wrapping to -180, and just under 270 near -z from the -x half.
    EXPECT_NEAR(HeadingDegrees(-1, 1e-9), 180, 1e-6);
    EXPECT_NEAR(HeadingDegrees(-1, -1e-9), 180, 1e-6);
    // The 360 degree jump lies at -z. This direction is about 6e-11 degrees short of 270, far more
    // than a double's spacing there, so the strict comparison holds; its mirror image below lands
    // just above -90.
    const double nearDown = HeadingDegrees(-1e-12, -1);
    EXPECT_LT(nearDown, 270);
    EXPECT_GT(nearDown, 269.99);
    EXPECT_GT(HeadingDegrees(1e-12, -1), -90);
}

}  // namespace
