// Reading the map list and the map file, and building cells and blocks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/reset.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "support/maps.h"
#include "walkers/walker.h"

namespace fs = std::filesystem;

namespace {

using TPos = std::pair<int, int>;  // (line, column)

// Checks the path from the list file to a built maze. ReadMapName picks a name from
// Maps/MapFile.txt and makes Maps the current directory, ReadMapRows splits the named file into
// MapRows with its row and column counts, and BuildMaze turns these into Cells, Blocks, CellLookup
// and the player's start. All of this lives in globals, so each test begins with a reset here, and
// tests that loop over map builds reset again for each case. Tests of the build alone pass their
// lines in memory, while those that need files use the derived fixture, which also moves into a
// temporary folder.
class MapModel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAllGlobals();
        StepLength = 0.01f;
        InitWalkers();
    }
};

// One map and the layout it must give. The positions count from 0, while the cells and blocks they
// stand for are numbered from 1, so entry i describes number i + 1.
struct TBuildCase {
    const char* Name;
    std::vector<std::string> Lines;
    // The rectangle around the map: Rows ends at the last non-empty line and Cols is the length of
    // the longest line. A line " 0" followed by two empty ones gives 1 row and 2 columns.
    int32_t Rows, Cols;
    std::vector<TPos> CellsAt;   // in cell-number order
    std::vector<TPos> BlocksAt;  // in block-number order
};

// Cells and blocks are numbered in reading order, centred at (2c - 1, 1, 2r - 1);
// empty lines keep their row number and short rows add only their own positions.
TEST_F(MapModel, PositionsAndNumberingFollowReadingOrder)
{
    const TBuildCase cases[] = {
        {"one line", {"0@0"}, 1, 3, {{0, 1}}, {{0, 0}, {0, 2}}},
        {"two lines", {"0 ", " 0"}, 2, 2, {{0, 1}, {1, 0}}, {{0, 0}, {1, 1}}},
        {"empty first line", {"", "0@"}, 2, 2, {{1, 1}}, {{1, 0}}},
        {"empty middle line", {"0 0", "", " 0 "}, 3, 3, {{0, 1}, {2, 0}, {2, 2}}, {{0, 0}, {0, 2}, {2, 1}}},
        {"trailing empty lines", {" 0", "", ""}, 1, 2, {{0, 0}}, {{0, 1}}},
        {"lines of 5 and 3", {"@^ o ", "0 #"}, 2, 5, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 1}}, {{1, 0}, {1, 2}}},
        {"only blocks", {"#0", "O"}, 2, 2, {}, {{0, 0}, {0, 1}, {1, 0}}},
        {"odd bytes are blocks", {std::string("\0@\x80\t\xff O", 7)}, 1, 7, {{0, 1}, {0, 5}},
         {{0, 0}, {0, 2}, {0, 3}, {0, 4}, {0, 6}}},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Name);
        // The cases share the globals, so without this reset a case would start from the maze of
        // the one before.
        ResetAllGlobals();
        BuildMapFromLines(tc.Lines);
        EXPECT_EQ(MapRowCount, tc.Rows);
        EXPECT_EQ(MapColCount, tc.Cols);
        ASSERT_EQ(CellCount, static_cast<int32_t>(tc.CellsAt.size()));
        ASSERT_EQ(BlockCount, static_cast<int32_t>(tc.BlocksAt.size()));
        // One more than the count, because slot 0 is reserved and numbering starts at 1. That
        // leaves 0 free to mean "no cell" in lookups.
        ASSERT_EQ(Cells.size(), tc.CellsAt.size() + 1);
        ASSERT_EQ(Blocks.size(), tc.BlocksAt.size() + 1);

        // The expected lookup as a full rectangle: a positive number for a cell, a negative one
        // for a block and 0 where the line has already ended. For the lines "0 " and " 0" it holds
        // -1, 1, 2, -2.
        std::vector<int> grid(static_cast<size_t>(tc.Rows * tc.Cols), 0);
        for (size_t i = 0; i < tc.CellsAt.size(); ++i) {
            auto [r, c] = tc.CellsAt[i];
            const TCell& cell = Cells[i + 1];
            EXPECT_DOUBLE_EQ(cell.Center.X, 2.0 * c - 1.0) << "cell " << i + 1;
            EXPECT_DOUBLE_EQ(cell.Center.Y, 1.0);
            EXPECT_DOUBLE_EQ(cell.Center.Z, 2.0 * r - 1.0) << "cell " << i + 1;
            EXPECT_TRUE(cell.Visible);
            EXPECT_TRUE(cell.Faces[FaceFloor]);
            grid[static_cast<size_t>(r * tc.Cols + c)] = static_cast<int>(i + 1);
        }
        for (size_t i = 0; i < tc.BlocksAt.size(); ++i) {
            auto [r, c] = tc.BlocksAt[i];
            EXPECT_DOUBLE_EQ(Blocks[i + 1].Center.X, 2.0 * c - 1.0) << "block " << i + 1;
            EXPECT_DOUBLE_EQ(Blocks[i + 1].Center.Z, 2.0 * r - 1.0) << "block " << i + 1;
            EXPECT_TRUE(Blocks[i + 1].Visible);
            grid[static_cast<size_t>(r * tc.Cols + c)] = -static_cast<int>(i + 1);
        }
        // The lookup names the same cells and blocks, 0 beyond the end of a
        // line, and holds exactly the positions that the lines have.
        ASSERT_TRUE(CellLookupMatches());
        // Counts only characters that are really in the lines. For "@^ o " above "0 #" that is 5 +
        // 3 = 8 entries, although the rectangle has 10 positions.
        EXPECT_EQ(CellLookup.Numbers.size(), tc.CellsAt.size() + tc.BlocksAt.size());
        for (int r = 0; r < tc.Rows; ++r)
            for (int c = 0; c < tc.Cols; ++c) {
                const int expected = grid[static_cast<size_t>(r * tc.Cols + c)];
                EXPECT_EQ(LookupNumberAt(r, c), expected) << r << "," << c;
                // Asks at the centre of each square. CellAtPoint tells only cells apart, so blocks
                // (negative here) and positions past a line's end both become 0.
                EXPECT_EQ(CellAtPoint(2.0 * c - 1.0, 2.0 * r - 1.0), std::max(expected, 0)) << r << "," << c;
            }
        // Slot 0 stays all zero.
        EXPECT_DOUBLE_EQ(Cells[0].Center.X, 0.0);
        EXPECT_FALSE(Cells[0].Visible);
        EXPECT_FALSE(Cells[0].Faces[FaceFloor]);
    }
}

