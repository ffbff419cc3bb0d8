// The maze model's globals.
#include "maze/maze.h"

// Holds the maze model and the reset that returns it to an empty maze.
std::vector<std::string> MapRows;
int32_t MapRowCount = 0;
int32_t MapColCount = 0;
// Cells are numbered from 1 to CellCount, so element 0 is a filler and an empty maze still has
// size 1.
std::vector<TCell> Cells(1, TCell{});
std::vector<TBlock> Blocks(1, TBlock{});
int32_t CellCount = 0;
int32_t BlockCount = 0;
bool MapMissing = false;
TCellLookup CellLookup;
bool VisibilityKnown = false;
double VisibilityRefX = 0.0;
double VisibilityRefZ = 0.0;

void ResetMazeGlobals()
{
    // Assigning fresh arrays hands the memory back; clear() would keep it.
    MapRows = std::vector<std::string>();
    MapRowCount = 0;
    MapColCount = 0;
    Cells = std::vector<TCell>(1, TCell{});
    Blocks = std::vector<TBlock>(1, TBlock{});
    // Must fall with the array: DrawMapCells indexes Cells up to this count.
    CellCount = 0;
    BlockCount = 0;
    MapMissing = false;
    CellLookup = TCellLookup{};
    VisibilityKnown = false;
    VisibilityRefX = 0.0;
    VisibilityRefZ = 0.0;
}
