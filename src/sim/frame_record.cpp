// The records of the last two ticks and their blend.
#include "sim/frame_record.h"

#include <cmath>
#include <cstring>

#include "camera/camera.h"
#include "common/settings.h"
#include "maze/maze_draw.h"
#include "sim/sim.h"

// Holds walker poses and camera values of two ticks and makes states in between. SaveFrameRecord
// copies the live globals into the pair, FrameRecordsBlendable decides whether the pair still fits
// the game, and BlendFrameRecords builds a new record without writing to a global. PutFrameRecord
// overwrites the live globals, so whoever shows a blend must first keep the true state with
// TakeFrameRecord and put it back before the next tick, or the simulation would run on from
// blended values.
TFrameRecord FrameRecords[2] = {};

namespace {

// Farther than this in one tick is a walker put somewhere, not walking.
constexpr double JumpDistance = 2.0;
constexpr double Pi = 3.14159265358979323846;

double Mix(double a, double b, double t) { return a + (b - a) * t; }

TVec3 Mix(const TVec3& a, const TVec3& b, double t) { return {Mix(a.X, b.X, t), Mix(a.Y, b.Y, t), Mix(a.Z, b.Z, t)}; }

float MixF(float a, float b, double t) { return static_cast<float>(Mix(a, b, t)); }

// Between two directions, with the length of b; b itself where they point
// opposite ways and the mix would have none.
TVec3 Turn(const TVec3& a, const TVec3& b, double t)
{
    // A straight mix can be shorter than both ends, so it is scaled back to b's length: halfway
    // from (1, 0, 0) to (0, 1, 0) it is (0.5, 0.5, 0), length 0.707, which becomes (0.707, 0.707,
    // 0).
    const TVec3 m = Mix(a, b, t);
    const double lm = VecLength(m), lb = VecLength(b);
    if (!(lm > 1e-9))
        return b;
    return {m.X / lm * lb, m.Y / lm * lb, m.Z / lm * lb};
}

// A heading in the floor plane turned the shorter way round, its length mixed.
TVecXZ TurnXZ(const TVecXZ& a, const TVecXZ& b, double t)
{
    const double la = std::hypot(a.X, a.Z), lb = std::hypot(b.X, b.Z);
    // A zero vector has no heading to turn from or to.
    if (!(la > 0) || !(lb > 0))
        return b;
    const double ha = std::atan2(a.Z, a.X);
    double d = std::atan2(b.Z, b.X) - ha;
    // Both atan2 results lie within -Pi..Pi, so a single full turn is enough to correct the
    // difference. From 170 to -170 degrees d is -340 and becomes 20, so halfway the heading is 180
    // and not 0.
    if (d > Pi)
        d -= 2 * Pi;
    else if (d < -Pi)
        d += 2 * Pi;
    const double h = ha + d * t, l = Mix(la, lb, t);
    return {std::cos(h) * l, std::sin(h) * l};
}

double Distance(const TVec3& a, const TVec3& b)
{
    return std::sqrt((a.X - b.X) * (a.X - b.X) + (a.Y - b.Y) * (a.Y - b.Y) + (a.Z - b.Z) * (a.Z - b.Z));
}

}  // namespace

void TakeFrameRecord(TFrameRecord& R)
{
    R.Valid = true;
    R.Tick = DemoTick;
    R.WalkerCount = WalkerCount;
    R.ViewMode = ViewMode;
    R.FullScreen = FullScreen;
    for (int i = 0; i < MaxWalkers; ++i) {
        const TWalker& w = Walkers[i];
        R.Walker[i] = {w.Pos, w.Move, w.Face, w.SwingAngle, w.SpreadAngle};
    }
    R.CamUp = CamUp;
    R.CamSide = CamSide;
    R.CamForward = CamForward;
    R.ChaseEye = ChaseEye;
    R.Pitch = Pitch;
    R.CamDistance = CamDistance;
    R.EyeHeight = EyeHeight;
    std::memcpy(R.LookTarget, LookTarget, sizeof R.LookTarget);
    std::memcpy(R.LightPosition, LightPosition, sizeof R.LightPosition);
    std::memcpy(R.SpotDirection, SpotDirection, sizeof R.SpotDirection);
}

void PutFrameRecord(const TFrameRecord& R)
{
    // Only the pose fields are written. Keys, momentum, cell and the rest of each walker stay
    // live, as do the tick, walker count, view mode and full-screen flag.
    for (int i = 0; i < MaxWalkers; ++i) {
        TWalker& w = Walkers[i];
        const TWalkerPose& p = R.Walker[i];
        w.Pos = p.Pos;
        w.Move = p.Move;
        w.Face = p.Face;
        w.SwingAngle = p.SwingAngle;
        w.SpreadAngle = p.SpreadAngle;
    }
    CamUp = R.CamUp;
    CamSide = R.CamSide;
    CamForward = R.CamForward;
    ChaseEye = R.ChaseEye;
    Pitch = R.Pitch;
    CamDistance = R.CamDistance;
    EyeHeight = R.EyeHeight;
    std::memcpy(LookTarget, R.LookTarget, sizeof LookTarget);
    std::memcpy(LightPosition, R.LightPosition, sizeof LightPosition);
    std::memcpy(SpotDirection, R.SpotDirection, sizeof SpotDirection);
}