TEST_F(MapModel, PillarOnlyOnLowerCaseO)
{
    // The six characters give, in order, cell 1 with the pillar, two blocks, and cells 2 to 4.
    // Upper-case O is a block, so it must neither carry a pillar nor use up a cell number.
    BuildMapFromLines({"oO0 @^"});
    ASSERT_EQ(CellCount, 4);
    EXPECT_TRUE(Cells[1].HasPillar);
    for (int n = 2; n <= 4; ++n)
        EXPECT_FALSE(Cells[n].HasPillar) << n;
    EXPECT_EQ(BlockCount, 2);
}

struct TStartCase {
    const char* Name;
    std::vector<std::string> Lines;
    double X, Z;
    // The number of the start cell, or 0 when the map has no start character. In "@ " above " @"
    // the second @ is the fourth cell in reading order, so 4 is expected.
    int32_t Cell;
};

TEST_F(MapModel, PlayerStartsOnTheLastStartCharacter)
{
    const TStartCase cases[] = {
        {"single start", {"0@0"}, 1.0, -1.0, 1},
        {"later of two wins", {"@ ", " @"}, 1.0, 1.0, 4},
        {"after an empty line", {"", "", " 0@"}, 3.0, 3.0, 2},
        {"no start keeps defaults", {"  ", "^o"}, 0.0, 0.0, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Name);
        ResetAllGlobals();
        // The reset also discards what SetUp prepared, so the step length and the walkers are set
        // again in the same order before the map is built.
        StepLength = 0.01f;
        InitWalkers();
        BuildMapFromLines(tc.Lines);
        EXPECT_DOUBLE_EQ(Walkers[0].Pos.X, tc.X);
        EXPECT_DOUBLE_EQ(Walkers[0].Pos.Z, tc.Z);
        // Holds in the case without a start character too, so the eye height does not depend on
        // finding one.
        EXPECT_DOUBLE_EQ(Walkers[0].Pos.Y, 0.68);
        EXPECT_EQ(Walkers[0].CellIndex, tc.Cell);
        // The bots are not touched by the map build.
        EXPECT_EQ(Walkers[1].CellIndex, 0);
        EXPECT_DOUBLE_EQ(Walkers[1].Pos.X, 0.0);
    }
}

