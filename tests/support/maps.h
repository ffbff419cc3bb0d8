// Small maps for tests: the maze from a list of lines without any file, and
// temporary folders for the file-reading tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Fills MapRows, MapRowCount and MapColCount from lines as the map reader
// would (empty lines keep their row number, trailing empty lines drop out).
void SetMapLines(const std::vector<std::string>& lines);

// SetMapLines followed by BuildMaze.
void BuildMapFromLines(const std::vector<std::string>& lines);

// Cell number at map position (r, c) from CellLookup, 0 for none.
int CellNumberAt(int r, int c);

// CellLookup's entry at (r, c): the cell number, minus the block number, or 0
// beyond the end of the row.
int LookupNumberAt(int r, int c);

// Writes bytes to a file exactly as given (no line-end translation).
void WriteBytes(const std::filesystem::path& file, const std::string& bytes);

// A fresh empty folder that is removed with its contents when the object
// goes; the current directory is restored to what it was at construction.
struct TTempDir {
    std::filesystem::path Path;
    std::filesystem::path SavedCwd;

    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
};
