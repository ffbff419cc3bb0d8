/*
 * Tests the camera state kept in globals: the direction vectors, the pitch and its limit, the view
 * number, the fog range and the zoom values. Each case begins with StartCamera, because the tests
 * share those globals, then overwrites what it needs and calls the function under test. NextView
 * changes the view and clamps the pitch, while ComputeCamera turns the state into eye, centre and
 * up and may also set the pitch limit and fog range, so the order of the two matters.
 */
#include <gtest/gtest.h>

#include "camera_setup.h"
#include "platform/platform.h"

namespace {

void ExpectVec(const TVec3& got, const TVec3& want, double eps, const char* what)
{
    EXPECT_NEAR(got.X, want.X, eps) << what;
    EXPECT_NEAR(got.Y, want.Y, eps) << what;
    EXPECT_NEAR(got.Z, want.Z, eps) << what;
}

TEST(Views, ResetCameraVectorsLevelsAlongMove)
{
    StartCamera();
    // Start-up walks along +z: the right-hand side is -x.
    ExpectVec(CamSide, {-0.005, 0, 0}, 1e-15, "side");
    ExpectVec(CamForward, {0, 0, 0.005}, 0, "forward");
    ExpectVec(CamUp, {0, 1, 0}, 0, "up");

    // After looking around, it comes back level along the new Move.
    TiltCamera(40);
    // This turns forward alone, so the three vectors no longer fit together. The reset has to
    // rebuild them from Move, here +x, which puts the side at +z.
    RotateAboutAxis(CamForward, WorldUp, 70);
    Walkers[0].Move = {0.005, 0, 0};
    ResetCameraVectors();
    EXPECT_EQ(Pitch, 0);
    ExpectVec(CamForward, {0.005, 0, 0}, 0, "forward");
    ExpectVec(CamSide, {0, 0, 0.005}, 1e-15, "side");
    ExpectVec(CamUp, {0, 1, 0}, 0, "up");
}

TEST(Views, NextViewClampsToTheNewLimit)
{
    struct {
        int from;
        // The pitch may start beyond the limit, as 80 under 55 does, which is what view 3 can
        // leave behind.
        double limitBefore, pitch;
        int to;
        double limitAfter, pitchAfter;
    } const cases[] = {
        {2, 85, 80, 3, 85, 80},    // view 3 keeps the old limit: nothing clamped
        {3, 55, 80, 1, 55, 55},    // turned 25 back up
        {3, 55, -70, 1, 55, -55},  // turned 15 back down
        {1, 55, 50, 2, 85, 50},
        {1, 55, -55, 2, 85, -55},
        {3, 55, 55, 1, 55, 55},    // exactly at the limit is left alone
        {2, 85, -85, 3, 85, -85},
    };
    for (const auto& c : cases) {
        StartCamera();
        ViewMode = c.from;
        PitchLimit = c.limitBefore;
        TiltCamera(c.pitch);
        NextView();
        EXPECT_EQ(ViewMode, c.to);
        EXPECT_EQ(PitchLimit, c.limitAfter) << c.from << " " << c.pitch;
        EXPECT_NEAR(Pitch, c.pitchAfter, 1e-12) << c.from << " " << c.pitch;

        // Both vectors sit where a plain tilt to the final pitch puts them.
        const double f = Rad(c.pitchAfter);
        // A positive pitch looks down. At 55 degrees forward is about (0, -0.0041, 0.0029) and up
        // about (0, 0.57, 0.82), still at right angles.
        ExpectVec(CamForward, {0, -0.005 * std::sin(f), 0.005 * std::cos(f)}, 1e-15, "forward");
        ExpectVec(CamUp, {0, std::cos(f), std::sin(f)}, 1e-12, "up");
        ExpectVec(CamSide, {-0.005, 0, 0}, 1e-15, "side");
    }
}

TEST(Views, PitchBeyondViewThreeLimitWaitsForClamp)
{
    StartCamera();
    ViewMode = 2;
    PitchLimit = 85;
    TiltCamera(80);
    NextView();
    ComputeCamera();  // view 3 sets its limit without clamping
    EXPECT_EQ(PitchLimit, 55);
    EXPECT_NEAR(Pitch, 80, 1e-12);
    // Pitch and the vector are checked separately, since a clamp that changed one without the
    // other would leave them disagreeing.
    EXPECT_NEAR(DownAngle(CamForward), 80, 1e-9);
    ClampPitch();
    EXPECT_NEAR(Pitch, 55, 1e-12);
    EXPECT_NEAR(DownAngle(CamForward), 55, 1e-9);
    NextView();  // 3 -> 1 -> 2 cycles
    EXPECT_EQ(ViewMode, 1);
    NextView();
    EXPECT_EQ(ViewMode, 2);
}

TEST(Views, ComputeCameraPerViewAndWindowState)
{
    const TVec3 pos{3, 0.9, -5};
    const TVec3 lt{3.5, 0.25, -4.5};  // exact in single precision
    const TVec3 chase{7, 2, 8};
    const TVec3 camUp{0.1, 0.9, 0.2};
    // No case expects this as a computed fog distance, so finding it afterwards shows that the fog
    // range was not written.
    const float untouched = 7.25f;
    struct {
        int view;
        bool full;
        bool valid;
        double limit;
        TVec3 eye, centre, up;
        float fogStart, fogEnd;
    } const cases[] = {
        {1, true, true, 55, pos, lt, camUp, 0, 30},
        {1, false, true, 55, pos, lt, {0, 1, 0}, 0, 30},
        {2, true, true, 85, chase, {3.5, 0.75, -4.5}, {0, 1, 0}, 3.5f, 33.5f},
        // Windowed: 700 Moves back from Pos, 2 above the floor's eye height.
        {2, false, true, 85, {3 - 2.1, 2.68 - 0.7, -5 - 2.8}, {3.5, 0.68, -4.5}, {0, 1, 0}, 3.5f, 33.5f},
        {3, true, true, 55, {3, 42, -5}, lt, {0, 0, -1}, untouched, untouched},
        {3, false, true, 55, {3, 42, -5}, lt, {0, 0, -1}, untouched, untouched},
        {0, true, false, -1, {}, {}, {}, untouched, untouched},
        {4, false, false, -1, {}, {}, {}, untouched, untouched},
    };
    for (const auto& c : cases) {
        StartCamera();
        ViewMode = c.view;
        FullScreen = c.full;
        PitchLimit = -1;
        FogStart = FogEnd = untouched;
        Walkers[0].Pos = pos;
        // Slightly longer than CamForward, about 0.0051 against 0.005, so a windowed fog start of
        // 3.5 shows that the distance is measured with CamForward. The windowed eye does use Move:
        // its X is 3 - 700 * 0.003 = 0.9.
        Walkers[0].Move = {0.003, 0.001, 0.004};
        LookTarget[0] = 3.5f;
        LookTarget[1] = 0.25f;
        LookTarget[2] = -4.5f;
        // Differs from LookTarget's 0.25 and from the 0.68 used in the window, so the height of
        // the centre shows which one was taken.
        EyeHeight = 0.75f;
        ChaseEye = chase;
        CamUp = camUp;
        CamForward = {0, -0.003, 0.004};  // length 0.005: fog from 3.5
        const TLookAt cam = ComputeCamera();
        SCOPED_TRACE(testing::Message() << "view " << c.view << (c.full ? " full" : " windowed"));
        EXPECT_EQ(cam.Valid, c.valid);
        EXPECT_EQ(PitchLimit, c.limit);
        EXPECT_FLOAT_EQ(FogStart, c.fogStart);
        EXPECT_FLOAT_EQ(FogEnd, c.fogEnd);
        if (!c.valid)
            continue;
        ExpectVec(cam.Eye, c.eye, 1e-12, "eye");
        ExpectVec(cam.Center, c.centre, 1e-7, "centre");
        // Tolerance 0: view 1 on the full screen hands CamUp on as it stands, without normalising
        // it.
        ExpectVec(cam.Up, c.up, 0, "up");
    }
}

TEST(Views, ChaseFogFollowsTheDistance)
{
    // The fog starts at CamDistance times the length of CamForward, 1234 * 0.005, and ends 30
    // beyond that.
    StartCamera();
    ViewMode = 2;
    CamDistance = 1234;  // 6.17 units
    ComputeCamera();
    EXPECT_FLOAT_EQ(FogStart, 6.17f);
    EXPECT_FLOAT_EQ(FogEnd, 36.17f);
    FullScreen = false;  // the same distance when windowed
    ComputeCamera();
    EXPECT_FLOAT_EQ(FogStart, 6.17f);
}

// In the top view a key moves the height by 1, within 4 to 80. In the chase view it moves the
// target distance by 50, within 200 to 5000. Minus leaves CamDistance alone, while plus copies the
// new target into it before the lower limit is applied: from 200 the target drops to 150,
// CamDistance takes the 150, and the target goes back to 200.
TEST(Views, ZoomKeys)
{
    struct {
        const char* what;
        int view;
        float top;
        double target, dist;
        int key, presses;
        float topAfter;
        double targetAfter, distAfter;
    } const cases[] = {
        {"top: - raises", 3, 42, 700, 700, VKEY_SUBTRACT, 1, 43, 700, 700},
        {"top: + lowers", 3, 42, 700, 700, VKEY_ADD, 1, 41, 700, 700},
        {"top: stays at 80", 3, 80, 700, 700, VKEY_SUBTRACT, 1, 80, 700, 700},
        {"top: stays at 4", 3, 4, 700, 700, VKEY_ADD, 1, 4, 700, 700},
        {"top: eleven + from 42", 3, 42, 700, 700, VKEY_ADD, 11, 31, 700, 700},
        {"chase: - moves the target out", 2, 42, 700, 700, VKEY_SUBTRACT, 1, 42, 750, 700},
        {"chase: + pulls in at once", 2, 42, 700, 300, VKEY_ADD, 1, 42, 650, 650},
        {"chase: + at 200 copies 150 first", 2, 42, 200, 200, VKEY_ADD, 1, 42, 200, 150},
        {"chase: stays at 5000", 2, 42, 5000, 5000, VKEY_SUBTRACT, 1, 42, 5000, 5000},
        {"first person: nothing", 1, 42, 700, 700, VKEY_ADD, 1, 42, 700, 700},
        {"first person: nothing", 1, 42, 700, 700, VKEY_SUBTRACT, 1, 42, 700, 700},
        {"other key: nothing", 3, 42, 700, 700, 'V', 1, 42, 700, 700},
        {"other key: nothing", 2, 42, 700, 300, 'V', 1, 42, 700, 300},
    };
    for (const auto& c : cases) {
        StartCamera();
        ViewMode = c.view;
        TopViewHeight = c.top;
        CamDistanceTarget = c.target;
        CamDistance = c.dist;
        for (int i = 0; i < c.presses; ++i)
            ZoomKey(c.key);
        EXPECT_EQ(TopViewHeight, c.topAfter) << c.what;
        EXPECT_EQ(CamDistanceTarget, c.targetAfter) << c.what;
        EXPECT_EQ(CamDistance, c.distAfter) << c.what;
    }
}

}  // namespace
