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
//
// Text as editors save it: a UTF-8 byte-order mark at the start is skipped,
// and text that starts with a UTF-16 mark (either byte order) is read as
// UTF-16 and handed over as UTF-8, so that a map's ASCII squares stay one
// byte each.
template <typename F>
struct TLineSplitter {
    explicit TLineSplitter(F& Lines) : OnLine(Lines) {}

    F& OnLine;
    std::string Line;
    bool Stopped = false;
    enum { Unknown, Bytes, Utf16Le, Utf16Be } Encoding = Unknown;
    std::string Start;     // the first bytes, until the encoding is known
    std::string Odd;       // a UTF-16 code unit's first byte
    uint32_t HighHalf = 0;  // a surrogate pair's first half

    void Feed(const char* p, const char* end)
    {
        if (Encoding == Unknown) {
            Start.append(p, end);
            if (Start.empty() || (Start.size() < 3 && IsMarkStart()))
                return;
            Decide();
            return;
        }
        if (Encoding == Bytes)
            Split(p, end);
        else
            Decode(p, end);
    }

    void Finish()
    {
        if (Encoding == Unknown)
            Decide();
        if (Encoding != Bytes && HighHalf != 0 && !Stopped) {
            AppendCodePoint(0xFFFD);
            HighHalf = 0;
        }
        if (Stopped || Line.empty())
            return;
        if (Line.back() == '\r')
            Line.pop_back();
        OnLine(Line);
    }

private:
    // The bytes so far may still turn out to be a mark.
    bool IsMarkStart() const
    {
        const unsigned char c0 = static_cast<unsigned char>(Start[0]);
        if (c0 == 0xFF || c0 == 0xFE)
            return Start.size() < 2;
        if (c0 != 0xEF)
            return false;
        return Start.size() < 2 || static_cast<unsigned char>(Start[1]) == 0xBB;
    }

    void Decide()
    {
        std::string first;
        first.swap(Start);
        const auto at = [&](size_t i) { return i < first.size() ? static_cast<unsigned char>(first[i]) : 0u; };
        size_t skip = 0;
        if (first.size() >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
            Encoding = Bytes;
            skip = 3;
        } else if (first.size() >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
            Encoding = Utf16Le;
            skip = 2;
        } else if (first.size() >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
            Encoding = Utf16Be;
            skip = 2;
        } else {
            Encoding = Bytes;
        }
        Feed(first.data() + skip, first.data() + first.size());
    }

    void AppendCodePoint(uint32_t u)
    {
        if (u < 0x80) {
            Line += static_cast<char>(u);
        } else if (u < 0x800) {
            Line += static_cast<char>(0xC0 | (u >> 6));
            Line += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            Line += static_cast<char>(0xE0 | (u >> 12));
            Line += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            Line += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            Line += static_cast<char>(0xF0 | (u >> 18));
            Line += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            Line += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            Line += static_cast<char>(0x80 | (u & 0x3F));
        }
    }

    // UTF-16 code units to UTF-8, a line at each LF; a lone surrogate
    // becomes U+FFFD, one square like any other character that is no map's.
    void Decode(const char* p, const char* end)
    {
        std::string bytes = Odd;
        bytes.append(p, end);
        Odd.clear();
        size_t i = 0;
        for (; !Stopped && i + 1 < bytes.size(); i += 2) {
            const unsigned a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
            const uint32_t unit = Encoding == Utf16Le ? (b << 8 | a) : (a << 8 | b);
            if (HighHalf != 0) {
                if (unit >= 0xDC00 && unit < 0xE000) {
                    AppendCodePoint(0x10000 + ((HighHalf - 0xD800) << 10) + (unit - 0xDC00));
                    HighHalf = 0;
                    continue;
                }
                AppendCodePoint(0xFFFD);
                HighHalf = 0;
            }
            if (unit >= 0xD800 && unit < 0xDC00) {
                HighHalf = unit;
            } else if (unit >= 0xDC00 && unit < 0xE000) {
                AppendCodePoint(0xFFFD);
            } else if (unit == '\n') {
                EndLine();
            } else {
                AppendCodePoint(unit);
            }
        }
        if (i < bytes.size())
            Odd.assign(bytes, i, std::string::npos);
    }

    void EndLine()
    {
        if (!Line.empty() && Line.back() == '\r')
            Line.pop_back();
        if (!OnLine(Line))
            Stopped = true;
        Line.clear();
    }

    void Split(const char* p, const char* end)
    {
        while (!Stopped && p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
            if (!nl) {
                Line.append(p, end);
                return;
            }
            Line.append(p, nl);
            EndLine();
            p = nl + 1;
        }
    }
};

// Reads f line by line through the splitter.
template <typename F>
void ReadLines(std::FILE* f, F&& onLine)
{
    TLineSplitter<F> split{onLine};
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
    TLineSplitter<F> split{onLine};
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

std::string FindMapsFolder()
{
    // The current folder's, as always; only where it has none, the ones beside the program.
    if (PlatFileKind("Maps") != TFileKind::Missing)
        return "Maps";
    for (const std::string& folder : PlatGameFolders()) {
        const std::string maps = folder + PlatFolderSeparator() + "Maps";
        if (PlatFileKind(maps) == TFileKind::Folder)
            return maps;
    }
    return {};
}

std::string ReadMapName()
{
    const std::string maps = FindMapsFolder();
    if (maps.empty()) {
        // Nowhere: the box names every folder looked in.
        std::string others;
        const std::string here = PlatCurrentFolder();
        for (const std::string& folder : PlatGameFolders())
            if (folder != here)  // the program's own folder may be the one started in
                others += (others.empty() ? "" : ", nor in ") + folder;
        throw EInOutError(WhereIs(std::string("Maps") + PlatFolderSeparator() + "MapFile.txt", PlatCurrentFolder()) +
                          ": " + std::strerror(ENOENT) +
                          (others.empty() ? std::string() : "; no folder \"Maps\" in " + others + " either"));
    }
    // Both failures name the list as seen from the folder started in.
    const std::string list = maps + PlatFolderSeparator() + "MapFile.txt";
    const std::string where = WhereIs(list, PlatCurrentFolder());
    std::string name;
    Naming(where, [&] {
        errno = 0;
        if (!PlatEnterFolder(maps))
            ThrowSystemError(errno ? errno : ENOENT);
        name = ReadFirstLine("MapFile.txt");
    });

    MapMissing = MapFileMissing(name);
    return name;
}

std::string ReadFirstLine(const std::string& fileName)
{
    std::string line;
    TFileCloser file{OpenForReading(fileName)};
    ReadLines(file.F, [&](std::string& first) {
        line = std::move(first);
        return false;
    });
    return line;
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
