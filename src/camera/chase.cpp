// Third-person clearance: pull the chase eye in until it lies in an open
// cell's clear space, or high above anything but a block.
#include <cmath>
#include <cstddef>

#include "camera/camera.h"
#include "maze/maze.h"
#include "walkers/walker.h"

namespace {

// The eye keeps 17/208 from blocked sides, floors and ceilings: limits at
// 191/208 from a cell's centre. They are formed as one exact fraction
// (208 * centre +- 191) / 208 so that a limit is the nearest double to the
// true value; centre + 191.0/208 rounds twice and lands a hair off near 0.
double Limit(double centre, double offset208)
{
    return (centre * 208.0 + offset208) / 208.0;
}

// A ceiling stops the eye only while the player's head is below this height
// (Pos.Y + 191/416 < 2).
constexpr double CeilingFreeY = 641.0 / 416.0;

// Above this (2 + 191/208) an eye that no cell holds is judged by the blocks.
constexpr double HighLimit = 607.0 / 208.0;

constexpr double DistanceStep = 5;

TVec3 EyeAt(double D)
{
    const TVec3& p = Walkers[LocalWalker].Pos;
    return {p.X - D * CamForward.X, static_cast<double>(EyeHeight) - D * CamForward.Y,
            p.Z - D * CamForward.Z};
}

int32_t UsableCellCount()
{
    const auto slots = static_cast<int32_t>(Cells.size()) - 1;
    return CellCount < slots ? CellCount : slots;
}

// The first cell in index order that takes the eye, if any. Only the cell of
// the map square holding the eye can take it, so the map grid finds it at
// once; without a grid the cells are scanned.
bool EyeInSomeCell(const TVec3& e)
{
    const int32_t at = CellAtPoint(e.X, e.Z);
    if (at >= 0)
        return at >= 1 && EyeInCell(at, e.X, e.Y, e.Z);
    const int32_t n = UsableCellCount();
    for (int32_t c = 1; c <= n; ++c)
        if (EyeInCell(c, e.X, e.Y, e.Z))
            return true;
    return false;
}

bool EyeAccepted(const TVec3& e)
{
    return EyeInSomeCell(e) || (e.Y > HighLimit && !EyeOverBlocks(e.X, e.Y, e.Z));
}

}  // namespace

bool EyeInCell(int32_t c, double x, double y, double z)
{
    if (c < 1 || c > UsableCellCount())
        return false;
    const TCell& cell = Cells[static_cast<size_t>(c)];
    const TVec3& C = cell.Center;
    // Square edges: the lower one belongs to this cell, the upper to the next.
    if (x < C.X - 1)
        return false;
    if (x < Limit(C.X, -191) && cell.SideBlocked[4])
        return false;
    if (x >= C.X + 1)
        return false;
    if (x >= Limit(C.X, 191) && cell.SideBlocked[2])
        return false;
    if (z < C.Z - 1)
        return false;
    if (z < Limit(C.Z, -191) && cell.SideBlocked[1])
        return false;
    if (z >= C.Z + 1)
        return false;
    if (z >= Limit(C.Z, 191) && cell.SideBlocked[3])
        return false;
    if (y < Limit(C.Y, -191) && cell.Faces[FaceFloor])
        return false;
    if (y >= Limit(C.Y, 191) && cell.Faces[FaceCeiling] && Walkers[LocalWalker].Pos.Y < CeilingFreeY)
        return false;
    return !cell.HasPillar;
}

bool EyeOverBlocks(double x, double /*y*/, double z)
{
    // True when (x, z) lies on the square of some block: a high eye there is
    // refused, so the camera may look over walls but never hovers on a block.
    if (CellAtPoint(x, z) >= 0) {
        // With the map grid: a block is a position that has a character and
        // is not open (missing positions of short rows are neither).
        const int32_t r = MapIndexAt(z, MapRowCount);
        const int32_t c = MapIndexAt(x, MapColCount);
        if (r < 0 || c < 0 || static_cast<size_t>(r) >= MapRows.size())
            return false;
        const std::string& row = MapRows[static_cast<size_t>(r)];
        return static_cast<size_t>(c) < row.size() && !IsOpenChar(row[static_cast<size_t>(c)]);
    }
    const auto slots = static_cast<int32_t>(Blocks.size()) - 1;
    const int32_t n = BlockCount < slots ? BlockCount : slots;
    for (int32_t b = 1; b <= n; ++b) {
        const TVec3& C = Blocks[static_cast<size_t>(b)].Center;
        if (C.X - 1 <= x && x < C.X + 1 && C.Z - 1 <= z && z < C.Z + 1)
            return true;
    }
    return false;
}

void ClearChaseEye()
{
    // Shorten the distance until the eye is clear. The search stops at
    // distance 0 with the eye at the player's position, so it ends even when
    // no eye is acceptable (no cells, or a ceiling just above EyeHeight).
    for (;;) {
        ChaseEye = EyeAt(CamDistance);
        if (EyeAccepted(ChaseEye))
            return;
        const double next = CamDistance - DistanceStep;
        if (!(next > 0) || !std::isfinite(next)) {
            CamDistance = 0;
            ChaseEye = EyeAt(0);
            return;
        }
        CamDistance = next;
    }
}
