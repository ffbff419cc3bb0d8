// One tick of a walker: controls to walking, running, strafing, turning,
// jumping and hopping, then cell membership, collisions and the limb swing.
#include <cmath>
#include <cstddef>

#include "camera/camera.h"
#include "common/maths.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "maze/maze_draw.h"
#include "motion/motion.h"
#include "walkers/walker.h"

namespace {

constexpr double GroundTolerance = 0.085;
constexpr double WalkSpeed = 2.5;
constexpr double RunSpeed = 8.0;
constexpr double MomentumCap = 5.0;
constexpr double MoveGrowth = 1.05;
constexpr double MoveDecay = 1.1;
constexpr float TurnFactor = 1.5f;  // growth and decay of a turn control
constexpr double HalfPi = 1.5707963267948966;
constexpr double JumpLiftStep = 0.1;
constexpr double HopLiftStep = 0.04;
constexpr double AirTimeStep = 0.001;
constexpr double FallFactor = 12.0;
constexpr double HeadRoom = 2.0;
constexpr double FloorRest = 0.68;
constexpr double WalkSwing = 5.0;
constexpr double RunSwing = 15.0;

double Sign(double v)
{
    return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0);
}

// (x, z) turned by a radians; a positive angle turns to the walker's left.
TVecXZ Rotate(double x, double z, double a)
{
    double s, c;
    SinCos(a, s, c);
    return {s * z + c * x, c * z - s * x};
}

// A held control, or a released one still coasting, acts with its momentum
// M, which then grows (held) or decays (released); at rest it goes back to 1.
template <typename TAction>
void ApplyControl(TWalker& W, int key, double growth, double decay, TAction&& action)
{
    double& M = W.Momentum[key];
    const bool held = W.Keys[key];
    if (held || M > 1.0) {
        action(M);
        if (held)
            M *= growth;
        else
            M /= decay;
    } else {
        M = 1.0;
    }
}

// Forward (+1) or back (-1) along Move.
void MoveAlong(TWalker& W, int key, double dir, double v)
{
    ApplyControl(W, key, MoveGrowth, MoveDecay, [&](double M) {
        W.Pos.X += dir * (W.Move.X * M * v);
        W.Pos.Y += dir * (W.Move.Y * M * v);
        W.Pos.Z += dir * (W.Move.Z * M * v);
    });
}

// Sideways along Move turned by angle; height is not changed.
void Strafe(TWalker& W, int key, double angle, double v)
{
    ApplyControl(W, key, MoveGrowth, MoveDecay, [&](double M) {
        W.Side = Rotate(W.Move.X, W.Move.Z, angle);
        W.Pos.X += W.Side.X * M * v;
        W.Pos.Z += W.Side.Z * M * v;
    });
}

// Turns Face by TurnStep times the momentum; dir +1 left, -1 right.
void Turn(TWalker& W, int key, double dir)
{
    ApplyControl(W, key, TurnFactor, TurnFactor, [&](double M) {
        const double a = dir * static_cast<double>(TurnStep) * M;
        W.Side = Rotate(W.Face.X, W.Face.Z, a);
        W.Face = W.Side;
    });
}

bool HasCeiling(int32_t c)
{
    return c >= 0 && c <= CellCount && static_cast<size_t>(c) < Cells.size() && Cells[c].Faces[FaceCeiling];
}

}  // namespace

void LandWalker(int w)
{
    if (w < 0 || w >= MaxWalkers)
        return;
    TWalker& W = Walkers[w];
    W.Jumping = false;
    W.Hopping = false;
    W.JumpLift = 0.0;
    W.HopLift = 0.0;
    if (W.JumpKey)
        W.JumpSwingDone = true;
}

