// The real program under Xvfb: its window, display states, exit and the
// failure paths of start-up.

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "e2e/x_session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Caption = "Quandor";
// Shortest interval between two presented frames that the pacing allows, as
// seen at the swap (see the first test).
constexpr int64_t MinSwapIntervalUs = 32000;

TEST(Window, FullScreenAtStartThenF10AndBackThenEsc)
{
    TXServer x;
    TTempFolder dir;
    CopyShippedMaps(dir.Path);
    fs::path swaps = dir.Path / "swaps.log";
    TProgram prog(x, dir.Path, {"LD_PRELOAD=" QUANDOR_SWAP_PROBE, "QUANDOR_SWAP_LOG=" + swaps.string()});

    auto win = x.WaitWindow(Caption, 10000);
    ASSERT_TRUE(win);
    // The first frames are slow while the software renderer compiles its
    // shaders: wait for a dozen.
    for (int waited = 0; waited < 20000 && ReadSwapLog(swaps).size() < 12; waited += 100)
        SleepMs(100);
    SleepMs(300);
    TRect r = x.Geometry(*win);
    EXPECT_EQ(r.X, 0);
    EXPECT_EQ(r.Y, 0);
    EXPECT_EQ(r.W, x.Width());
    EXPECT_EQ(r.H, x.Height());
    x.MovePointer(400, 300);
    SleepMs(100);
    EXPECT_TRUE(x.CursorHidden());

    // Frames are presented: the screen shows the lit maze, not the white root.
    auto shot = x.Screenshot();
    EXPECT_GT(DistinctColours(shot), 50u);
    auto swapTimes = ReadSwapLog(swaps);
    ASSERT_GT(swapTimes.size(), 10u);
    // Presented no sooner than 34 ms of the millisecond tick count apart; the
    // tick count is read in whole milliseconds, so the real interval can be
    // up to a millisecond shorter, and the swap is logged a moment after the
    // pacing let it go, later still when the scheduler preempts the program
    // in between on a busy machine. A frame that skipped the pacing comes
    // after one tick, about 10 ms.
    for (size_t i = 1; i < swapTimes.size(); ++i)
        EXPECT_GE(swapTimes[i] - swapTimes[i - 1], MinSwapIntervalUs) << i;

    ASSERT_EQ(x.XDoTool("key F10"), 0);
    SleepMs(800);
    r = x.Geometry(*win);
    EXPECT_EQ(r.W, 365);
    EXPECT_EQ(r.H, 315);
    EXPECT_EQ(r.X, (x.Width() - 365) / 2);
    EXPECT_EQ(r.Y, (x.Height() - 315) / 2);
    x.MovePointer(r.X + 100, r.Y + 100);
    SleepMs(100);
    EXPECT_FALSE(x.CursorHidden());
    size_t before = ReadSwapLog(swaps).size();
    SleepMs(500);
    EXPECT_GT(ReadSwapLog(swaps).size(), before + 5);  // still drawing, in the new window

    ASSERT_EQ(x.XDoTool("key F10"), 0);
    SleepMs(800);
    r = x.Geometry(*win);
    EXPECT_EQ(r.W, x.Width());
    EXPECT_EQ(r.H, x.Height());

    ASSERT_EQ(x.XDoTool("key Escape"), 0);
    auto status = prog.WaitExit(1000);
    ASSERT_TRUE(status) << "still running a second after Esc";
    EXPECT_EQ(*status, 0);

    // The switches and rebuilds never presented two frames too close together.
    swapTimes = ReadSwapLog(swaps);
    for (size_t i = 1; i < swapTimes.size(); ++i)
        EXPECT_GE(swapTimes[i] - swapTimes[i - 1], MinSwapIntervalUs) << i;
}

TEST(Window, WithoutMapsAnErrorBoxThenABlackWindowThatEscCloses)
{
    TXServer x;
    TTempFolder dir;
    TProgram prog(x, dir.Path);

    auto box = x.WaitWindow(Caption, 10000);
    ASSERT_TRUE(box) << "no error box";
    SleepMs(300);
    x.Focus(*box);
    ASSERT_EQ(x.XDoTool("key Return"), 0);

    // Once dismissed, the designed window: 365 x 315, centred, black.
    std::optional<Window> win;
    for (int i = 0; i < 100 && !win; ++i) {
        SleepMs(100);
        auto all = x.FindWindows(Caption);
        for (Window w : all)
            if (w != *box && x.Geometry(w).W == 365)
                win = w;
    }
    ASSERT_TRUE(win);
    SleepMs(500);
    TRect r = x.Geometry(*win);
    EXPECT_EQ(r.H, 315);
    auto shot = x.Screenshot();
    uint32_t centre = shot[static_cast<size_t>(r.Y + r.H / 2) * x.Width() + r.X + r.W / 2];
    EXPECT_EQ(centre, 0u);
    EXPECT_TRUE(prog.Running());

    x.Focus(*win);
    ASSERT_EQ(x.XDoTool("key Escape"), 0);
    auto status = prog.WaitExit(2000);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << std::ifstream(dir.Path / "quandor.log").rdbuf();
}

TEST(Window, MissingMapEndsByItselfWithStatusZero)
{
    TXServer x;
    TTempFolder dir;
    fs::create_directories(dir.Path / "Maps");
    std::ofstream(dir.Path / "Maps" / "MapFile.txt") << "NoSuchMap.txt\n";
    TProgram prog(x, dir.Path);
    auto status = prog.WaitExit(3000);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0);
}

}  // namespace
