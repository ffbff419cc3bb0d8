// Reading the map list and the map file, and turning the map text into cells
// and blocks.
#include "maze/maze.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "walkers/walker.h"

namespace {

// Largest map rectangle (rows x columns) accepted. The cell grid is dense, so a
// sparse file (one long line and many empty ones) could otherwise ask for far
// more memory than the machine has; such a map is refused as too large.
constexpr uint64_t MaxMapPositions = uint64_t{1} << 28;

[[noreturn]] void ThrowSystemError(int err)
{
    throw EInOutError(std::strerror(err));
}

// Closes the file on every way out of the reader.
struct TFileCloser {
    std::FILE* F;
    ~TFileCloser()
    {
        if (F)
            std::fclose(F);
    }
};

std::FILE* OpenForReading(const std::string& name)
{
    // A name with a NUL byte cannot name any file; the C call would silently
    // open the shorter name instead.
    if (name.find('\0') != std::string::npos)
        ThrowSystemError(ENOENT);
    errno = 0;
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (!f)
        ThrowSystemError(errno ? errno : EIO);
    return f;
}

// Reads f line by line and hands every line, without its LF and without one
// trailing CR, to onLine. A last line without LF counts when it is not empty.
// onLine returns false to stop early. Every byte other than LF is kept.
template <typename F>
void ReadLines(std::FILE* f, F&& onLine)
{
    std::string line;
    char buf[1 << 16];
    for (;;) {
        errno = 0;
        size_t got = std::fread(buf, 1, sizeof buf, f);
        if (got == 0) {
            if (std::ferror(f))
                ThrowSystemError(errno ? errno : EIO);
            break;
        }
        const char* p = buf;
        const char* end = buf + got;
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (!nl) {
                line.append(p, end);
                break;
            }
            line.append(p, nl);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!onLine(line))
                return;
            line.clear();
            p = nl + 1;
        }
    }
    if (!line.empty()) {
        if (line.back() == '\r')
            line.pop_back();
        onLine(line);
    }
}

}  // namespace

std::string ReadMapName()
{
    std::error_code ec;
    std::filesystem::current_path("Maps", ec);
    if (ec)
        throw EInOutError(ec.message());

    std::string name;
    {
        TFileCloser file{OpenForReading("MapFile.txt")};
        ReadLines(file.F, [&](std::string& line) {
            name = std::move(line);
            return false;
        });
    }

    // Missing means nothing of that name is there; an entry that exists but
    // cannot be read is left for ReadMapRows to report.
    if (name.empty() || name.find('\0') != std::string::npos) {
        MapMissing = true;
    } else {
        std::filesystem::file_status st = std::filesystem::status(name, ec);
        MapMissing = st.type() == std::filesystem::file_type::not_found;
    }
    return name;
}

void ReadMapRows(const std::string& fileName)
{
    TFileCloser file{OpenForReading(fileName)};
    MapRows.clear();
    MapRowCount = 0;
    MapColCount = 0;

    int64_t i = 0;  // line counter; empty lines past the last row only count here
    try {
        ReadLines(file.F, [&](std::string& line) {
            if (!line.empty()) {
                if (i >= INT32_MAX || line.size() > static_cast<size_t>(INT32_MAX))
                    ThrowSystemError(EFBIG);
                int32_t rows = static_cast<int32_t>(i + 1);
                int32_t cols = std::max(MapColCount, static_cast<int32_t>(line.size()));
                if (static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols) > MaxMapPositions)
                    ThrowSystemError(EFBIG);
                MapRowCount = rows;
                MapColCount = cols;
                MapRows.resize(static_cast<size_t>(rows));
                MapRows[static_cast<size_t>(i)] = std::move(line);
            }
            ++i;
            return true;
        });
    } catch (...) {
        // Leave no half-read map behind.
        MapRows.clear();
        MapRowCount = 0;
        MapColCount = 0;
        throw;
    }
}

bool IsOpenChar(char ch)
{
    return ch == ' ' || ch == '@' || ch == '^' || ch == 'o';
}

