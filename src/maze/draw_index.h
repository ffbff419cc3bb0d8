// A drawing-side index of the maze: for every map row the range of cell and
// block numbers it holds, so that drawing visits only the rows and columns a
// view can reach, in number order. Built after the maze; no GL.
#pragma once

#include <cstdint>
#include <vector>

#include "maze/maze.h"

struct TDrawIndex {
    // Cells of row r are CellStart[r] .. CellStart[r + 1] - 1, blocks likewise.
    std::vector<int32_t> CellStart;
    std::vector<int32_t> BlockStart;
    int32_t Rows = 0;
    // What the index was built from; a maze that differs is drawn unindexed.
    int32_t Cells = -1, Blocks = -1;
    const void* CellData = nullptr;
    const void* BlockData = nullptr;
};

extern TDrawIndex DrawIndex;

// Builds DrawIndex from Cells and Blocks; called by start-up after BuildMaze.
// A maze whose numbers do not run in map reading order gets no index.
void BuildDrawIndex();

// True when DrawIndex was built from the maze as it is now.
bool DrawIndexCurrent();

// The rows and columns whose squares may touch the rectangle
// [XMin, XMax] x [ZMin, ZMax] of world x and z, clamped to the map.
struct TMapWindow {
    int32_t Row0, Row1, Col0, Col1;  // inclusive; empty when Row0 > Row1 or Col0 > Col1
};
TMapWindow MapWindowFor(double XMin, double XMax, double ZMin, double ZMax);

// The numbers of row r's entries whose column lies in [Col0, Col1], row by row.
template <typename TItem, typename F>
void ForEachIn(const TMapWindow& W, const std::vector<int32_t>& Start, const std::vector<TItem>& Items, F& Visit)
{
    if (W.Col0 > W.Col1)
        return;
    const double x0 = 2.0 * W.Col0 - 1.0, x1 = 2.0 * W.Col1 - 1.0;
    for (int32_t r = W.Row0; r <= W.Row1; ++r) {
        int32_t lo = Start[static_cast<size_t>(r)];
        int32_t hi = Start[static_cast<size_t>(r) + 1];
        // Centres grow along a row: find the first at or right of column Col0.
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (Items[static_cast<size_t>(mid)].Center.X < x0)
                lo = mid + 1;
            else
                hi = mid;
        }
        const int32_t end = Start[static_cast<size_t>(r) + 1];
        for (int32_t n = lo; n < end && Items[static_cast<size_t>(n)].Center.X <= x1; ++n)
            Visit(n);
    }
}

// Calls Visit(n) for every cell (or block) in the window, in number order.
// Needs DrawIndexCurrent().
template <typename F>
void ForEachCellIn(const TMapWindow& W, F&& Visit)
{
    ForEachIn(W, DrawIndex.CellStart, Cells, Visit);
}

template <typename F>
void ForEachBlockIn(const TMapWindow& W, F&& Visit)
{
    ForEachIn(W, DrawIndex.BlockStart, Blocks, Visit);
}