TEST_F(MapModel, NothingBuiltWithoutRowsOrColumns)
{
    // A value that no step here would produce by chance: if it is still 7 at the end, the build
    // left the player alone.
    Walkers[0].CellIndex = 7;
    MapRowCount = 0;
    MapColCount = 0;
    BuildMaze();
    EXPECT_EQ(CellCount, 0);
    EXPECT_EQ(BlockCount, 0);
    EXPECT_EQ(Cells.size(), 1u);
    EXPECT_EQ(Blocks.size(), 1u);
    EXPECT_TRUE(CellLookup.Numbers.empty());
    // -1 means outside the map, unlike 0, which stands for a place inside the rectangle that has
    // no cell. The point is the centre of row 0, column 0, which is outside once there are no
    // rows.
    EXPECT_EQ(CellAtPoint(-1.0, -1.0), -1);
    EXPECT_EQ(Walkers[0].CellIndex, 7);
}

TEST_F(MapModel, MapCharTreatsMissingPositionsAsPlainBlocks)
{
    SetMapLines({"ab", "", "0"});
    EXPECT_EQ(MapChar(0, 1), 'b');
    EXPECT_EQ(MapChar(2, 0), '0');
    // Covers each way to miss: an empty line, past the end of a short line, a negative row or
    // column, a row below the last, and past the end of the first line. The result must be none of
    // the characters compared below, so a caller needs no bounds check of its own.
    for (auto [r, c] : std::vector<TPos>{{1, 0}, {2, 1}, {-1, 0}, {0, -1}, {3, 0}, {0, 2}}) {
        char ch = MapChar(r, c);
        EXPECT_NE(ch, '0') << r << "," << c;
        EXPECT_NE(ch, 'o') << r << "," << c;
        EXPECT_NE(ch, ' ') << r << "," << c;
        EXPECT_NE(ch, '@') << r << "," << c;
        EXPECT_NE(ch, '^') << r << "," << c;
    }
}

// --- Reading files -------------------------------------------------------

class MapFiles : public MapModel {
protected:
    // Relative names such as map.txt are created and looked up in here, because SetUp makes it the
    // current directory.
    TTempDir Dir;
    void SetUp() override
    {
        // This override replaces the base version, so the base must be called explicitly or the
        // globals would carry over from the previous test.
        MapModel::SetUp();
        fs::current_path(Dir.Path);
    }
};

struct TReadCase {
    const char* Name;
    std::string Bytes;
    std::vector<std::string> Rows;  // MapRows as expected, empty rows included
    // Length in bytes of the longest row; a CR that belongs to the line end is not counted.
    int32_t Cols;
};

