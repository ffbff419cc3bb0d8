#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "camera_setup.h"
#include "maze/maze.h"

namespace {

constexpr double K208 = 191.0 / 208.0;
constexpr int S1 = 1, S2 = 2, S3 = 4, S4 = 8;  // blocked-side bits for sides 1..4

double Below(double v)
{
    return std::nextafter(v, -std::numeric_limits<double>::infinity());
}

// A hand-built maze: cells and blocks at map positions (column, line).
struct ChaseTest : testing::Test {
    void SetUp() override
    {
        StartCamera();
        ViewMode = 2;
    }
    static int AddCell(int col, int row, int blocked, bool floor = true, bool ceiling = false,
                       bool pillar = false)
    {
        TCell c{};
        c.Center = {2.0 * col - 1, 1.0, 2.0 * row - 1};
        for (int s = 1; s <= 4; ++s) {
            c.SideBlocked[s] = (blocked >> (s - 1)) & 1;
            c.Faces[s] = c.SideBlocked[s];
        }
        c.Faces[FaceFloor] = floor;
        c.Faces[FaceCeiling] = ceiling;
        c.HasPillar = pillar;
        Cells.push_back(c);
        CellCount = static_cast<int32_t>(Cells.size()) - 1;
        return CellCount;
    }
    static void AddBlock(int col, int row)
    {
        Blocks.push_back(TBlock{{2.0 * col - 1, 1.0, 2.0 * row - 1}, true});
        BlockCount = static_cast<int32_t>(Blocks.size()) - 1;
    }
};

TEST_F(ChaseTest, BlockedSidesKeepTheClearance)
{
    // Cells at columns 0, 1 and 2 (centres -1, 1, 3) and line 2 (centre z 3):
    // the limits are exact fractions even where centre + k rounds differently.
    struct {
        int col, blocked;
        bool alongX;
        double at;
        bool accepted;
    } const cases[] = {
        {2, S2, true, 815.0 / 208, false},  // +X: refused at C + k
        {2, S2, true, Below(815.0 / 208), true},
        {2, S4, true, 433.0 / 208, true},   // -X: accepted at C - k
        {2, S4, true, Below(433.0 / 208), false},
        {1, S2, true, 399.0 / 208, false},
        {1, S2, true, Below(399.0 / 208), true},
        {1, S4, true, 17.0 / 208, true},
        {1, S4, true, Below(17.0 / 208), false},
        {0, S2, true, -17.0 / 208, false},
        {0, S2, true, Below(-17.0 / 208), true},
        {2, S3, false, 815.0 / 208, false},  // +Z
        {2, S3, false, Below(815.0 / 208), true},
        {2, S1, false, 433.0 / 208, true},   // -Z
        {2, S1, false, Below(433.0 / 208), false},
        // Open sides: the whole square, lower edges included, upper excluded.
        {2, S1 | S3, true, 2.0, true},
        {2, S1 | S3, true, Below(2.0), false},
        {2, S1 | S3, true, Below(4.0), true},
        {2, S1 | S3, true, 4.0, false},
        {2, S2 | S4, false, 2.0, true},
        {2, S2 | S4, false, 4.0, false},
    };
    for (const auto& c : cases) {
        SetUp();
        const int n = AddCell(c.col, 2, c.blocked);
        const double cx = 2.0 * c.col - 1;
        const double x = c.alongX ? c.at : cx;
        const double z = c.alongX ? 3.0 : c.at;
        EXPECT_EQ(EyeInCell(n, x, 1.0, z), c.accepted)
            << "col " << c.col << " sides " << c.blocked << " at " << c.at;
    }
}

TEST_F(ChaseTest, FloorAndCeilingClearance)
{
    const double ceilingY = 399.0 / 208;
    const double freeHead = 641.0 / 416;
    struct {
        const char* what;
        bool floor, ceiling;
        double y, playerY;
        bool accepted;
    } const cases[] = {
        {"floor: at 17/208", true, false, 17.0 / 208, 0.68, true},
        {"floor: just below", true, false, Below(17.0 / 208), 0.68, false},
        {"no floor: below ground", false, false, -3, 0.68, true},
        {"ceiling: at 399/208", true, true, ceilingY, 0.68, false},
        {"ceiling: well above", true, true, 5, 0.68, false},
        {"ceiling: just below", true, true, Below(ceilingY), 0.68, true},
        {"ceiling: player just under 641/416", true, true, ceilingY, Below(freeHead), false},
        {"ceiling: player at 641/416", true, true, ceilingY, freeHead, true},
        {"ceiling: player higher", true, true, 9, 2.3, true},
        {"open sky", true, false, 50, 0.68, true},
        {"open sky: just under the top", true, false, 2.5, 0.68, true},
    };
    for (const auto& c : cases) {
        SetUp();
        const int n = AddCell(1, 1, S1 | S2 | S3 | S4, c.floor, c.ceiling);
        Walkers[0].Pos.Y = c.playerY;
        EXPECT_EQ(EyeInCell(n, 1, c.y, 1), c.accepted) << c.what;
    }
}

TEST_F(ChaseTest, SquareEdgeBelongsToTheNextCell)
{
    const int a = AddCell(1, 1, S1 | S3 | S4);
    const int b = AddCell(2, 1, S1 | S2 | S3);
    EXPECT_FALSE(EyeInCell(a, 2.0, 1, 1));
    EXPECT_TRUE(EyeInCell(b, 2.0, 1, 1));
    EXPECT_TRUE(EyeInCell(a, Below(2.0), 1, 1));
    EXPECT_FALSE(EyeInCell(b, Below(2.0), 1, 1));
}

TEST_F(ChaseTest, PillarAndOutOfRangeCellsNeverHoldTheEye)
{
    const int n = AddCell(1, 1, 0, true, false, true);
    EXPECT_FALSE(EyeInCell(n, 1, 1, 1));
    EXPECT_FALSE(EyeInCell(0, 1, 1, 1));
    EXPECT_FALSE(EyeInCell(n + 1, 1, 1, 1));
    CellCount = 5;  // more than there are slots
    EXPECT_FALSE(EyeInCell(4, 1, 1, 1));
}

TEST_F(ChaseTest, NothingInReachKeepsTheDistance)
{
    // An open corridor along z, walled on x; the player looks along +z.
    for (int row = 1; row <= 4; ++row)
        AddCell(1, row, S2 | S4 | (row == 1 ? S1 : 0) | (row == 4 ? S3 : 0));
    Walkers[0].Pos = {1, 0.68, 7};
    ClearChaseEye();
    EXPECT_EQ(CamDistance, 700);
    EXPECT_NEAR(ChaseEye.X, 1, 1e-15);
    EXPECT_NEAR(ChaseEye.Y, 0.68, 1e-7);
    EXPECT_NEAR(ChaseEye.Z, 3.5, 1e-12);
}

TEST_F(ChaseTest, WallBehindPullsTheCameraIn)
{
    // One closed cell; the eye must stay 17/208 inside its -Z wall.
    AddCell(1, 1, S1 | S2 | S3 | S4);
    Walkers[0].Pos = {1, 0.68, 1.5};
    ClearChaseEye();
    EXPECT_EQ(CamDistance, 280);  // 285 would put the eye at z 0.075
    EXPECT_NEAR(ChaseEye.Z, 0.1, 1e-12);

    // The next tick grows the distance by 15; the search settles it again.
    CamDistance += 15;
    ClearChaseEye();
    EXPECT_EQ(CamDistance, 280);
}

TEST_F(ChaseTest, CeilingAboveBringsTheCameraDown)
{
    // A long covered corridor; the camera looks down from behind and above,
    // so the eye rises with the distance until the ceiling stops it.
    for (int row = 1; row <= 6; ++row)
        AddCell(1, row, S2 | S4 | (row == 1 ? S1 : 0) | (row == 6 ? S3 : 0), true, true);
    Walkers[0].Pos = {1, 0.68, 11};
    CamForward = {0, -0.003, 0.004};
    ClearChaseEye();
    // Eye height 0.68 + 0.003 D stays below 399/208 up to D 412.
    EXPECT_EQ(CamDistance, 410);
    EXPECT_NEAR(ChaseEye.Y, 0.68 + 1.23, 1e-7);

    // Standing on other walkers' heads, the ceiling no longer limits it.
    Walkers[0].Pos.Y = 641.0 / 416;
    CamDistance = 700;
    ClearChaseEye();
    EXPECT_EQ(CamDistance, 700);
}

TEST_F(ChaseTest, HighEyeOverABlockIsRefused)
{
    // An open-sky cell with a block to its +X side; the camera looks toward
    // -x and down, so the eye climbs over the block as it moves out.
    AddCell(1, 1, S1 | S2 | S3 | S4);
    AddBlock(2, 1);  // square x 2..4
    AddBlock(5, 1);  // elsewhere: a rule that asks for every block would differ
    Walkers[0].Pos = {1.5, 0.68, 1};
    CamForward = {-0.003, -0.004, 0};
    struct {
        double start, want;
    } const cases[] = {
        {700, 135},   // high over the block at x 3.6: pulled back into the cell
        {900, 900},   // x 4.2, y 4.28: high over no block, accepted where it is
        {835, 835},   // x 4.005: just past the block's square
        {830, 135},   // x 3.99: still over it
    };
    for (const auto& c : cases) {
        CamDistance = c.start;
        ClearChaseEye();
        EXPECT_EQ(CamDistance, c.want) << c.start;
    }
}

TEST_F(ChaseTest, EyeOverBlocksTestsTheSquares)
{
    EXPECT_FALSE(EyeOverBlocks(3, 10, 3));  // no blocks at all
    AddBlock(2, 2);                          // square [2, 4) x [2, 4)
    struct {
        double x, z;
        bool over;
    } const cases[] = {
        {3, 3, true}, {2, 2, true}, {Below(4.0), Below(4.0), true},
        {4, 3, false}, {3, 4, false}, {Below(2.0), 3, false}, {3, Below(2.0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EyeOverBlocks(c.x, 100, c.z), c.over) << c.x << ", " << c.z;
}

TEST_F(ChaseTest, SearchEndsWhenNoEyeIsAcceptable)
{
    struct {
        const char* what;
        bool cells;
        float eyeHeight;
        double start;
    } const cases[] = {
        {"eye lags above a ceiling", true, 1.95f, 700},
        {"no cells at all", false, 0.68f, 700},
        {"distance not a multiple of the step", true, 1.95f, 702},
        {"distance already zero", true, 1.95f, 0},
        {"distance infinite", true, 1.95f, std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        SetUp();
        if (c.cells)
            AddCell(1, 1, S1 | S2 | S3 | S4, true, true);
        Walkers[0].Pos = {1, 0.68, 1};
        EyeHeight = c.eyeHeight;
        CamDistance = c.start;
        ClearChaseEye();
        // The eye stays at the player's position at distance 0.
        EXPECT_EQ(CamDistance, 0) << c.what;
        EXPECT_EQ(ChaseEye.X, 1) << c.what;
        EXPECT_EQ(ChaseEye.Y, static_cast<double>(c.eyeHeight)) << c.what;
        EXPECT_EQ(ChaseEye.Z, 1) << c.what;
    }
}

}  // namespace
