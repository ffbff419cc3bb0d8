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

namespace {

constexpr double SightRange = 32.0;

bool Within(const TVec3& p, double refX, double refZ)
{
    const double dx = p.X - refX, dz = p.Z - refZ;
    return std::sqrt(dx * dx + dz * dz) <= SightRange;
}

// A run of columns First..Last of one row; empty when First > Last.
struct TSpan {
    int64_t First = 0, Last = -1;
};

// The columns of a row of Length positions, with centre z = rowZ, whose
// centres may lie within reach of (aroundX, aroundZ): the chord of the circle
// with a position to spare on both sides.
TSpan SpanAround(double aroundX, double aroundZ, double rowZ, size_t Length)
{
    const double dz = std::fabs(rowZ - aroundZ);
    if (!(dz <= SightRange + 2.0) || Length == 0)
        return {};
    const double half = (dz < SightRange ? std::sqrt(SightRange * SightRange - dz * dz) : 0.0) + 2.0;
    // Column c has its centre at 2c - 1.
    const double lo = std::floor((aroundX - half + 1.0) * 0.5);
    const double hi = std::ceil((aroundX + half + 1.0) * 0.5);
    const double last = static_cast<double>(Length - 1);
    if (hi < 0.0 || lo > last)
        return {};
    return {lo < 0.0 ? 0 : static_cast<int64_t>(lo), static_cast<int64_t>(std::min(hi, last))};
}

// The rows whose centres may lie within reach of z, as a span.
TSpan RowsAround(double z)
{
    const double lo = std::floor((z - SightRange + 1.0) * 0.5) - 1.0;
    const double hi = std::ceil((z + SightRange + 1.0) * 0.5) + 1.0;
    const double last = static_cast<double>(MapRowCount) - 1.0;
    if (MapRowCount <= 0 || hi < 0.0 || lo > last)
        return {};
    return {lo < 0.0 ? 0 : static_cast<int64_t>(lo), static_cast<int64_t>(std::min(hi, last))};
}

void SetFlags(size_t from, size_t to, double refX, double refZ)
{
    for (size_t i = from; i <= to; ++i) {
        const int32_t n = CellLookup.Numbers[i];
        if (n > 0) {
            TCell& cell = Cells[static_cast<size_t>(n)];
            cell.Visible = Within(cell.Center, refX, refZ);
        } else if (n < 0) {
            TBlock& block = Blocks[static_cast<size_t>(-static_cast<int64_t>(n))];
            block.Visible = Within(block.Center, refX, refZ);
        }
    }
}

// Sets, in the given rows, the flag of every cell and block near the old
// or the new reference point, measured from the new one; each position once.
void SetFlagsNear(TSpan rows, double oldX, double oldZ, double refX, double refZ)
{
    const TCellLookup& L = CellLookup;
    for (int64_t r = rows.First; r <= rows.Last; ++r) {
        const size_t start = L.RowStart[static_cast<size_t>(r)];
        const size_t length = L.RowStart[static_cast<size_t>(r) + 1] - start;
        const double rowZ = 2.0 * static_cast<double>(r) - 1.0;
        TSpan a = SpanAround(oldX, oldZ, rowZ, length), b = SpanAround(refX, refZ, rowZ, length);
        if (a.First > a.Last)
            a = b;
        else if (b.First > b.Last)
            b = a;
        if (a.First > a.Last)
            continue;
        if (a.First <= b.Last + 1 && b.First <= a.Last + 1) {
            SetFlags(start + static_cast<size_t>(std::min(a.First, b.First)),
                     start + static_cast<size_t>(std::max(a.Last, b.Last)), refX, refZ);
        } else {
            SetFlags(start + static_cast<size_t>(a.First), start + static_cast<size_t>(a.Last), refX, refZ);
            SetFlags(start + static_cast<size_t>(b.First), start + static_cast<size_t>(b.Last), refX, refZ);
        }
    }
}

}  // namespace

void UpdateVisibility()
{
    // Reference point: the player's cell centre, or the origin without a cell.
    double refX = 0.0, refZ = 0.0;
    const int32_t own = Walkers[LocalWalker].CellIndex;
    if (own >= 1 && own <= CellCount && static_cast<size_t>(own) < Cells.size()) {
        refX = Cells[static_cast<size_t>(own)].Center.X;
        refZ = Cells[static_cast<size_t>(own)].Center.Z;
    }

    // Only the flags within reach of the old or the new point can change; the
    // map lookup finds those positions when it matches the arrays.
    const bool arraysMatch = Cells.size() == static_cast<size_t>(CellCount) + 1 &&
                             Blocks.size() == static_cast<size_t>(BlockCount) + 1;
    if (VisibilityKnown && arraysMatch && CellLookupMatches() && std::isfinite(refX) && std::isfinite(refZ)) {
        if (refX != VisibilityRefX || refZ != VisibilityRefZ) {
            const TSpan a = RowsAround(VisibilityRefZ), b = RowsAround(refZ);
            if (a.First <= a.Last && b.First <= b.Last && a.First <= b.Last + 1 && b.First <= a.Last + 1) {
                SetFlagsNear({std::min(a.First, b.First), std::max(a.Last, b.Last)}, VisibilityRefX, VisibilityRefZ,
                             refX, refZ);
            } else {
                SetFlagsNear(a, VisibilityRefX, VisibilityRefZ, refX, refZ);
                SetFlagsNear(b, VisibilityRefX, VisibilityRefZ, refX, refZ);
            }
            VisibilityRefX = refX;
            VisibilityRefZ = refZ;
        }
        return;
    }

    const size_t cells = std::min(static_cast<size_t>(std::max(CellCount, 0)) + 1, Cells.size());
    for (size_t i = 1; i < cells; ++i)
        Cells[i].Visible = Within(Cells[i].Center, refX, refZ);
    const size_t blocks = std::min(static_cast<size_t>(std::max(BlockCount, 0)) + 1, Blocks.size());
    for (size_t i = 1; i < blocks; ++i)
        Blocks[i].Visible = Within(Blocks[i].Center, refX, refZ);
    VisibilityKnown = arraysMatch && CellLookupMatches() && std::isfinite(refX) && std::isfinite(refZ);
    VisibilityRefX = refX;
    VisibilityRefZ = refZ;
}