// A CR is dropped only directly before an LF, so "a\rb\r\n" keeps its first CR and gives three
// columns. Empty lines before or between others stay as rows, since they fix the row numbers, but
// those after the last non-empty line go. A last line without a line end still counts.
TEST_F(MapFiles, ReadMapRowsSplitsLinesAndKeepsEveryByte)
{
    const std::string longLine(70000, 'x');
    const std::string acrossChunk(65535, 'y');  // its CR ends the first 64 KiB read
    const TReadCase cases[] = {
        {"LF", "0@0\n 0 \n", {"0@0", " 0 "}, 3},
        {"CR LF", "0@0\r\n 0 \r\n", {"0@0", " 0 "}, 3},
        {"no final line end", "ab\ncde", {"ab", "cde"}, 3},
        {"empty lines inside and after", "\n0@\n\n^\n\n\r\n\n", {"", "0@", "", "^"}, 2},
        {"only empty lines", "\n\r\n\n", {}, 0},
        {"empty file", "", {}, 0},
        {"CR inside a line stays", "a\rb\r\n", {"a\rb"}, 3},
        {"NUL, high bytes and tabs", std::string("\0@\t\x80\xfe\n", 6), {std::string("\0@\t\x80\xfe", 5)}, 5},
        {"long line", longLine + "\n@\n", {longLine, "@"}, 70000},
        {"CR LF split between reads", acrossChunk + "\r\n@\r\n", {acrossChunk, "@"}, 65535},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Name);
        WriteBytes("map.txt", tc.Bytes);
        ReadMapRows("map.txt");
        EXPECT_EQ(MapRows, tc.Rows);
        EXPECT_EQ(MapRowCount, static_cast<int32_t>(tc.Rows.size()));
        EXPECT_EQ(MapColCount, tc.Cols);
        // A demo's copy of the file, read from memory, gives the same rows.
        const std::string copy = ReadMapFileText("map.txt", 1 << 20);
        // The copy is the raw file, with CRs and trailing empty lines still in it; splitting into
        // rows happens only in ReadMapRowsFromText.
        EXPECT_EQ(copy, tc.Bytes);
        ReadMapRowsFromText(copy);
        EXPECT_EQ(MapRows, tc.Rows);
        EXPECT_EQ(MapRowCount, static_cast<int32_t>(tc.Rows.size()));
        EXPECT_EQ(MapColCount, tc.Cols);
    }
}

// The file holds 5000 bytes, so a limit of 4999 must fail and one of exactly 5000 must pass: the
// limit is the largest size allowed.
TEST_F(MapFiles, MapTextCopyFailsLikeTheReaderAndHasALimit)
{
    fs::create_directory("folder");
    WriteBytes("map.txt", std::string(5000, '#'));
    const struct {
        const char* File;
        size_t Limit;
        const char* Text;
    } cases[] = {
        {"missing.txt", 1 << 20, "No such file or directory"},
        {"folder", 1 << 20, "Is a directory"},
        {"map.txt", 4999, "File too large"},
    };
    const std::string here = fs::current_path().string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        try {
            ReadMapFileText(c.File, c.Limit);
            // Reached only when the call returns instead of throwing; without it a missing error
            // would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.what(), std::string(c.File) + " in " + here + ": " + c.Text);
        }
    }
    EXPECT_EQ(ReadMapFileText("map.txt", 5000).size(), 5000u);
}

// Trailing empty lines are dropped, so here no row is left and BuildMaze has nothing to number.
TEST_F(MapFiles, FileWithoutNonEmptyLineBuildsNothing)
{
    WriteBytes("map.txt", "\n\n\r\n");
    ReadMapRows("map.txt");
    BuildMaze();
    EXPECT_EQ(CellCount, 0);
    EXPECT_EQ(BlockCount, 0);
}

TEST_F(MapFiles, ReadMapRowsReportsTheSystemsText)
{
    fs::create_directory("folder");
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    fs::create_symlink("/dev/zero", "zeros");
    // A device or a FIFO is never opened: reading /dev/zero would never end,
    // and opening a FIFO without a writer would wait for one.
    struct {
        const char* Name;
        std::string File;
        std::string Text;
    } cases[] = {
        {"missing file", "nothere.txt", std::strerror(ENOENT)},
        {"a directory", "folder", std::strerror(EISDIR)},
        {"NUL in the name", std::string("map.txt\0x", 9), std::strerror(ENOENT)},
        {"a device", "/dev/zero", NotARegularFile},
        {"a link to a device", "zeros", NotARegularFile},
        {"a FIFO", "fifo", NotARegularFile},
    };
    // This file must exist for the NUL case: a reader that cut the name at the NUL would open
    // map.txt and succeed, where "No such file" is expected.
    WriteBytes("map.txt", "@\n");
    const std::string here = fs::current_path().string();
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Name);
        try {
            ReadMapRows(tc.File);
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            // The file as named, in the folder it was looked for in.
            std::string shown = tc.File;
            // The message shows a NUL as the two characters \0, so the text does not end there
            // when it is read as a C string.
            if (const size_t nul = shown.find('\0'); nul != std::string::npos)
                shown.replace(nul, 1, "\\0");
            // The folder is added only to relative names; an absolute one already says where the
            // file was looked for.
            const std::string where = tc.File[0] == '/' ? shown : shown + " in " + here;
            EXPECT_EQ(e.what(), where + ": " + tc.Text);
        }
    }
}

