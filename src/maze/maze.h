// The maze model: the map text, its open cells and solid blocks, their faces,
// collision edges, ceilings and visibility. Filled once at start-up.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/types.h"

// A file operation failed; what() names the file, and the folder it was
// looked for in unless its name is absolute, then gives the system's text for
// the failure, or NotARegularFile for a device, a FIFO or a socket:
// "Maps/MapFile.txt in /home/ann/quandor: No such file or directory".
struct EInOutError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
inline constexpr const char* NotARegularFile = "Not a regular file";

// One open map position.
struct TCell {
    TVec3 Center;                 // (2c - 1, 1.0, 2r - 1)
    bool Visible;                 // within 32.0 of the player's cell
    bool HasPillar;               // map character "o"
    Array1<bool, 6> Faces;        // 1..4 walls of sides 1..4, 5 floor, 6 ceiling
    Array1<bool, 4> SideBlocked;  // sides a walker cannot cross
    Array1<bool, 4> CornerPosts;  // corners with a collision post
};

// One solid map position; only its top is drawn.
struct TBlock {
    TVec3 Center;
    bool Visible;
};

// Side order: 1 = -Z, 2 = +X, 3 = +Z, 4 = -X.
// Corner order: 1 = (-X,-Z), 2 = (+X,-Z), 3 = (+X,+Z), 4 = (-X,+Z).
enum : int { FaceFloor = 5, FaceCeiling = 6 };

extern std::vector<std::string> MapRows;  // rows 0..MapRowCount-1, each as long as its line
extern int32_t MapRowCount;
extern int32_t MapColCount;
extern std::vector<TCell> Cells;    // slots 0..CellCount; slot 0 is all zero
extern std::vector<TBlock> Blocks;  // slots 0..BlockCount; slot 0 is all zero
extern int32_t CellCount;
extern int32_t BlockCount;
extern bool MapMissing;

// Cell and block numbers of the map positions, row after row, each row as
// long as its line: the cell number at an open position, minus the block
// number at a solid one. Filled by BuildMaze for the containment lookups and
// the visibility pass; its size follows the map's text, not its rectangle.
struct TCellLookup {
    std::vector<size_t> RowStart;  // MapRowCount + 1 offsets into Numbers
    std::vector<int32_t> Numbers;
    int32_t BuiltCellCount = 0;  // CellCount and BlockCount it was built for
    int32_t BuiltBlockCount = 0;
};
extern TCellLookup CellLookup;

// The reference point that the Visible flags were last set for; while
// VisibilityKnown, the next pass only visits what lies near it or the new one.
extern bool VisibilityKnown;
extern double VisibilityRefX;
extern double VisibilityRefZ;

// The characters that make open cells: space, "@", "^" and "o".
bool IsOpenChar(char ch);

// Map column (from x) or row (from z) whose square [2i - 2, 2i) holds v, or
// -1 when it lies outside 0..Count-1 or v is not a number.
int32_t MapIndexAt(double v, int32_t Count);

// Number of the cell whose square holds the point (x, z), pillar or not: 0
// when the point lies on a block, outside the map, or is not a number; -1
// when CellLookup does not match the map (then callers scan the cells).
int32_t CellAtPoint(double x, double z);

// True when CellLookup was built for the current map, cells and blocks.
bool CellLookupMatches();

// Bytes that CellLookup holds.
size_t CellLookupBytes();

// Enters the folder "Maps", returns the first line of "MapFile.txt" (without a
// trailing CR) and sets MapMissing. Throws EInOutError when the folder cannot
// be entered or the list file cannot be read or is no regular file. Called
// first by FormCreate.
std::string ReadMapName();

// The "Maps" folder that ReadMapName enters: "Maps" when the current folder
// has one (or something of that name), else the first of the folders beside
// the program that has one; empty when none has.
std::string FindMapsFolder();

// The first line of a text file as ReadMapName reads the list (a mark at the
// start skipped, UTF-16 as UTF-8, without the line end). Throws EInOutError.
std::string ReadFirstLine(const std::string& fileName);

// True when nothing of that name is there (or the name is empty), which the
// program treats as a missing map rather than a failure.
bool MapFileMissing(const std::string& name);

// A map file's name as its errors give it: with the current folder unless
// the name is absolute.
std::string MapFileWhere(const std::string& fileName);

// Reads the map file into MapRows, MapRowCount, MapColCount. Throws
// EInOutError when the file cannot be opened or read or is no regular file
// (nothing else is opened). Called by FormCreate.
void ReadMapRows(const std::string& fileName);

// The same from the map's text in memory (a demo's copy of it): the same rows
// as ReadMapRows gives for a file of these bytes.
void ReadMapRowsFromText(const std::string& text);

// The bytes of a map file, for a demo's copy of the map. Throws EInOutError
// when the file cannot be opened or read, or holds more than maxBytes.
std::string ReadMapFileText(const std::string& fileName, size_t maxBytes);

// Turns MapRows into Cells and Blocks, puts the player on "@" and ends with
// UpdateVisibility. Does nothing unless the map has rows and columns. When an
// allocation fails it leaves no cells or blocks and throws std::bad_alloc.
void BuildMaze();

// Faces, SideBlocked and CornerPosts of cell n at map position (r, c).
void DeriveCellFaces(int32_t r, int32_t c, int32_t n);

// Ceiling of cell n by the majority of "^" against space neighbours.
void ApplyCeilingRule(int32_t r, int32_t c, int32_t n);

// Visible of every cell and block: within 32.0 of the player's cell centre.
// Called by BuildMaze and by the motion step whenever the player's cell was
// looked up anew. After the first pass only the positions near the previous
// and the new reference point are visited; the flags are the same.
void UpdateVisibility();

// The map character at (r, c) as the rules see it: positions inside the
// rectangle that have no character count as a plain block.
char MapChar(int32_t r, int32_t c);

void ResetMazeGlobals();
