// The bots' controls for one tick: chasing and steering toward the player,
// wandering, and random runs, jumps and stops. Every random draw is made only
// when its step is reached, so a run is reproducible from the seed.
#include <cmath>

#include "camera/camera.h"
#include "common/random.h"
#include "common/settings.h"
#include "motion/motion.h"
#include "walkers/walker.h"

namespace {

constexpr double ChaseDistance = 2.0;

int Sign(double v)
{
    return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
}

// Sets the turn controls so that the travel heading moves toward the bearing
// of the player; none within the dead band of the headings divided by 10.
void SteerTowardPlayer(TWalker& B, const TVec3& Pp)
{
    double u = HeadingDegrees(B.Move.X, B.Move.Z);
    double t = HeadingDegrees(Pp.X - B.Pos.X, Pp.Z - B.Pos.Z);
    if (Sign(u) == -Sign(t) && std::fabs(u - t) > 180.0) {
        if (u >= 0.0)
            t += 360.0;
        else
            u += 360.0;
    }
    // A left turn lowers the heading.
    B.Keys[KeyTurnLeft] = u > t;
    B.Keys[KeyTurnRight] = !(u > t);
    if (RoundHalfEven(u / 10.0) == RoundHalfEven(t / 10.0)) {
        B.Keys[KeyTurnLeft] = false;
        B.Keys[KeyTurnRight] = false;
    }
}

// The player a chasing bot runs at: the nearest one (the first of equals);
// with one player, walker 0. Following the controls follows walker 0.
TVec3 ChasedPlayer(const TWalker& B)
{
    if (B.Mode != 1)
        return Walkers[0].Pos;
    int best = 0;
    double bestD = 0;
    for (int i = 0; i < WalkerCount && i < MaxWalkers; ++i) {
        if (!WalkerIsPlayer[i])
            continue;
        const double dx = B.Pos.X - Walkers[i].Pos.X, dz = B.Pos.Z - Walkers[i].Pos.Z;
        const double d = dx * dx + dz * dz;
        if (i == 0 || d < bestD) {
            best = i;
            bestD = d;
        }
    }
    return Walkers[best].Pos;
}

}  // namespace

void ThinkBot(int w)
{
    // Only bots think; the player's controls come from the keyboard.
    if (w < 1 || w >= MaxWalkers)
        return;
    TWalker& B = Walkers[w];
    const TVec3 Pp = ChasedPlayer(B);

    if (B.Mode == 1 || B.Mode == 2) {
        const double dx = B.Pos.X - Pp.X, dz = B.Pos.Z - Pp.Z;
        const double d = std::sqrt(dx * dx + dz * dz);
        if (d > ChaseDistance) {
            B.RunKey = true;
            B.Keys[KeyForward] = true;
            B.Halted = false;
        } else if (Random(10) == 0) {
            B.Keys[KeyStrafeRight] = false;
            B.Keys[KeyStrafeLeft] = false;
            B.Keys[KeyForward] = false;
            B.RunKey = false;
            B.Halted = true;
        }
        if (!B.Halted || B.Mode == 2)
            SteerTowardPlayer(B, Pp);
    }

    if (Random(20) != 0) {
        if (Random(30) == 0)
            for (bool& k : B.Keys)
                k = false;
        return;
    }

    if (B.Mode == 0) {
        B.Keys[KeyForward] = true;
        if (Random(2) == 0)
            B.Keys[KeyTurnLeft] = !B.Keys[KeyTurnLeft];
        else
            B.Keys[KeyTurnRight] = !B.Keys[KeyTurnRight];
        if ((B.Move.X == 0.0 || B.Move.Z == 0.0) && Random(2) == 0) {
            B.Keys[KeyStrafeRight] = false;
            B.Keys[KeyStrafeLeft] = false;
        }
    }
    if (B.Mode != 4) {
        if (Random(25) == 0)
            B.RunKey = true;
        if (Random(25) == 0)
            B.JumpKey = true;
    }
    if (Random(5) == 0)
        B.RunKey = false;
    if (Random(5) == 0)
        B.JumpKey = false;
}
