/*
 * Puts map rows straight into the maze globals, builds the maze and its draw index, and reads cell
 * numbers back with bounds checks. The file helpers report failure by throwing, except during the
 * folder's cleanup.
 */
#include "support/maps.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "maze/draw_index.h"
#include "maze/maze.h"

void SetMapLines(const std::vector<std::string>& lines)
{
    MapRows.clear();
    MapRowCount = 0;
    MapColCount = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty())
            continue;
        // The count follows the last non-empty line: "ab", "", "abcd", "" gives 3 rows and 4
        // columns, with row 1 left empty.
        MapRowCount = static_cast<int32_t>(i + 1);
        MapColCount = std::max(MapColCount, static_cast<int32_t>(lines[i].size()));
        MapRows.resize(i + 1);
        MapRows[i] = lines[i];
    }
}

void BuildMapFromLines(const std::vector<std::string>& lines)
{
    SetMapLines(lines);
    BuildMaze();
    BuildDrawIndex();
}

int CellNumberAt(int r, int c)
{
    if (r < 0 || c < 0 || r >= MapRowCount || c >= MapColCount)
        return 0;
    // Negative entries are block numbers, not cells, so they become 0.
    return std::max(LookupNumberAt(r, c), 0);
}

int LookupNumberAt(int r, int c)
{
    const std::vector<size_t>& starts = CellLookup.RowStart;
    if (r < 0 || c < 0 || static_cast<size_t>(r) + 1 >= starts.size())
        return 0;
    const size_t i = starts[static_cast<size_t>(r)] + static_cast<size_t>(c);
    // The next row's start bounds this row. With starts 0, 3, 5, position (0, 3) gives index 3 and
    // returns 0 instead of row 1's first entry.
    return i < starts[static_cast<size_t>(r) + 1] && i < CellLookup.Numbers.size() ? CellLookup.Numbers[i] : 0;
}

void WriteBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

TTempDir::TTempDir() : SavedCwd(std::filesystem::current_path())
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quandor-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    // mkdtemp has replaced the X characters in place, so pattern now holds the real folder name.
    Path = pattern;
}

TTempDir::~TTempDir()
{
    std::error_code ec;
    // Leave the folder before removing it; error codes keep the destructor from throwing.
    std::filesystem::current_path(SavedCwd, ec);
    std::filesystem::remove_all(Path, ec);
}