TEST_F(MapFiles, SparseMapCostsItsPositionsNotItsRectangle)
{
    // One 20000-long line, 19998 empty lines and a short last one: a
    // 20000 x 20000 rectangle from a 40 KB file, with 20003 positions.
    WriteBytes("map.txt", std::string(20000, '#') + std::string(19999, '\n') + "^@^\n");
    // The first of the 19999 line ends closes the long line and the other 19998 make the empty
    // rows, so "^@^" becomes row 19999. A table over the whole rectangle would need 400 million
    // entries.
    ReadMapRows("map.txt");
    EXPECT_EQ(MapRowCount, 20000);
    EXPECT_EQ(MapColCount, 20000);
    BuildMaze();
    EXPECT_EQ(CellCount, 3);
    EXPECT_EQ(BlockCount, 20000);
    EXPECT_EQ(CellLookup.Numbers.size(), 20003u);
    // One entry per row and one more at the end, so the count is rows + 1 even though nearly all
    // rows are empty.
    EXPECT_EQ(CellLookup.RowStart.size(), 20001u);
    EXPECT_EQ(Walkers[0].CellIndex, 2);
    // Row 19999 has its centre at z = 2 * 19999 - 1 = 39997, and column 1 at x = 1, which is the
    // square of the @.
    EXPECT_EQ(CellAtPoint(1.0, 39997.0), 2);
    EXPECT_EQ(CellAtPoint(39997.0, 39997.0), 0);  // beyond the last line's end
    EXPECT_EQ(CellAtPoint(1.0, 1.0), 0);          // an empty row
    EXPECT_EQ(CellAtPoint(39997.0, -1.0), 0);     // the last block of the first line
    EXPECT_TRUE(Cells[2].Visible);
    // Block 1 is at z = -1 and the player starts at z = 39997. In the small maps of the numbering
    // test all blocks are visible; here one this far from the start is not.
    EXPECT_FALSE(Blocks[1].Visible);
}

// --- The list file --------------------------------------------------------

TEST_F(MapFiles, ReadMapNameFailsWithTheSystemsText)
{
    struct TCase {
        const char* Name;
        // A plain function pointer, so the lambdas cannot capture anything. They work on the
        // current directory, which the loop must therefore set before calling them.
        void (*Setup)();
        std::string Text;
    };
    const TCase cases[] = {
        {"no Maps folder", [] {}, std::strerror(ENOENT)},
        {"Maps is a file", [] { WriteBytes("Maps", "x\n"); }, std::strerror(ENOTDIR)},
        {"no MapFile.txt", [] { fs::create_directory("Maps"); }, std::strerror(ENOENT)},
        {"MapFile.txt is a folder",
         [] {
             fs::create_directories("Maps/MapFile.txt");
         },
         std::strerror(EISDIR)},
        {"MapFile.txt is a device",
         [] {
             fs::create_directory("Maps");
             fs::create_symlink("/dev/zero", "Maps/MapFile.txt");
         },
         NotARegularFile},
        {"MapFile.txt is a FIFO",
         [] {
             fs::create_directory("Maps");
             mkfifo("Maps/MapFile.txt", 0600);
         },
         NotARegularFile},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Name);
        // A new folder for each case, because the setups make Maps in ways that exclude each
        // other, once as a file and otherwise as a folder.
        TTempDir inner;
        fs::current_path(inner.Path);
        tc.Setup();
        try {
            ReadMapName();
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            // The list as seen from the folder started in, whichever step failed.
            // Without the folder, the folders beside the program follow.
            const std::string said = e.what();
            // Compares only the part before the first semicolon, or the whole text if there is
            // none, since find then gives npos. The path is canonical because the system reports
            // the current directory with links resolved, while the temporary path may contain
            // some.
            EXPECT_EQ(said.substr(0, said.find(';')),
                      "Maps/MapFile.txt in " + fs::canonical(inner.Path).string() + ": " + tc.Text);
        }
    }
}

