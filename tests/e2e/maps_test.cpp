// The shipped maps under Xvfb: the first view of the shipped start shows
// bots down a hall rather than a wall, and every map in Maps starts, draws
// and ends on Esc.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>

#include "e2e/x_session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Caption = "Quandor";

int Brightest(uint32_t p)
{
    return std::max({static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255), static_cast<int>(p & 255)});
}

bool Brick(uint32_t p)
{
    int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
    return r > 60 && r > 2 * g && r > 2 * b;
}

// Share of the pixels in the rectangle for which Pick holds.
double Share(const std::vector<uint32_t>& Shot, int Width, TRect Area, const std::function<bool(uint32_t)>& Pick)
{
    size_t n = 0;
    for (int y = Area.Y; y < Area.Y + Area.H; ++y)
        for (int x = Area.X; x < Area.X + Area.W; ++x)
            n += Pick(Shot[static_cast<size_t>(y) * Width + x]);
    return static_cast<double>(n) / (static_cast<double>(Area.W) * Area.H);
}

// Separate places where the picture changed: tiles of Tile x Tile pixels with
// a few changed pixels, joined to their eight neighbours.
int ChangedPlaces(const std::vector<bool>& Changed, int Width, int Height, int Tile)
{
    const int tw = Width / Tile, th = Height / Tile;
    std::vector<int> mark(static_cast<size_t>(tw) * th, 0);
    for (int ty = 0; ty < th; ++ty)
        for (int tx = 0; tx < tw; ++tx) {
            int n = 0;
            for (int y = ty * Tile; y < (ty + 1) * Tile; ++y)
                for (int x = tx * Tile; x < (tx + 1) * Tile; ++x)
                    n += Changed[static_cast<size_t>(y) * Width + x];
            mark[static_cast<size_t>(ty) * tw + tx] = n >= 4 ? -1 : 0;
        }
    int places = 0;
    for (size_t i = 0; i < mark.size(); ++i) {
        if (mark[i] != -1)
            continue;
        ++places;
        std::vector<size_t> todo{i};
        mark[i] = places;
        while (!todo.empty()) {
            size_t t = todo.back();
            todo.pop_back();
            int tx = static_cast<int>(t % tw), ty = static_cast<int>(t / tw);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = tx + dx, ny = ty + dy;
                    if (nx < 0 || ny < 0 || nx >= tw || ny >= th)
                        continue;
                    size_t u = static_cast<size_t>(ny) * tw + nx;
                    if (mark[u] == -1) {
                        mark[u] = places;
                        todo.push_back(u);
                    }
                }
        }
    }
    return places;
}

