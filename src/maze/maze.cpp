// Reading the map list and the map file, and turning the map text into cells
// and blocks.
#include "maze/maze.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "walkers/walker.h"

namespace {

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
    // Only a regular file is read. A folder fails as the system would say; a
    // device never ends (/dev/zero) and opening a FIFO waits for a writer, so
    // both fail before they are opened. What cannot be asked is left to the open.
    const TFileKind kind = PlatFileKind(name);
    if (kind == TFileKind::Folder)
        ThrowSystemError(EISDIR);
    if (kind == TFileKind::Other)
        throw EInOutError(NotARegularFile);
    errno = 0;
    std::FILE* f = PlatOpenFile(name, "rb");
    if (!f)
        ThrowSystemError(errno ? errno : EIO);
    return f;
}

// The file as the user would look for it: its name and, unless the name says
// it, the folder it was looked for in.
std::string WhereIs(const std::string& name, const std::string& folder)
{
    std::string shown;  // a NUL byte shows as \0 rather than end the text
    for (char c : name)
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    if (PlatAbsolutePath(name) || folder.empty())
        return shown;
    return shown + " in " + folder;
}

// Runs Read; its failure names the file and where it was looked for.
template <typename F>
auto Naming(const std::string& where, F&& Read)
{
    try {
        return Read();
    } catch (const EInOutError& e) {
        throw EInOutError(where + ": " + e.what());
    }
}

// Splits text handed over in pieces into lines: every line, without its LF
// and without one trailing CR, goes to OnLine, which returns false to stop
// early. Every byte other than LF is kept. Finish hands over a last line
// without LF when it is not empty.
template <typename F>
struct TLineSplitter {
    F& OnLine;
    std::string Line;
    bool Stopped = false;

    void Feed(const char* p, const char* end)
    {
        while (!Stopped && p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (!nl) {
                Line.append(p, end);
                return;
            }
            Line.append(p, nl);
            if (!Line.empty() && Line.back() == '\r')
                Line.pop_back();
            if (!OnLine(Line))
                Stopped = true;
            Line.clear();
            p = nl + 1;
        }
    }

    void Finish()
    {
        if (Stopped || Line.empty())
            return;
        if (Line.back() == '\r')
            Line.pop_back();
        OnLine(Line);
    }
};

// Reads f line by line through the splitter.
template <typename F>
void ReadLines(std::FILE* f, F&& onLine)
{
    TLineSplitter<F> split{onLine, std::string(), false};
    char buf[1 << 16];
    while (!split.Stopped) {
        errno = 0;
        size_t got = std::fread(buf, 1, sizeof buf, f);
        if (got == 0) {
            if (std::ferror(f))
                ThrowSystemError(errno ? errno : EIO);
            break;
        }
        split.Feed(buf, buf + got);
    }
    split.Finish();
}

// The same lines from text in memory.
template <typename F>
void ReadLines(const std::string& text, F&& onLine)
{
    TLineSplitter<F> split{onLine, std::string(), false};
    split.Feed(text.data(), text.data() + text.size());
    split.Finish();
}

