// Mouse look under Xvfb with moves as a real mouse makes them: several moves
// within one frame (one xdotool call), across the screen's edges, and the
// view after F10 twice. Outcomes are read from the screen, against frames
// made earlier in the same run.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "e2e/x_session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Caption = "Quandor";

// The player in a closed cell of its own, the bots in a field beside it: the
// first-person view shows only the cell's walls, floor and what is above.
const char* const ClosetMap =
    "##############\n"
    "#@#          #\n"
    "###          #\n"
    "#            #\n"
    "#            #\n"
    "##############\n";

class MouseTest : public ::testing::Test {
protected:
    TXServer X;
    TTempFolder Dir;
    fs::path Swaps = Dir.Path / "swaps.log";
    std::unique_ptr<TProgram> Prog;
    Window Win = 0;

    void SetUp() override
    {
        fs::create_directories(Dir.Path / "Maps");
        std::ofstream(Dir.Path / "Maps" / "MapFile.txt") << "Closet.txt\n";
        std::ofstream(Dir.Path / "Maps" / "Closet.txt") << ClosetMap;
        // The pointer starts in the middle, where start-up takes it from.
        X.MovePointer(X.Width() / 2, X.Height() / 2);
        Prog = std::make_unique<TProgram>(
            X, Dir.Path, std::vector<std::string>{"LD_PRELOAD=" QUANDOR_SWAP_PROBE, "QUANDOR_SWAP_LOG=" + Swaps.string()});
        auto w = X.WaitWindow(Caption, Patience);
        ASSERT_TRUE(w);
        Win = *w;
        // The first frames are slow while the software renderer compiles its
        // shaders.
        ASSERT_TRUE(WaitFrames(12));
    }

    void TearDown() override
    {
        if (Prog && Prog->Running()) {
            X.XDoTool("key Escape");
            auto status = Prog->WaitExit(Patience);
            EXPECT_TRUE(status);
            if (status) {
                EXPECT_EQ(*status, 0);
            }
        }
    }

    // One xdotool call of Count relative moves by (Dx, Dy): they reach the
    // program faster than it draws frames.
    void Moves(int Dx, int Dy, int Count = 1)
    {
        std::string args;
        for (int i = 0; i < Count; ++i)
            args += " mousemove_relative -- " + std::to_string(Dx) + " " + std::to_string(Dy);
        ASSERT_EQ(X.XDoTool(args), 0);
    }

    // Waits until the window covers the screen, or no longer does.
    bool WaitFullScreen(bool Full)
    {
        return WaitFor(
            [&] {
                TRect r = X.Geometry(Win);
                return (r.X == 0 && r.Y == 0 && r.W == X.Width() && r.H == X.Height()) == Full;
            },
            Patience, 20);
    }

    // Waits until Count more frames have been presented.
    bool WaitFrames(size_t Count) { return ::WaitFrames(Swaps, ReadSwapLog(Swaps).size(), Count); }

    // The screen once two screenshots a few frames apart agree.
    std::vector<uint32_t> Still()
    {
        auto last = X.Screenshot();
        for (int tries = 0; tries < 30; ++tries) {
            if (!WaitFrames(3))
                break;
            auto now = X.Screenshot();
            if (Difference(last, now) < 0.0005)
                return now;
            last = std::move(now);
        }
        ADD_FAILURE() << "the picture did not settle";
        return last;
    }
};

TEST_F(MouseTest, QuickMovesAcrossTheRightEdgeTurnByTheirWholeSum)
{
    const auto level = Still();
    // 206 degrees to the right is 154 to the left: one move of 462 px left,
    // away from any edge, makes the reference view.
    Moves(-462, 0);
    const auto turned = Still();
    EXPECT_GT(Difference(level, turned), ViewsOther);
    Moves(462, 0);
    EXPECT_LT(Difference(level, Still()), ViewsSame) << "one move back did not undo one move";

    // 190 degrees in one move to 70 px from the right edge, then six quick
    // 8 px moves across it: 16 degrees more.
    Moves(570, 0);
    const auto nearEdge = Still();
    Moves(8, 0, 6);
    const auto crossed = Still();
    EXPECT_GT(Difference(nearEdge, crossed), ViewsOther) << "the quick moves did not turn the view";
    EXPECT_LT(Difference(turned, crossed), ViewsSame) << "the turn is not the sum of the moves";
}

TEST_F(MouseTest, QuickMovesDownAcrossTheBottomEdgeKeepTheViewDownAtTheLimit)
{
    const auto level = Still();
    // Down past the tilt limit in one move, to 60 px from the bottom edge.
    Moves(0, 300);
    const auto down = Still();
    EXPECT_GT(Difference(level, down), ViewsOther);
    Moves(0, 8, 6);
    const auto crossed = Still();
    EXPECT_LT(Difference(down, crossed), ViewsSame) << "the view left the limit looking down";
}

TEST_F(MouseTest, F10TwiceAfterLookingDownGivesTheLevelViewBack)
{
    const auto level = Still();
    // Slow moves, one per call: 100 px down, a tilt of a third of that.
    for (int i = 0; i < 5; ++i) {
        Moves(0, 20);
        ASSERT_TRUE(WaitFrames(3));  // each move on its own
    }
    EXPECT_GT(Difference(level, Still()), ViewsOther);
    ASSERT_EQ(X.XDoTool("key F10"), 0);
    ASSERT_TRUE(WaitFullScreen(false));
    // Windowed, the pointer goes elsewhere (a jump, as xdotool's absolute
    // move makes it), where the next full-screen state starts measuring.
    ASSERT_EQ(X.XDoTool("mousemove 500 250"), 0);
    ASSERT_TRUE(WaitFrames(3));
    ASSERT_EQ(X.XDoTool("key F10"), 0);
    ASSERT_TRUE(WaitFullScreen(true));
    EXPECT_LT(Difference(ViewLines(level), ViewLines(Still())), ViewsSame) << "the view did not come back level";
    // Mouse look goes on from where the pointer is: down and up again by the
    // same amount ends level.
    Moves(0, 30);
    ASSERT_TRUE(WaitFrames(3));
    Moves(0, -30);
    EXPECT_LT(Difference(ViewLines(level), ViewLines(Still())), ViewsSame) << "a move after the switch tilted the view";
}

}  // namespace
