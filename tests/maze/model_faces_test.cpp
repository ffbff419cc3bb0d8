// Walls, blocked sides, corner posts, ceilings and visibility of cells.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/reset.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "support/maps.h"
#include "walkers/walker.h"

namespace {

// Checks what BuildMapFromLines derives for a cell from the characters around it, and which cells
// and blocks UpdateVisibility leaves in sight. The maze and the walkers are globals, so the
// fixture resets them before each test, and loops over tables or random maps reset them again
// before each build. Rows and columns count from 0 and cell (r, c) is centred at x = 2c - 1, z =
// 2r - 1, so neighbours lie 2 units apart. Visibility is measured from the cell in
// Walkers[0].CellIndex; a test that writes this index must call UpdateVisibility before it reads
// the flags.
class CellFaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetAllGlobals();
        StepLength = 0.01f;
        InitWalkers();
    }
};

// Four flags as a string of '0' and '1', index 1 first.
template <int N>
std::string Flags(const Array1<bool, N>& a, int first, int last)
{
    std::string s;
    for (int i = first; i <= last; ++i)
        s += a[i] ? '1' : '0';
    return s;
}

const TCell& CellAt(int r, int c)
{
    // The check does not stop the test. For a position without a cell the number is 0, so the
    // caller gets slot 0, the all-zero cell, and the message names the position.
    int n = CellNumberAt(r, c);
    EXPECT_NE(n, 0) << "no cell at " << r << "," << c;
    return Cells[static_cast<size_t>(n)];
}

struct TFaceCase {
    const char* Name;
    std::vector<std::string> Lines;
    int R, C;
    // Sides run -z, +x, +z, -x, which on the map is above, right, below, left. "1011" thus leaves
    // only the right side open.
    const char* Walls;    // Faces 1..4
    // Includes the walls and also the sides that face a pillar cell, where no wall stands.
    const char* Blocked;  // SideBlocked 1..4
    // The first digit is the corner above left, the second the one above right.
    const char* Posts;    // CornerPosts 1..4
};

TEST_F(CellFaces, WallsBlockedSidesAndCornerPosts)
{
    // A side gets a wall when its neighbour is a block or is missing. A post needs a '0' or 'o' on
    // the diagonal, and the same character next to the cell on either side of that corner takes it
    // away: {"00", "  "} gives none at (1, 1), while {"0#", "# "} gives one, because '#' does not
    // count. A missing diagonal acts like '#', not like '0'.
    const TFaceCase cases[] = {
        {"enclosed by zeros", {"000", "0 0", "000"}, 1, 1, "1111", "1111", "0000"},
        {"zeros on the diagonals of the bottom middle", {"0 0", "   "}, 1, 1, "0010", "0010", "1100"},
        {"bottom left of the same", {"0 0", "   "}, 1, 0, "1011", "1011", "0000"},
        {"top middle of the same", {"0 0", "   "}, 0, 1, "1101", "1101", "0000"},
        {"lone cell at the map's edges", {" "}, 0, 0, "1111", "1111", "0000"},
        {"last column keeps its side-2 wall", {"  "}, 0, 1, "1110", "1110", "0000"},
        {"diagonal # makes no post", {"# ", "  "}, 1, 1, "0110", "0110", "0000"},
        {"diagonal 0 beside a 0 makes no post", {"00", "  "}, 1, 1, "1110", "1110", "0000"},
        {"diagonal 0 above a 0 makes no post", {"0 ", "0 "}, 1, 1, "0111", "0111", "0000"},
        {"diagonal 0 between # blocks makes one", {"0#", "# "}, 1, 1, "1111", "1111", "1000"},
        {"diagonal o makes a post", {"o ", "  "}, 1, 1, "0110", "0110", "1000"},
        {"diagonal o beside an o makes none", {"oo", " @"}, 1, 1, "0110", "1110", "0000"},
        {"next to a pillar: no wall but blocked", {" o"}, 0, 0, "1011", "1111", "0000"},
        {"pillar beside a pillar", {"oo "}, 0, 1, "1010", "1011", "0000"},
        {"pillar cell walls only towards blocks", {" # ", " o ", "   "}, 1, 1, "1000", "1000", "0000"},
        {"all four diagonal posts", {"0 0", "   ", "0 0"}, 1, 1, "0000", "0000", "1111"},
        {"short row below is a block", {"   ", " "}, 0, 1, "1010", "1010", "0000"},
        {"empty row below is a block", {" ", "", " "}, 0, 0, "1111", "1111", "0000"},
        {"missing diagonal makes no post", {"   ", "   ", " "}, 1, 1, "0010", "0010", "0000"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Name);
        ResetAllGlobals();
        BuildMapFromLines(tc.Lines);
        const TCell& cell = CellAt(tc.R, tc.C);
        EXPECT_EQ(Flags(cell.Faces, 1, 4), tc.Walls);
        EXPECT_EQ(Flags(cell.SideBlocked, 1, 4), tc.Blocked);
        EXPECT_EQ(Flags(cell.CornerPosts, 1, 4), tc.Posts);
        EXPECT_TRUE(cell.Faces[FaceFloor]);
    }
}

