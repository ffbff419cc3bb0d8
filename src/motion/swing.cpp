// The pose of a figure: arms and legs swing while it walks, runs or jumps and
// the legs open and close while it steps sideways.
#include <cmath>

#include "motion/motion.h"
#include "walkers/walker.h"

namespace {

constexpr double SwingLimit = 40.0;
constexpr double SpreadLimit = 40.0;
constexpr double SpreadStep = 5.0;

double Sign(double v)
{
    return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0);
}

}  // namespace

void SwingLimbs(int w)
{
    if (w < 0 || w >= MaxWalkers)
        return;
    TWalker& W = Walkers[w];
    const bool F = W.Keys[KeyForward], B = W.Keys[KeyBack];
    const bool SR = W.Keys[KeyStrafeRight], SL = W.Keys[KeyStrafeLeft];
    const bool J = W.JumpKey, R = W.RunKey;
    double& S = W.SwingAngle;
    double& s = W.SwingRate;
    double& P = W.SpreadAngle;
    double& p = W.SpreadRate;

    // Swing; released limbs go on until the angle is back at 0. During a held
    // jump the swing stops once it has come back to 0 (or the walker landed).
    if (F || B || S != 0.0 || (J && !W.JumpSwingDone) || R) {
        if (!(W.JumpSwingDone && J))
            S += s;
        if (S == 0.0 && J && !W.JumpSwingDone)
            W.JumpSwingDone = true;
        if (std::fabs(S) >= SwingLimit) {
            s = -s;
            S = SwingLimit * Sign(S);
        }
    }

    // Walking diagonally the legs follow the swing instead of spreading.
    if ((F || B) && (SR || SL)) {
        P = ((F && SR) || (B && SL)) ? -S : S;
        return;
    }

    if (((SR || SL) && !(J || R)) || P != 0.0) {
        P += p;
        if (P >= SpreadLimit || (P == 0.0 && p < 0.0)) {
            p = -p;
            P = SpreadLimit * Sign(P);
        }
        if (P < 0.0)
            p = SpreadStep;
    }

    // Released sideways controls: the legs close at 5 per tick.
    if (!SR && !SL && P != 0.0)
        p = -SpreadStep * Sign(P);
}
