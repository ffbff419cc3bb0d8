// Wall faces, blocked sides, corner posts and ceilings of a cell, derived from
// the map text alone, and the visibility of cells and blocks.
#include <algorithm>
#include <cmath>

#include "maze/maze.h"
#include "walkers/walker.h"

namespace {

bool IsPostChar(char ch)
{
    return ch == '0' || ch == 'o';
}

bool InsideMap(int64_t r, int64_t c)
{
    return r >= 0 && c >= 0 && r < MapRowCount && c < MapColCount;
}

char CharAt(int64_t r, int64_t c)
{
    return MapChar(static_cast<int32_t>(r), static_cast<int32_t>(c));
}

// Row and column steps towards sides 1..4 (-Z, +X, +Z, -X).
constexpr int SideRow[5] = {0, -1, 0, 1, 0};
constexpr int SideCol[5] = {0, 0, 1, 0, -1};

// Corners 1..4 as (row step, column step) of the diagonal; its two side
// neighbours are the row step alone and the column step alone.
constexpr int CornerRow[5] = {0, -1, -1, 1, 1};
constexpr int CornerCol[5] = {0, -1, 1, 1, -1};

TCell* CellSlot(int32_t n)
{
    if (n < 1 || static_cast<size_t>(n) >= Cells.size())
        return nullptr;
    return &Cells[static_cast<size_t>(n)];
}

}  // namespace

void DeriveCellFaces(int32_t r, int32_t c, int32_t n)
{
    TCell* cell = CellSlot(n);
    if (!cell)
        return;
    for (bool& f : cell->Faces)
        f = true;

    // No wall between two open positions; a pillar neighbour has no wall but
    // still cannot be walked into.
    for (int s = 1; s <= 4; ++s) {
        int64_t nr = int64_t{r} + SideRow[s], nc = int64_t{c} + SideCol[s];
        bool inside = InsideMap(nr, nc);
        char ch = inside ? CharAt(nr, nc) : '#';
        if (inside && IsOpenChar(ch))
            cell->Faces[s] = false;
        cell->SideBlocked[s] = cell->Faces[s] || (inside && ch == 'o');
    }

    // A post stands where a "0" or "o" touches the cell only at the corner.
    for (int k = 1; k <= 4; ++k) {
        cell->CornerPosts[k] = false;
        int64_t dr = int64_t{r} + CornerRow[k], dc = int64_t{c} + CornerCol[k];
        if (!InsideMap(dr, dc))
            continue;
        cell->CornerPosts[k] = IsPostChar(CharAt(dr, dc)) && !IsPostChar(CharAt(dr, c))
                               && !IsPostChar(CharAt(r, dc));
    }
}

void ApplyCeilingRule(int32_t r, int32_t c, int32_t n)
{
    TCell* cell = CellSlot(n);
    if (!cell)
        return;
    int carets = 0, spaces = 0;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) {
            if (i == 0 && j == 0)
                continue;
            int64_t nr = int64_t{r} + i, nc = int64_t{c} + j;
            if (!InsideMap(nr, nc))
                continue;
            char ch = CharAt(nr, nc);
            if (ch == '^')
                ++carets;
            else if (ch == ' ')
                ++spaces;
        }
    // A tie, blocks only included, gives a ceiling.
    cell->Faces[FaceCeiling] = carets >= spaces;
}

void UpdateVisibility()
{
    // Reference point: the player's cell centre, or the origin without a cell.
    double refX = 0.0, refZ = 0.0;
    const int32_t own = Walkers[0].CellIndex;
    if (own >= 1 && own <= CellCount && static_cast<size_t>(own) < Cells.size()) {
        refX = Cells[static_cast<size_t>(own)].Center.X;
        refZ = Cells[static_cast<size_t>(own)].Center.Z;
    }
    auto within = [&](const TVec3& p) {
        double dx = p.X - refX, dz = p.Z - refZ;
        return std::sqrt(dx * dx + dz * dz) <= 32.0;
    };
    const size_t cells = std::min(static_cast<size_t>(std::max(CellCount, 0)) + 1, Cells.size());
    for (size_t i = 1; i < cells; ++i)
        Cells[i].Visible = within(Cells[i].Center);
    const size_t blocks = std::min(static_cast<size_t>(std::max(BlockCount, 0)) + 1, Blocks.size());
    for (size_t i = 1; i < blocks; ++i)
        Blocks[i].Visible = within(Blocks[i].Center);
}