void StepWalker(int w)
{
    if (w < 0 || w >= MaxWalkers)
        return;
    TWalker& W = Walkers[w];
    const TWalker& Player = Walkers[0];

    if (IsBot(w))
        ThinkBot(w);

    // A bot in mode 2 walks, strafes, runs and jumps with the player's controls.
    if (IsBot(w) && W.Mode == 2) {
        W.Keys[KeyForward] = Player.Keys[KeyForward];
        W.Keys[KeyBack] = Player.Keys[KeyBack];
        W.Keys[KeyStrafeRight] = Player.Keys[KeyStrafeRight];
        W.Keys[KeyStrafeLeft] = Player.Keys[KeyStrafeLeft];
        W.RunKey = Player.RunKey;
        W.JumpKey = Player.JumpKey;
    }

    W.PrevPos = W.Pos;

    double v;
    if (W.RunKey) {
        W.SwingRate = Sign(W.SwingRate) * RunSwing;
        v = RunSpeed;
    } else {
        W.SwingRate = Sign(W.SwingRate) * WalkSwing;
        v = WalkSpeed;
    }

    for (double& M : W.Momentum)
        if (M > MomentumCap)
            M = MomentumCap;

    // On the ground the travel direction follows the facing; in the air the
    // course of the jump is kept.
    if (std::fabs(W.Pos.Y - W.GroundY) <= GroundTolerance) {
        W.Move.X = W.Face.X;
        W.Move.Z = W.Face.Z;
    }

    // The player stands still in mode 2 while the bots copy his controls.
    if (!(w == 0 && Player.Mode == 2)) {
        MoveAlong(W, KeyForward, 1.0, v);
        MoveAlong(W, KeyBack, -1.0, v);
        Strafe(W, KeyStrafeRight, -HalfPi, v);
        Strafe(W, KeyStrafeLeft, HalfPi, v);
    }

    Turn(W, KeyTurnLeft, 1.0);
    Turn(W, KeyTurnRight, -1.0);

    // Jump and hop start; a jump always starts from the rest height.
    if (W.JumpKey) {
        W.JumpLift = JumpLiftStep;
        if (!W.Jumping) {
            W.AirTime = 0.0;
            W.JumpSwingDone = false;
            W.Pos.Y = W.GroundY;
        }
        W.Jumping = true;
    }
    if (W.RunKey) {
        W.HopLift = HopLiftStep;
        if (!W.Hopping)
            W.AirTime = 0.0;
        W.Hopping = true;
    }
    if (W.Jumping || W.Hopping)
        W.AirTime += AirTimeStep;

    // Fall, then lift unless a ceiling is in the way of the head.
    if (W.Pos.Y >= W.GroundY) {
        W.Pos.Y -= FallFactor * W.AirTime;
        if (!HasCeiling(W.CellIndex) || W.Pos.Y + W.JumpLift + W.HopLift < HeadRoom)
            W.Pos.Y = W.Pos.Y + W.JumpLift + W.HopLift;
    }

    if (W.Pos.Y < W.GroundY) {
        W.Pos.Y = W.GroundY;
        LandWalker(w);
    }

    // Cell membership: a move out of every open cell is undone in x and z.
    if (!CellContains(W.CellIndex, W.Pos.X, W.Pos.Z)) {
        int32_t found = FindCell(1, W.Pos.X, W.Pos.Z);
        if (found == 0) {
            W.Pos.X = W.PrevPos.X;
            W.Pos.Z = W.PrevPos.Z;
            found = FindCell(W.CellIndex, W.Pos.X, W.Pos.Z);
            if (found == 0)
                found = W.CellIndex;
        }
        W.CellIndex = found;
        if (w == LocalWalker)
            UpdateVisibility();
    }

    if (!CollideWithWalkers(w))
        W.GroundY = FloorRest;

    if (CollideWithCell(w, W.CellIndex) && IsBot(w))
        NudgeTurn(w);

    // The camera's target and light 0 follow this machine's player.
    if (w == LocalWalker) {
        if (FullScreen) {
            LookTarget[0] = static_cast<float>(W.Pos.X + CamForward.X);
            LookTarget[1] = static_cast<float>(W.Pos.Y + CamForward.Y);
            LookTarget[2] = static_cast<float>(W.Pos.Z + CamForward.Z);
            SpotDirection[0] = static_cast<float>(CamForward.X);
            SpotDirection[1] = static_cast<float>(CamForward.Y);
            SpotDirection[2] = static_cast<float>(CamForward.Z);
        } else {
            LookTarget[0] = static_cast<float>(W.Pos.X + W.Face.X);
            LookTarget[1] = static_cast<float>(W.Pos.Y + W.Move.Y);
            LookTarget[2] = static_cast<float>(W.Pos.Z + W.Face.Z);
            SpotDirection[0] = static_cast<float>(W.Face.X);
            SpotDirection[1] = static_cast<float>(W.Move.Y);
            SpotDirection[2] = static_cast<float>(W.Face.Z);
        }
        LightPosition[0] = static_cast<float>(W.Pos.X);
        LightPosition[2] = static_cast<float>(W.Pos.Z);
    }

    SwingLimbs(w);
}
