// The maze model's globals.
#include "maze/maze.h"

std::vector<std::string> MapRows;
int32_t MapRowCount = 0;
int32_t MapColCount = 0;
std::vector<TCell> Cells(1, TCell{});
std::vector<TBlock> Blocks(1, TBlock{});
int32_t CellCount = 0;
int32_t BlockCount = 0;
bool MapMissing = false;
std::vector<int32_t> CellGrid;

void ResetMazeGlobals()
{
    MapRows.clear();
    MapRowCount = 0;
    MapColCount = 0;
    Cells.assign(1, TCell{});
    Blocks.assign(1, TBlock{});
    CellCount = 0;
    BlockCount = 0;
    MapMissing = false;
    CellGrid.clear();
}
