// Keys after the keyboard mapping changes during play, on a plain X server:
// the keys of 1, 2 and 3 are made V, F10 and Esc (as a per-client keymap or
// xmodmap does), and they then do what V, F10 and Esc do.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "e2e/x_session.h"

namespace fs = std::filesystem;

namespace {

// The player walled in, the bots in a room of their own: only a key changes
// the picture.
const char* const ClosetMap =
    "##############\n"
    "#@#          #\n"
    "###          #\n"
    "#            #\n"
    "##############\n";

TEST(KeyboardMapping, KeysFollowAMappingChangedDuringPlay)
{
    TXServer x;
    TTempFolder dir;
    fs::create_directories(dir.Path / "Maps");
    std::ofstream(dir.Path / "Maps" / "MapFile.txt") << "Closet.txt\n";
    std::ofstream(dir.Path / "Maps" / "Closet.txt") << ClosetMap;
    const fs::path swaps = dir.Path / "swaps.log";
    TProgram prog(x, dir.Path, {"LD_PRELOAD=" QUANDOR_SWAP_PROBE, "QUANDOR_SWAP_LOG=" + swaps.string()});
    auto win = x.WaitWindow("Quandor", Patience);
    ASSERT_TRUE(win);
    ASSERT_TRUE(WaitFrames(swaps, 0, 12));
    auto fullScreen = [&] {
        const TRect r = x.Geometry(*win);
        return r.X == 0 && r.Y == 0 && r.W == x.Width() && r.H == x.Height();
    };
    ASSERT_TRUE(WaitFor(fullScreen));
    auto still = [&] {
        auto last = x.Screenshot();
        for (int tries = 0; tries < 30; ++tries) {
            WaitFrames(swaps, ReadSwapLog(swaps).size(), 3);
            auto now = x.Screenshot();
            if (Difference(last, now) < 0.0005)
                return now;
            last = std::move(now);
        }
        ADD_FAILURE() << "the picture did not settle";
        return last;
    };
    const auto before = still();

    // The keys of V, F10 and Esc (X key codes 55, 76, 9) give nothing, and
    // those of 1, 2 and 3 (10, 11, 12) give them: xdotool presses those.
    const std::string remap = "DISPLAY=" + x.Name() +
                              " xmodmap -e 'keycode 55 = NoSymbol' -e 'keycode 76 = NoSymbol' -e 'keycode 9 = NoSymbol'"
                              " -e 'keycode 10 = v V' -e 'keycode 11 = F10' -e 'keycode 12 = Escape'";
    ASSERT_EQ(std::system(remap.c_str()), 0) << "xmodmap failed";
    ASSERT_EQ(x.XDoTool("key v"), 0);
    EXPECT_GT(Difference(before, still()), ViewsOther) << "V did not change the view";
    ASSERT_EQ(x.XDoTool("key F10"), 0);
    EXPECT_TRUE(WaitFor([&] { return !fullScreen(); })) << "F10 did not give a window";
    ASSERT_EQ(x.XDoTool("key F10"), 0);
    EXPECT_TRUE(WaitFor(fullScreen)) << "F10 did not cover the screen again";
    ASSERT_EQ(x.XDoTool("key Escape"), 0);
    const auto status = prog.WaitExit(Patience);
    ASSERT_TRUE(status) << "still running after Esc";
    EXPECT_EQ(*status, 0);
}

}  // namespace