void SaveFrameRecord()
{
    FrameRecords[0] = FrameRecords[1];
    TakeFrameRecord(FrameRecords[1]);
}

bool FrameRecordsBlendable()
{
    const TFrameRecord& a = FrameRecords[0];
    const TFrameRecord& b = FrameRecords[1];
    // The record is saved before the caller counts the tick, so records of ticks 6 and 7 fit only
    // while DemoTick is 8.
    return a.Valid && b.Valid && a.Tick + 1 == b.Tick && DemoTick == b.Tick + 1 && a.WalkerCount == b.WalkerCount &&
           b.WalkerCount == WalkerCount && a.ViewMode == b.ViewMode && b.ViewMode == ViewMode &&
           a.FullScreen == b.FullScreen && b.FullScreen == FullScreen;
}

TFrameRecord BlendFrameRecords(const TFrameRecord& A, const TFrameRecord& B, double T)
{
    // Starting from B gives the result B's tick, counts and flags, and whatever is skipped below
    // simply keeps B's value.
    TFrameRecord R = B;
    for (int i = 0; i < MaxWalkers; ++i) {
        const TWalkerPose& a = A.Walker[i];
        const TWalkerPose& b = B.Walker[i];
        if (Distance(a.Pos, b.Pos) > JumpDistance)
            continue;
        TWalkerPose& r = R.Walker[i];
        r.Pos = Mix(a.Pos, b.Pos, T);
        r.Move = Mix(a.Move, b.Move, T);
        r.Face = TurnXZ(a.Face, b.Face, T);
        r.SwingAngle = Mix(a.SwingAngle, b.SwingAngle, T);
        r.SpreadAngle = Mix(a.SpreadAngle, b.SpreadAngle, T);
    }
    R.CamUp = Turn(A.CamUp, B.CamUp, T);
    R.CamSide = Turn(A.CamSide, B.CamSide, T);
    R.CamForward = Turn(A.CamForward, B.CamForward, T);
    // The eye is tested by its own movement, so it can snap to B while the walkers are still
    // blended.
    R.ChaseEye = Distance(A.ChaseEye, B.ChaseEye) > JumpDistance ? B.ChaseEye : Mix(A.ChaseEye, B.ChaseEye, T);
    R.Pitch = Mix(A.Pitch, B.Pitch, T);
    R.CamDistance = Mix(A.CamDistance, B.CamDistance, T);
    R.EyeHeight = MixF(A.EyeHeight, B.EyeHeight, T);
    // The look target and the light follow the player: where it jumped, they do.
    const int local = LocalWalker >= 0 && LocalWalker < MaxWalkers ? LocalWalker : 0;
    if (Distance(A.Walker[local].Pos, B.Walker[local].Pos) <= JumpDistance) {
        for (int k = 0; k < 3; ++k) {
            R.LookTarget[k] = MixF(A.LookTarget[k], B.LookTarget[k], T);
            R.SpotDirection[k] = MixF(A.SpotDirection[k], B.SpotDirection[k], T);
        }
        for (int k = 0; k < 4; ++k)
            R.LightPosition[k] = MixF(A.LightPosition[k], B.LightPosition[k], T);
    }
    return R;
}

void KeepLiveLook(TFrameRecord& R, const TFrameRecord& Live)
{
    R.CamUp = Live.CamUp;
    R.CamSide = Live.CamSide;
    R.CamForward = Live.CamForward;
    R.Pitch = Live.Pitch;
    const int local = LocalWalker >= 0 && LocalWalker < MaxWalkers ? LocalWalker : 0;
    TWalkerPose& p = R.Walker[local];
    const TVec3& f = R.CamForward;
    // One CamForward ahead of the record's own position, not Live's: from (3, 0.68, 5) with
    // forward (0, 0, 1) the target is (3, 0.68, 6).
    R.LookTarget[0] = static_cast<float>(p.Pos.X + f.X);
    R.LookTarget[1] = static_cast<float>(p.Pos.Y + f.Y);
    R.LookTarget[2] = static_cast<float>(p.Pos.Z + f.Z);
    R.SpotDirection[0] = static_cast<float>(f.X);
    R.SpotDirection[1] = static_cast<float>(f.Y);
    R.SpotDirection[2] = static_cast<float>(f.Z);
    const double h = std::sqrt(f.X * f.X + f.Z * f.Z);
    // Looking straight up or down leaves no direction in the floor plane, so the facing stays as
    // it was and nothing is divided by zero. With X 0.3 and Z 0.4, h is 0.5 and the facing becomes
    // (0.6, 0.8) times ForwardLength.
    if (h > 0) {
        p.Face.X = f.X / h * ForwardLength;
        p.Face.Z = f.Z / h * ForwardLength;
    }
}

void ResetFrameRecords()
{
    // This clears Valid as well, so nothing can be blended until two new ticks have been saved.
    FrameRecords[0] = TFrameRecord{};
    FrameRecords[1] = TFrameRecord{};
}
