// The drawing-side row index of the maze. No GL.
#include "maze/draw_index.h"

#include <algorithm>
#include <cmath>

TDrawIndex DrawIndex;

namespace {

// Map row or column of a centre coordinate 2i - 1, or -1 when it is not one.
int64_t IndexOf(double v)
{
    const double i = (v + 1.0) / 2.0;
    if (!(i >= 0.0 && i < 2147483647.0) || i != std::floor(i))
        return -1;
    return static_cast<int64_t>(i);
}

// Start[r] for rows 0..rows of items numbered 1..count in reading order;
// false when the numbers do not run row by row and column by column.
template <typename TItem>
bool BuildStarts(const std::vector<TItem>& items, int32_t count, int32_t rows, std::vector<int32_t>& start)
{
    start.assign(static_cast<size_t>(rows) + 1, count + 1);
    int64_t row = -1;
    double lastX = 0.0;
    for (int32_t n = 1; n <= count; ++n) {
        const TVec3& c = items[static_cast<size_t>(n)].Center;
        const int64_t r = IndexOf(c.Z);
        if (r < 0 || r >= rows || IndexOf(c.X) < 0 || r < row || (r == row && !(c.X > lastX)))
            return false;
        for (int64_t k = row + 1; k <= r; ++k)
            start[static_cast<size_t>(k)] = n;
        row = r;
        lastX = c.X;
    }
    return true;
}

}  // namespace

void BuildDrawIndex()
{
    DrawIndex = TDrawIndex{};
    const int32_t cells = std::max<int32_t>(CellCount, 0);
    const int32_t blocks = std::max<int32_t>(BlockCount, 0);
    if (Cells.size() < static_cast<size_t>(cells) + 1 || Blocks.size() < static_cast<size_t>(blocks) + 1)
        return;
    int64_t rows = 0;
    for (int32_t n = 1; n <= cells; ++n)
        rows = std::max(rows, IndexOf(Cells[static_cast<size_t>(n)].Center.Z) + 1);
    for (int32_t m = 1; m <= blocks; ++m)
        rows = std::max(rows, IndexOf(Blocks[static_cast<size_t>(m)].Center.Z) + 1);
    if (rows > INT32_MAX - 1)
        return;
    TDrawIndex index;
    index.Rows = static_cast<int32_t>(rows);
    if (!BuildStarts(Cells, cells, index.Rows, index.CellStart) ||
        !BuildStarts(Blocks, blocks, index.Rows, index.BlockStart))
        return;
    index.Cells = cells;
    index.Blocks = blocks;
    index.CellData = Cells.data();
    index.BlockData = Blocks.data();
    DrawIndex = std::move(index);
}

bool DrawIndexCurrent()
{
    return DrawIndex.Cells == CellCount && DrawIndex.Blocks == BlockCount && DrawIndex.CellData == Cells.data() &&
           DrawIndex.BlockData == Blocks.data() && DrawIndex.Cells >= 0;
}

TMapWindow MapWindowFor(double XMin, double XMax, double ZMin, double ZMax)
{
    TMapWindow w{0, -1, 0, -1};
    if (!(XMin <= XMax) || !(ZMin <= ZMax) || DrawIndex.Rows <= 0)
        return w;
    // Column c covers x in [2c - 2, 2c]; one more on each side for rounding.
    const double c0 = std::floor(XMin / 2.0) - 1.0, c1 = std::floor(XMax / 2.0) + 2.0;
    const double r0 = std::floor(ZMin / 2.0) - 1.0, r1 = std::floor(ZMax / 2.0) + 2.0;
    const double maxRow = DrawIndex.Rows - 1.0;
    const double maxCol = 2147483646.0;
    w.Row0 = static_cast<int32_t>(std::clamp(r0, 0.0, maxRow + 1.0));
    w.Row1 = static_cast<int32_t>(std::clamp(r1, -1.0, maxRow));
    w.Col0 = static_cast<int32_t>(std::clamp(c0, 0.0, maxCol));
    w.Col1 = static_cast<int32_t>(std::clamp(c1, -1.0, maxCol));
    return w;
}
