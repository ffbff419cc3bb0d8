// Cell membership, collisions with the cell's walls and corner posts, contact
// between walkers (side by side or standing on a head) and the turn nudge.
#include <cmath>
#include <cstddef>

#include "common/random.h"
#include "maze/maze.h"
#include "motion/motion.h"
#include "walkers/walker.h"

namespace {

constexpr double WallMargin = 17.0 / 52.0;  // also the radius of a corner post
constexpr double HeadHeight = 0.68;
constexpr double StackReach = 1.02;

bool ValidCell(int32_t c)
{
    return c >= 0 && c <= CellCount && static_cast<size_t>(c) < Cells.size();
}

// Index-order scan, used when there is no grid matching the cells.
int32_t ScanCells(int32_t From, double x, double z)
{
    for (int32_t c = From; c <= CellCount; ++c)
        if (CellContains(c, x, z))
            return c;
    return 0;
}

}  // namespace

bool CellContains(int32_t c, double x, double z)
{
    if (!ValidCell(c))
        return false;
    const TCell& cell = Cells[c];
    return cell.Center.X - 1.0 <= x && x < cell.Center.X + 1.0 && cell.Center.Z - 1.0 <= z &&
           z < cell.Center.Z + 1.0 && !cell.HasPillar;
}

int32_t FindCell(int32_t From, double x, double z)
{
    if (From < 0)
        From = 0;
    if (From > CellCount)
        return 0;
    // Map squares are half-open and disjoint, so only the cell of the square
    // holding the point can contain it.
    const int32_t c = CellAtPoint(x, z);
    if (c < 0)
        return ScanCells(From, x, z);
    // Slot 0 comes first in a scan from 0; whatever it contains ends there.
    if (From == 0 && CellContains(0, x, z))
        return 0;
    if (c >= From && c >= 1 && CellContains(c, x, z))
        return c;
    return 0;
}

bool CollideWithCell(int w, int32_t c)
{
    if (w < 0 || w >= MaxWalkers || !ValidCell(c))
        return false;
    const TCell& cell = Cells[c];
    const TVec3& C = cell.Center;
    TWalker& W = Walkers[w];
    TVec3& P = W.Pos;
    bool touched = false;

    // Blocked sides: keep the margin; a walker exactly on the line is not moved.
    if (cell.SideBlocked[4] && P.X < C.X - 1.0 + WallMargin) {
        P.X = C.X - 1.0 + WallMargin;
        touched = true;
    }
    if (cell.SideBlocked[1] && P.Z < C.Z - 1.0 + WallMargin) {
        P.Z = C.Z - 1.0 + WallMargin;
        touched = true;
    }
    if (cell.SideBlocked[2] && P.X > C.X + 1.0 - WallMargin) {
        P.X = C.X + 1.0 - WallMargin;
        touched = true;
    }
    if (cell.SideBlocked[3] && P.Z > C.Z + 1.0 - WallMargin) {
        P.Z = C.Z + 1.0 - WallMargin;
        touched = true;
    }

    // Corner posts: one correction however many are touched, putting back the
    // coordinate across the walker's previous line of travel.
    if (cell.CornerPosts[1] || cell.CornerPosts[2] || cell.CornerPosts[3] || cell.CornerPosts[4]) {
        const double cornerX[5] = {0.0, C.X - 1.0, C.X + 1.0, C.X + 1.0, C.X - 1.0};
        const double cornerZ[5] = {0.0, C.Z - 1.0, C.Z - 1.0, C.Z + 1.0, C.Z + 1.0};
        bool onPost = false;
        for (int k = 1; k <= 4; ++k) {
            const double dx = P.X - cornerX[k];
            const double dz = P.Z - cornerZ[k];
            if (cell.CornerPosts[k] && std::sqrt(dx * dx + dz * dz) < WallMargin)
                onPost = true;
        }
        if (onPost) {
            if (std::fabs(W.PrevPos.X - C.X) > std::fabs(W.PrevPos.Z - C.Z))
                P.Z = W.PrevPos.Z;
            else
                P.X = W.PrevPos.X;
            touched = true;
        }
    }
    return touched;
}

bool CollideWithWalkers(int w)
{
    if (w < 0 || w >= MaxWalkers)
        return false;
    bool standing = false;
    TWalker& W = Walkers[w];
    const int count = WalkerCount < MaxWalkers ? WalkerCount : MaxWalkers;
    for (int o = 0; o < count; ++o) {
        if (o == w || !WalkersTouch(o, w))
            continue;
        TWalker& O = Walkers[o];
        if (std::fabs(W.Pos.Y - O.Pos.Y) < HeadHeight && W.GroundY == O.GroundY) {
            // Side by side: put the stepping walker back; if that is not enough,
            // the other one instead; if still not, both.
            const double keptX = W.Pos.X, keptZ = W.Pos.Z;
            W.Pos.X = W.PrevPos.X;
            W.Pos.Z = W.PrevPos.Z;
            bool nudgeW = true, nudgeO = false;
            if (WalkersTouch(o, w)) {
                W.Pos.X = keptX;
                W.Pos.Z = keptZ;
                O.Pos.X = O.PrevPos.X;
                O.Pos.Z = O.PrevPos.Z;
                nudgeW = false;
                nudgeO = true;
                if (WalkersTouch(o, w)) {
                    W.Pos.X = W.PrevPos.X;
                    W.Pos.Z = W.PrevPos.Z;
                    nudgeW = true;
                }
            }
            if (nudgeW)
                NudgeTurn(w);
            if (nudgeO)
                NudgeTurn(o);
        } else if (W.Pos.Y > O.Pos.Y) {
            if (W.Pos.Y - O.Pos.Y < StackReach) {
                W.GroundY = O.Pos.Y + HeadHeight;
                standing = true;
            }
        } else if (O.Pos.Y - W.Pos.Y < StackReach) {
            O.GroundY = W.Pos.Y + HeadHeight;
        }
    }
    return standing;
}

void NudgeTurn(int w)
{
    // Players steer themselves; only bots are nudged.
    if (w <= 0 || w >= MaxWalkers || !IsBot(w))
        return;
    TWalker& W = Walkers[w];
    const bool left = W.Keys[KeyTurnLeft], right = W.Keys[KeyTurnRight];
    if (!left && !right) {
        if (Random(2) == 0)
            W.Keys[KeyTurnLeft] = true;
        else
            W.Keys[KeyTurnRight] = true;
    } else if (left && right) {
        if (Random(2) == 0)
            W.Keys[KeyTurnLeft] = false;
        else
            W.Keys[KeyTurnRight] = false;
    }
}