struct TCeilingCase {
    const char* Name;
    std::vector<std::string> Lines;
    int R, C;
    bool Ceiling;
};

TEST_F(CellFaces, CeilingsByCharacterAndMajority)
{
    // For a start or a pillar the eight surrounding positions vote: carets against spaces, with a
    // tie giving a ceiling. Three against three is true, two against three is false, and none
    // against none is true, which is why a start among blocks is covered. In {"^", " @^"} two
    // carets beat one space; the missing positions would turn the result if they counted as
    // spaces.
    const TCeilingCase cases[] = {
        {"space never", {"^^^", "^ ^", "^^^"}, 1, 1, false},
        {"caret always", {"   ", " ^ ", "   "}, 1, 1, true},
        {"start: three carets against three spaces", {"^^^", " @ ", " 00"}, 1, 1, true},
        {"pillar: two carets against three spaces", {"^^0", " o ", " 00"}, 1, 1, false},
        {"start among blocks only", {"000", "0@0", "000"}, 1, 1, true},
        {"pillar among blocks only", {"#o#"}, 0, 1, true},
        {"start with spaces only", {" @ "}, 0, 1, false},
        {"pillar with carets ahead", {"^^^", "^o "}, 1, 1, true},
        {"start, pillar and blocks count for neither", {"@@o"}, 0, 1, true},
        {"missing positions count for neither", {"^", " @^"}, 1, 1, true},
        {"first of two starts", {"@ @", "^^^"}, 0, 0, true},
        {"second of two starts", {"@ @", "^^^"}, 0, 2, true},
        {"first of two starts among spaces", {"@ @", " ^^"}, 0, 0, false},
        {"second of two starts among spaces", {"@ @", " ^^"}, 0, 2, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Name);
        ResetAllGlobals();
        BuildMapFromLines(tc.Lines);
        EXPECT_EQ(CellAt(tc.R, tc.C).Faces[FaceCeiling], tc.Ceiling);
    }
}

// An 18 x 18 field of spaces with the start in the top left corner and blocks
// at 16 and 17 positions from it.
std::vector<std::string> VisibilityField()
{
    std::vector<std::string> lines(18, std::string(18, ' '));
    lines[0][0] = '@';
    lines[0][16] = '#';
    lines[16][0] = '#';
    lines[0][17] = '#';
    return lines;
}

TEST_F(CellFaces, VisibleUpToExactly32FromThePlayersCell)
{
    BuildMapFromLines(VisibilityField());
    // The distances below run from this cell, whose centre is (-1, -1).
    ASSERT_EQ(Walkers[0].CellIndex, 1);
    // Distance is straight-line in world units, two per position. (11, 11) is 22 by 22, or 31.1,
    // and visible; (1, 16) is 2 by 32, or 32.06, and just out of sight.
    struct {
        int R, C;
        bool Visible;
    } cells[] = {{0, 1, true}, {0, 15, true}, {1, 15, true}, {15, 0, true},  {1, 16, false},
                 {16, 1, false}, {17, 0, false}, {11, 11, true}, {12, 12, false}, {17, 17, false}};
    for (auto [r, c, visible] : cells)
        EXPECT_EQ(CellAt(r, c).Visible, visible) << r << "," << c;

    // Blocks: 16 straight along x or z is exactly 32.0, 17 is beyond.
    ASSERT_EQ(BlockCount, 3);
    EXPECT_TRUE(Blocks[1].Visible);   // (0, 16)
    EXPECT_FALSE(Blocks[2].Visible);  // (0, 17)
    EXPECT_TRUE(Blocks[3].Visible);   // (16, 0)
}

TEST_F(CellFaces, VisibilityFollowsThePlayersCell)
{
    BuildMapFromLines(VisibilityField());
    const int far = CellNumberAt(17, 17);
    // Being hidden first shows that the later true comes from the update.
    ASSERT_FALSE(Cells[far].Visible);
    Walkers[0].CellIndex = far;
    UpdateVisibility();
    EXPECT_TRUE(Cells[far].Visible);
    EXPECT_FALSE(CellAt(0, 0).Visible);
    EXPECT_TRUE(CellAt(1, 17).Visible);  // 16 straight up from the new cell
    // 2 across and 32 up is 32.06, just too far.
    EXPECT_FALSE(CellAt(1, 16).Visible);
    EXPECT_FALSE(Blocks[1].Visible);
}