// The first view of the shipped map, as a new user sees it: the player stands
// still, so whatever changes in the first second of play is a bot walking
// off; and the view looks down a hall, not at a wall.
TEST(ShippedStart, BotsWalkInTheFirstSecondDownAHallThatIsNotOneWall)
{
    TXServer x;
    TTempFolder dir;
    CopyShippedMaps(dir.Path);
    fs::path swaps = dir.Path / "swaps.log";
    // Where the bots start, and so how many walk into view, follows the
    // seed: this one puts five in view (the clock's gave two to five).
    TProgram prog(x, dir.Path,
                  {"LD_PRELOAD=" QUANDOR_SWAP_PROBE, "QUANDOR_SWAP_LOG=" + swaps.string(),
                   "QUANDOR_TEST_CLOCK_SEED=" + std::to_string(DefaultClockSeed)});
    ASSERT_TRUE(x.WaitWindow(Caption, Patience));
    x.MovePointer(x.Width() / 2, x.Height() / 2);
    ASSERT_TRUE(WaitFor([&] { return ReadSwapLog(swaps).size() >= 2; }, Patience, 10)) << "no frames";
    // The second frame is on the screen. The first second of play is the
    // first 29 frames (one tick each): a second on an idle machine, longer
    // on a loaded one, where ticks and frames slow down together.
    const auto first = x.Screenshot();
    const int w = x.Width(), h = x.Height();
    std::vector<bool> changed(first.size(), false);
    int shots = 0;
    const int64_t giveUp = NowMs() + Patience;
    while (ReadSwapLog(swaps).size() < 29 && NowMs() < giveUp) {
        auto now = x.Screenshot();
        ++shots;
        for (size_t i = 0; i < now.size(); ++i)
            if (now[i] != first[i])
                changed[i] = true;
        SleepMs(60);
    }
    x.SaveScreenshot(fs::path(QUANDOR_SCREENSHOT_DIR) / "shipped-start.png");
    size_t changedPixels = static_cast<size_t>(std::count(changed.begin(), changed.end(), true));
    int places = ChangedPlaces(changed, w, h, 16);
    std::printf("%d screenshots in the first %zu frames; %zu pixels changed, in %d places\n", shots,
                ReadSwapLog(swaps).size(), changedPixels, places);
    EXPECT_GT(changedPixels, 300u) << "no bot moved in view";
    EXPECT_GE(places, 3) << "fewer than three bots moved in view";

    // Depths: the middle of the view, where the hall runs on, fades into
    // the dark; the floor at the bottom is near and lit; walls or pillars
    // stand on both sides.
    TRect middle{w / 2 - 80, h / 2 - 40, 160, 60};
    TRect floor{0, h - 120, w, 120};
    double dark = Share(first, w, middle, [](uint32_t p) { return Brightest(p) < 30; });
    double lit = Share(first, w, floor, [](uint32_t p) { return Brightest(p) > 60; });
    double leftBricks = Share(first, w, {0, 0, w / 3, h}, Brick);
    double rightBricks = Share(first, w, {w - w / 3, 0, w / 3, h}, Brick);
    std::printf("middle dark %.2f, floor lit %.2f, bricks left %.2f right %.2f\n", dark, lit, leftBricks, rightBricks);
    EXPECT_GT(dark, 0.6) << "the middle of the view is near";
    EXPECT_GT(lit, 0.4) << "the floor in front is not lit";
    EXPECT_GT(leftBricks, 0.008);
    EXPECT_GT(rightBricks, 0.008);

    ASSERT_EQ(x.XDoTool("key Escape"), 0);
    auto status = prog.WaitExit(Patience);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
}

// Every map file in Maps, the list file aside.
std::vector<std::string> ShippedMapNames()
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(QUANDOR_SOURCE_DIR) / "Maps"))
        if (e.is_regular_file() && e.path().filename() != "MapFile.txt")
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ShippedMap : public ::testing::TestWithParam<std::string> {};

// Named in the list file, each map starts, draws the scene and ends on Esc
// with status 0.
TEST_P(ShippedMap, StartsDrawsAndEndsOnEsc)
{
    TXServer x;
    TTempFolder dir;
    CopyShippedMaps(dir.Path);
    std::ofstream(dir.Path / "Maps" / "MapFile.txt") << GetParam() << "\n";
    fs::path swaps = dir.Path / "swaps.log";
    TProgram prog(x, dir.Path, {"LD_PRELOAD=" QUANDOR_SWAP_PROBE, "QUANDOR_SWAP_LOG=" + swaps.string()});
    ASSERT_TRUE(x.WaitWindow(Caption, Patience));
    EXPECT_TRUE(WaitFrames(swaps, 0, 10)) << "not presenting frames";
    EXPECT_GT(DistinctColours(x.Screenshot()), 50u) << "the scene is not drawn";
    ASSERT_EQ(x.XDoTool("key Escape"), 0);
    auto status = prog.WaitExit(Patience);
    ASSERT_TRUE(status) << "still running after Esc";
    EXPECT_EQ(*status, 0);
}

INSTANTIATE_TEST_SUITE_P(Maps, ShippedMap, ::testing::ValuesIn(ShippedMapNames()),
                         [](const ::testing::TestParamInfo<std::string>& I) {
                             std::string n = fs::path(I.param).stem().string();
                             std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return n;
                         });

}  // namespace