struct TNameCase {
    const char* Name;
    std::string ListFile;
    std::string Expected;
    // The value MapMissing must have after the call. A missing map is reported through this flag
    // and the name is still returned; only trouble with the list file itself throws.
    bool Missing;
};

// The name is looked up from inside Maps, so "levels/a.txt" means Maps/levels/a.txt. A byte-order
// mark is not part of the name, and a name in UTF-16 comes back as UTF-8. An empty first line is
// taken as it is, without going on to the second.
TEST_F(MapFiles, ReadMapNameTakesTheFirstLineAndChecksItExists)
{
    const TNameCase cases[] = {
        {"LF", "maze.txt\nother.txt\n", "maze.txt", false},
        {"CR LF", "maze.txt\r\nother.txt\r\n", "maze.txt", false},
        {"no line end", "maze.txt", "maze.txt", false},
        {"relative path", "levels/a.txt\n", "levels/a.txt", false},
        {"a folder exists", "levels\n", "levels", false},
        {"named map missing", "nothere.txt\n", "nothere.txt", true},
        {"empty first line", "\nmaze.txt\n", "", true},
        {"empty list file", "", "", true},
        {"NUL in the name", std::string("maze.txt\0z\n", 11), std::string("maze.txt\0z", 10), true},
        // As editors save text: with a byte-order mark, or in UTF-16.
        {"UTF-8 mark", "\xEF\xBB\xBFmaze.txt\r\n", "maze.txt", false},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", "", true},
        {"UTF-16 LE", std::string("\xFF\xFEm\0a\0z\0e\0.\0t\0x\0t\0\r\0\n\0o\0", 24), "maze.txt", false},
        {"UTF-16 BE", std::string("\xFE\xFF\0m\0a\0z\0e\0.\0t\0x\0t", 18), "maze.txt", false},
        {"UTF-16 letters beyond ASCII", std::string("\xFF\xFE\xE9\0\x3D\xD8\x00\xDE\n\0", 10),
         "\xC3\xA9\xF0\x9F\x98\x80", true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Name);
        TTempDir inner;
        fs::current_path(inner.Path);
        fs::create_directories("Maps/levels");
        WriteBytes("Maps/maze.txt", "@\n");
        WriteBytes("Maps/levels/a.txt", "@\n");
        WriteBytes("Maps/MapFile.txt", tc.ListFile);
        // Starts from the opposite of the expected value, so the call has to write the flag both
        // when the map exists and when it does not.
        MapMissing = !tc.Missing;
        EXPECT_EQ(ReadMapName(), tc.Expected);
        EXPECT_EQ(MapMissing, tc.Missing);
        // The folder stays the current directory for the rest of the run.
        EXPECT_EQ(fs::current_path(), fs::canonical(inner.Path / "Maps"));
    }
}

// Something other than a regular file exists: not missing, but it fails to
// read as a map, without reading or waiting.
TEST_F(MapFiles, MapNamingAFolderADeviceOrAFifoIsNotMissingButFailsToRead)
{
    const struct {
        const char* Name;
        std::string Text;
    } cases[] = {
        {"sub", std::strerror(EISDIR)},
        {"/dev/zero", NotARegularFile},
        {"fifo", NotARegularFile},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Name);
        TTempDir inner;
        fs::current_path(inner.Path);
        fs::create_directories("Maps/sub");
        ASSERT_EQ(mkfifo("Maps/fifo", 0600), 0);
        WriteBytes("Maps/MapFile.txt", std::string(tc.Name) + "\n");
        // Set to true first, so that the check for false below shows that the call cleared it.
        MapMissing = true;
        EXPECT_EQ(ReadMapName(), tc.Name);
        EXPECT_FALSE(MapMissing);
        try {
            // Finds the bare name only because ReadMapName has left Maps as the current directory.
            ReadMapRows(tc.Name);
            ADD_FAILURE() << "no error";
        } catch (const EInOutError& e) {
            // An absolute name needs no folder.
            const std::string where = tc.Name[0] == '/' ? std::string(tc.Name)
                                                        : tc.Name + (" in " + fs::canonical(inner.Path / "Maps").string());
            EXPECT_EQ(e.what(), where + ": " + tc.Text);
        }
    }
}

