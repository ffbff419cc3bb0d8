// The real program under Xvfb: its window, display states, exit and the
// failure paths of start-up.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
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

    auto win = x.WaitWindow(Caption, Patience);
    ASSERT_TRUE(win);
    // The first frames are slow while the software renderer compiles its
    // shaders: wait for a dozen.
    ASSERT_TRUE(WaitFrames(swaps, 0, 12)) << "no frames";
    auto covers = [&] {
        TRect c = x.Geometry(*win);
        return c.X == 0 && c.Y == 0 && c.W == x.Width() && c.H == x.Height();
    };
    EXPECT_TRUE(WaitFor(covers)) << "full-screen does not cover the screen";
    x.MovePointer(400, 300);
    EXPECT_TRUE(WaitFor([&] { return x.CursorHidden(); })) << "a cursor over the full-screen game";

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
    const TRect designed{(x.Width() - 365) / 2, (x.Height() - 315) / 2, 365, 315};
    auto isDesigned = [&] {
        TRect c = x.Geometry(*win);
        return c.X == designed.X && c.Y == designed.Y && c.W == designed.W && c.H == designed.H;
    };
    EXPECT_TRUE(WaitFor(isDesigned)) << "not the designed window";
    TRect r = x.Geometry(*win);
    x.MovePointer(r.X + 100, r.Y + 100);
    EXPECT_TRUE(WaitFor([&] { return !x.CursorHidden(); })) << "no cursor over the window";
    // Still drawing, in the new window.
    EXPECT_TRUE(WaitFrames(swaps, ReadSwapLog(swaps).size(), 5)) << "no frames in the window";
    EXPECT_TRUE(isDesigned()) << "the window moved";

    ASSERT_EQ(x.XDoTool("key F10"), 0);
    EXPECT_TRUE(WaitFor(covers)) << "full-screen again does not cover the screen";

    ASSERT_EQ(x.XDoTool("key Escape"), 0);
    auto status = prog.WaitExit(Patience);
    ASSERT_TRUE(status) << "still running after Esc";
    EXPECT_EQ(*status, 0);

    // The switches and rebuilds never presented two frames too close together.
    swapTimes = ReadSwapLog(swaps);
    int64_t shortest = INT64_MAX;
    for (size_t i = 1; i < swapTimes.size(); ++i) {
        EXPECT_GE(swapTimes[i] - swapTimes[i - 1], MinSwapIntervalUs) << i;
        shortest = std::min(shortest, swapTimes[i] - swapTimes[i - 1]);
    }
    std::printf("%zu frames, the shortest interval between two %lld us\n", swapTimes.size(),
                static_cast<long long>(shortest));
}

void ExpectBlackCentreAndEscEnds(TXServer& x, TProgram& prog, Window win, const fs::path& Folder);

// Start-up that cannot read the maps: without the folder, the box and then
// the designed window; with a map that is a FIFO (never opened: it would wait
// for a writer for ever), the box and then the full-screen window that the
// start had reached, as for any map that cannot be read; Esc
// then ends it with status 1.
TEST(Window, WithoutReadableMapsAnErrorBoxThenABlackWindowThatEscCloses)
{
    const struct {
        const char* Name;
        void (*Setup)(const fs::path& Folder);
        bool FullScreen;
    } cases[] = {
        {"no Maps folder", [](const fs::path&) {}, false},
        {"the map is a FIFO",
         [](const fs::path& Folder) {
             fs::create_directories(Folder / "Maps");
             std::ofstream(Folder / "Maps" / "MapFile.txt") << "pipe\n";
             ASSERT_EQ(mkfifo((Folder / "Maps" / "pipe").c_str(), 0600), 0);
         },
         true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.Name);
        TXServer x;
        TTempFolder dir;
        tc.Setup(dir.Path);
        TProgram prog(x, dir.Path);

        auto box = x.WaitWindow(Caption, 30000);
        ASSERT_TRUE(box) << "no error box";
        // Return until the box has gone: it may not listen to keys yet when it shows.
        for (int64_t until = NowMs() + 30000; NowMs() < until && !x.FindWindows(Caption).empty();) {
            x.Focus(*box);
            x.XDoTool("key Return");
            for (int64_t next = NowMs() + 1000; NowMs() < next; SleepMs(50)) {
                auto all = x.FindWindows(Caption);
                if (std::find(all.begin(), all.end(), *box) == all.end())
                    break;
            }
            auto all = x.FindWindows(Caption);
            if (std::find(all.begin(), all.end(), *box) == all.end())
                break;
        }

        // Once dismissed, the window, black: designed, 365 x 315, or covering the screen.
        const int w = tc.FullScreen ? x.Width() : 365, h = tc.FullScreen ? x.Height() : 315;
        std::optional<Window> win;
        for (int64_t until = NowMs() + 30000; NowMs() < until && !win; SleepMs(100)) {
            for (Window c : x.FindWindows(Caption))
                if (c != *box && x.Geometry(c).W == w && x.Geometry(c).H == h)
                    win = c;
        }
        ASSERT_TRUE(win);
        ExpectBlackCentreAndEscEnds(x, prog, *win, dir.Path);
    }
}

void ExpectBlackCentreAndEscEnds(TXServer& x, TProgram& prog, Window win, const fs::path& Folder)
{
    TRect r = x.Geometry(win);
    uint32_t centre = 1;
    for (int64_t until = NowMs() + 30000; NowMs() < until && centre != 0; SleepMs(100)) {
        auto shot = x.Screenshot();
        centre = shot[static_cast<size_t>(r.Y + r.H / 2) * x.Width() + r.X + r.W / 2];
    }
    EXPECT_EQ(centre, 0u);
    EXPECT_TRUE(prog.Running());

    x.Focus(win);
    ASSERT_EQ(x.XDoTool("key Escape"), 0);
    auto status = prog.WaitExit(30000);
    ASSERT_TRUE(status);
    // A start that failed is no success.
    EXPECT_EQ(*status, 1) << std::ifstream(Folder / "quandor.log").rdbuf();
}

}  // namespace