// Fills MapRows, MapRowCount and MapColCount from a line source.
template <typename TSource>
void ReadMapRowsFrom(TSource&& source)
{
    MapRows.clear();
    MapRowCount = 0;
    MapColCount = 0;

    int64_t i = 0;  // line counter; empty lines past the last row only count here
    try {
        ReadLines(source, [&](std::string& line) {
            if (!line.empty()) {
                if (i >= INT32_MAX || line.size() > static_cast<size_t>(INT32_MAX))
                    ThrowSystemError(EFBIG);
                const int32_t rows = static_cast<int32_t>(i + 1);
                MapRows.resize(static_cast<size_t>(rows));
                MapRowCount = rows;
                MapColCount = std::max(MapColCount, static_cast<int32_t>(line.size()));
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

}  // namespace

std::string ReadMapName()
{
    // Both failures name the list as seen from the folder started in.
    const std::string where = WhereIs(std::string("Maps") + PlatFolderSeparator() + "MapFile.txt", PlatCurrentFolder());
    std::string name;
    Naming(where, [&] {
        errno = 0;
        if (!PlatEnterFolder("Maps"))
            ThrowSystemError(errno ? errno : ENOENT);
        TFileCloser file{OpenForReading("MapFile.txt")};
        ReadLines(file.F, [&](std::string& line) {
            name = std::move(line);
            return false;
        });
    });

    MapMissing = MapFileMissing(name);
    return name;
}

bool MapFileMissing(const std::string& name)
{
    // Missing means nothing of that name is there; an entry that exists but
    // cannot be read is left for ReadMapRows to report.
    if (name.empty() || name.find('\0') != std::string::npos)
        return true;
    return PlatFileKind(name) == TFileKind::Missing;
}

std::string MapFileWhere(const std::string& fileName) { return WhereIs(fileName, PlatCurrentFolder()); }

void ReadMapRows(const std::string& fileName)
{
    Naming(MapFileWhere(fileName), [&] {
        TFileCloser file{OpenForReading(fileName)};
        ReadMapRowsFrom(file.F);
    });
}

void ReadMapRowsFromText(const std::string& text)
{
    ReadMapRowsFrom(text);
}

std::string ReadMapFileText(const std::string& fileName, size_t maxBytes)
{
    return Naming(MapFileWhere(fileName), [&] {
        TFileCloser file{OpenForReading(fileName)};
        std::string text;
        char buf[1 << 16];
        for (;;) {
            errno = 0;
            size_t got = std::fread(buf, 1, sizeof buf, file.F);
            if (got == 0) {
                if (std::ferror(file.F))
                    ThrowSystemError(errno ? errno : EIO);
                return text;
            }
            if (got > maxBytes - text.size())
                ThrowSystemError(EFBIG);
            text.append(buf, got);
        }
    });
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

bool CellLookupMatches()
{
    const TCellLookup& L = CellLookup;
    return MapRowCount > 0 && MapColCount > 0 && L.RowStart.size() == static_cast<size_t>(MapRowCount) + 1 &&
           L.RowStart.back() == L.Numbers.size() && L.BuiltCellCount == CellCount && L.BuiltBlockCount == BlockCount;
}

size_t CellLookupBytes()
{
    return CellLookup.RowStart.capacity() * sizeof(size_t) + CellLookup.Numbers.capacity() * sizeof(int32_t);
}

int32_t CellAtPoint(double x, double z)
{
    // The shape alone is checked here: the callers check the cell they get.
    const std::vector<size_t>& starts = CellLookup.RowStart;
    if (MapRowCount <= 0 || MapColCount <= 0 || starts.size() != static_cast<size_t>(MapRowCount) + 1 ||
        starts.back() != CellLookup.Numbers.size())
        return -1;
    const int32_t col = MapIndexAt(x, MapColCount);
    const int32_t row = MapIndexAt(z, MapRowCount);
    if (col < 0 || row < 0)
        return 0;
    const size_t at = starts[static_cast<size_t>(row)] + static_cast<size_t>(col);
    if (at >= starts[static_cast<size_t>(row) + 1])
        return 0;  // beyond the end of a shorter line
    const int32_t n = CellLookup.Numbers[at];
    return n > 0 ? n : 0;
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

namespace {

// Leaves an empty model behind, without allocating.
void ClearModel()
{
    Cells.assign(1, TCell{});
    Blocks.assign(1, TBlock{});
    CellCount = 0;
    BlockCount = 0;
    CellLookup.RowStart.clear();
    CellLookup.Numbers.clear();
    CellLookup.BuiltCellCount = 0;
    CellLookup.BuiltBlockCount = 0;
    VisibilityKnown = false;
}

void FillModel()
{
    const size_t rows = static_cast<size_t>(MapRowCount);
    const size_t cols = static_cast<size_t>(MapColCount);
    const size_t storedRows = std::min(rows, MapRows.size());
    auto rowLength = [&](size_t r) { return r < storedRows ? std::min(MapRows[r].size(), cols) : size_t{0}; };

    // Count first so that every array is allocated once at its final size.
    size_t openCount = 0, blockCount = 0;
    for (size_t r = 0; r < storedRows; ++r) {
        const std::string& row = MapRows[r];
        size_t len = rowLength(r);
        for (size_t c = 0; c < len; ++c)
            ++(IsOpenChar(row[c]) ? openCount : blockCount);
    }
    // Numbers are 32-bit: a map with more cells or blocks is refused.
    if (openCount >= static_cast<size_t>(INT32_MAX) || blockCount >= static_cast<size_t>(INT32_MAX))
        ThrowSystemError(EFBIG);
    Cells.reserve(openCount + 1);
    Blocks.reserve(blockCount + 1);
    CellLookup.RowStart.resize(rows + 1);
    CellLookup.Numbers.resize(openCount + blockCount);

    int32_t n = 0, m = 0;
    size_t at = 0;
    for (size_t r = 0; r < rows; ++r) {
        CellLookup.RowStart[r] = at;
        const size_t len = rowLength(r);
        if (len == 0)
            continue;
        const std::string& row = MapRows[r];
        const int32_t ri = static_cast<int32_t>(r);
        const double z = 2.0 * ri - 1.0;
        for (size_t c = 0; c < len; ++c, ++at) {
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
                CellLookup.Numbers[at] = n;
            } else {
                ++m;
                Blocks.push_back(TBlock{{x, 1.0, z}, true});
                CellLookup.Numbers[at] = -m;
            }
        }
    }
    CellLookup.RowStart[rows] = at;
    CellCount = n;
    BlockCount = m;
    CellLookup.BuiltCellCount = n;
    CellLookup.BuiltBlockCount = m;
}

}  // namespace

void BuildMaze()
{
    if (MapRowCount <= 0 || MapColCount <= 0)
        return;
    ClearModel();
    try {
        FillModel();
    } catch (...) {
        ClearModel();
        throw;
    }
    // Every flag is true as created: the first pass sets them all.
    VisibilityKnown = false;
    UpdateVisibility();
}