// A map as editors save it gives the rows of its plain bytes: a UTF-8 mark
// is no square, and UTF-16 text is its characters, one square each for ASCII.
TEST_F(MapFiles, MapsWithAMarkOrInUtf16GiveThePlainRows)
{
    const std::vector<std::string> plain{"0@0", "", " ^o"};
    // Widens ASCII text to UTF-16 with its mark in front. Each character gets a zero byte after it
    // in little-endian order and before it in big-endian, so '0' becomes 30 00 or 00 30 in hex.
    // Characters beyond ASCII would need more than this.
    auto utf16 = [](const std::string& Text, bool Le) {
        std::string out = Le ? "\xFF\xFE" : "\xFE\xFF";
        for (char c : Text)
            out += Le ? std::string{c, '\0'} : std::string{'\0', c};
        return out;
    };
    const struct {
        const char* Name;
        // The first literal is split after the mark because a hex escape takes all hex digits that
        // follow, and the map's leading 0 would be read as part of it.
        std::string Bytes;
    } cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBF" "0@0\r\n\r\n ^o\r\n"},
        {"UTF-16 LE", utf16("0@0\r\n\r\n ^o\r\n", true)},
        {"UTF-16 BE", utf16("0@0\n\n ^o", false)},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Name);
        WriteBytes("map.txt", tc.Bytes);
        ReadMapRows("map.txt");
        EXPECT_EQ(MapRows, plain);
        EXPECT_EQ(MapColCount, 3);
        // A demo's copy of the bytes reads the same.
        ReadMapRowsFromText(tc.Bytes);
        EXPECT_EQ(MapRows, plain);
    }
    // Bytes that only begin like a mark are squares like any others.
    WriteBytes("map.txt", "\xEF@\n");
    ReadMapRows("map.txt");
    EXPECT_EQ(MapRows, std::vector<std::string>{"\xEF@"});
}

// Runs the steps in the order they depend on: the name is relative to Maps, which ReadMapName has
// made current, and BuildMaze uses the rows just read.
TEST_F(MapFiles, FromListFileToMaze)
{
    fs::create_directory("Maps");
    WriteBytes("Maps/MapFile.txt", "first.txt\r\n");
    WriteBytes("Maps/first.txt", "0000\r\n0@ 0\r\n\r\n0^o0\r\n\r\n");
    std::string name = ReadMapName();
    ASSERT_FALSE(MapMissing);
    ReadMapRows(name);
    BuildMaze();
    // The empty third line counts and the one at the end does not. Cells 1 and 2 are in row 1,
    // cells 3 and 4 in row 3, and the blocks are 4 + 2 + 2 = 8.
    EXPECT_EQ(MapRowCount, 4);
    EXPECT_EQ(MapColCount, 4);
    EXPECT_EQ(CellCount, 4);
    EXPECT_EQ(BlockCount, 8);
    EXPECT_EQ(Walkers[0].CellIndex, 1);
    EXPECT_DOUBLE_EQ(Walkers[0].Pos.X, 1.0);
    EXPECT_DOUBLE_EQ(Walkers[0].Pos.Z, 1.0);
    // Row 3 is "0^o0", so column 2 is the lower-case o: the last cell in reading order and the one
    // with the pillar.
    EXPECT_EQ(CellNumberAt(3, 2), 4);
    EXPECT_TRUE(Cells[4].HasPillar);
}

}  // namespace