TEST_F(CellFaces, WithoutACellTheOriginIsTheReference)
{
    // Cell (11, 12) is at (23, 21): 31.1 from the origin but 32.6 from the
    // first cell's centre (-1, -1).
    std::vector<std::string> lines(12);
    // This cell gets number 1, so treating index 0 as the first cell would hide (11, 12) and fail
    // the test. Without an '@' in the map the index stays 0.
    lines[0] = " ";
    lines[11] = std::string(12, '#') + "  ";
    BuildMapFromLines(lines);
    ASSERT_EQ(Walkers[0].CellIndex, 0);
    EXPECT_TRUE(CellAt(11, 12).Visible);
    EXPECT_FALSE(CellAt(11, 13).Visible);  // (25, 21): 32.65 from the origin

    // A cell number outside the array is treated as no cell.
    Walkers[0].CellIndex = CellCount + 5;
    // With three cells the index is 8, while the array has four slots.
    UpdateVisibility();
    EXPECT_TRUE(CellAt(11, 12).Visible);
    EXPECT_FALSE(CellAt(11, 13).Visible);
}

// Random maps with ragged rows: lines of any length up to Cols (some much
// longer than the sight range, some empty), open and solid characters mixed.
std::vector<std::string> RaggedMap(uint32_t& seed)
{
    // Multiplying by n and keeping the upper 32 bits maps the state to 0 .. n - 1 and draws on its
    // high bits. The caller's seed advances, so each map differs from the one before.
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;  // a local LCG, so the case is fixed by its seed
        return static_cast<uint32_t>((static_cast<uint64_t>(seed) * n) >> 32);
    };
    // Repeats are weights: seven of the ten entries are open and three are blocks.
    const char chars[] = {' ', ' ', ' ', '^', '^', 'o', '0', '#', '@', '#'};
    const uint32_t rows = 1 + next(90), cols = 1 + next(140);
    std::vector<std::string> lines(rows);
    for (auto& line : lines) {
        // One row in six is empty, one has a random length from 0 to cols, and the others are
        // full.
        const uint32_t shape = next(6);
        const uint32_t len = shape == 0 ? 0 : shape == 1 ? next(cols + 1) : cols;
        for (uint32_t c = 0; c < len; ++c)
            line.push_back(chars[next(10)]);
    }
    return lines;
}

// After every cell change of a random walk, the pass that visits only what is
// near the old and the new cell leaves the same flags as the pass over all.
TEST_F(CellFaces, VisibilityAfterARandomWalkEqualsTheFullPass)
{
    uint32_t seed = 11;
    int changes = 0;
    for (int map = 0; map < 60; ++map) {
        ResetAllGlobals();
        BuildMapFromLines(RaggedMap(seed));
        if (CellCount == 0)
            continue;
        auto next = [&](uint32_t n) {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<int>((static_cast<uint64_t>(seed) * n) >> 32);
        };
        for (int step = 0; step < 300; ++step) {
            int32_t& own = Walkers[0].CellIndex;
            // One step in twenty jumps to any cell and one leaves the cells altogether. The rest
            // move nearby, but only from a valid cell, so after leaving, the walk waits for the
            // next jump.
            const int kind = next(20);
            if (kind == 0) {
                own = 1 + next(static_cast<uint32_t>(CellCount));  // anywhere
            } else if (kind == 1) {
                own = next(3) == 0 ? CellCount + 1 + next(5) : 0;  // no cell: the origin
            } else if (own >= 1 && own <= CellCount) {
                // To a neighbouring cell, up to three positions away.
                const TVec3& c = Cells[static_cast<size_t>(own)].Center;
                // Offsets are -3 to 3 positions on each axis. A block or a missing position gives
                // no positive number and the walker stays.
                const int32_t to = CellAtPoint(c.X + 2.0 * (next(7) - 3), c.Z + 2.0 * (next(7) - 3));
                if (to > 0)
                    own = to;
            }
            // With the flag unset the next call would be a full pass too, and the test would
            // compare that pass with itself.
            ASSERT_TRUE(VisibilityKnown);
            UpdateVisibility();
            std::vector<bool> cells, blocks;
            for (const TCell& c : Cells)
                cells.push_back(c.Visible);
            for (const TBlock& b : Blocks)
                blocks.push_back(b.Visible);
            // Forces the full pass. Its flags are also the starting state for the next step, so
            // each step tests one update on its own.
            VisibilityKnown = false;
            UpdateVisibility();
            for (size_t i = 0; i < Cells.size(); ++i)
                ASSERT_EQ(cells[i], Cells[i].Visible) << "map " << map << " step " << step << " cell " << i;
            for (size_t i = 0; i < Blocks.size(); ++i)
                ASSERT_EQ(blocks[i], Blocks[i].Visible) << "map " << map << " step " << step << " block " << i;
            ++changes;
        }
    }
    // Maps without cells are skipped, so this makes sure enough were walked: at 300 steps each, at
    // least 34 of the 60.
    EXPECT_GT(changes, 10000);
}

}  // namespace