int32_t MapIndexAt(double v, int32_t Count)
{
    // The first guess may be one off where v / 2 rounds, so it is checked
    // against the exact bounds.
    double i = std::floor(v * 0.5) + 1.0;
    if (v < 2.0 * i - 2.0)
        i -= 1.0;
    else if (v >= 2.0 * i)
        i += 1.0;
    if (!(i >= 0.0 && i < static_cast<double>(Count)))
        return -1;
    return static_cast<int32_t>(i);
}

int32_t CellAtPoint(double x, double z)
{
    const size_t gridSize = static_cast<size_t>(MapRowCount > 0 ? MapRowCount : 0) *
                            static_cast<size_t>(MapColCount > 0 ? MapColCount : 0);
    if (gridSize == 0 || CellGrid.size() != gridSize)
        return -1;
    const int32_t col = MapIndexAt(x, MapColCount);
    const int32_t row = MapIndexAt(z, MapRowCount);
    if (col < 0 || row < 0)
        return 0;
    return CellGrid[static_cast<size_t>(row) * static_cast<size_t>(MapColCount) + static_cast<size_t>(col)];
}

char MapChar(int32_t r, int32_t c)
{
    if (r < 0 || c < 0 || r >= MapRowCount || c >= MapColCount)
        return '#';
    size_t row = static_cast<size_t>(r);
    if (row >= MapRows.size() || static_cast<size_t>(c) >= MapRows[row].size())
        return '#';
    return MapRows[row][static_cast<size_t>(c)];
}

void BuildMaze()
{
    if (MapRowCount <= 0 || MapColCount <= 0)
        return;

    const size_t rows = static_cast<size_t>(MapRowCount);
    const size_t cols = static_cast<size_t>(MapColCount);
    const size_t storedRows = std::min(rows, MapRows.size());
    auto rowLength = [&](size_t r) { return std::min(MapRows[r].size(), cols); };

    // Count first so that both arrays are allocated once at their final size.
    size_t openCount = 0, blockCount = 0;
    for (size_t r = 0; r < storedRows; ++r) {
        const std::string& row = MapRows[r];
        size_t len = rowLength(r);
        for (size_t c = 0; c < len; ++c)
            ++(IsOpenChar(row[c]) ? openCount : blockCount);
    }
    Cells.assign(1, TCell{});
    Blocks.assign(1, TBlock{});
    Cells.reserve(openCount + 1);
    Blocks.reserve(blockCount + 1);
    CellGrid.assign(rows * cols, 0);

    int32_t n = 0, m = 0;
    for (size_t r = 0; r < storedRows; ++r) {
        const std::string& row = MapRows[r];
        size_t len = rowLength(r);
        const int32_t ri = static_cast<int32_t>(r);
        const double z = 2.0 * ri - 1.0;
        for (size_t c = 0; c < len; ++c) {
            const char ch = row[c];
            const int32_t ci = static_cast<int32_t>(c);
            const double x = 2.0 * ci - 1.0;
            if (IsOpenChar(ch)) {
                ++n;
                Cells.push_back(TCell{});
                DeriveCellFaces(ri, ci, n);
                TCell& cell = Cells[static_cast<size_t>(n)];
                cell.Visible = true;
                cell.Center = {x, 1.0, z};
                if (ch == 'o') {
                    ApplyCeilingRule(ri, ci, n);
                    cell.HasPillar = true;
                } else {
                    cell.HasPillar = false;
                }
                if (ch == ' ')
                    cell.Faces[FaceCeiling] = false;
                if (ch == '@') {
                    Walkers[0].Pos.X = x;
                    Walkers[0].Pos.Z = z;
                    Walkers[0].CellIndex = n;
                    ApplyCeilingRule(ri, ci, n);
                }
                CellGrid[r * cols + c] = n;
            } else {
                ++m;
                Blocks.push_back(TBlock{{x, 1.0, z}, true});
            }
        }
    }
    CellCount = n;
    BlockCount = m;
    UpdateVisibility();
}
