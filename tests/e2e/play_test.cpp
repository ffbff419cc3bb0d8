// Playing the shipped map and small maps of its own under Xvfb with real
// keys and mouse: views, overlays, walking, running, jumping, walls, mouse
// look, bot modes.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "e2e/x_session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Caption = "Quandor";

uint8_t Red(uint32_t p) { return static_cast<uint8_t>(p >> 16); }
uint8_t Green(uint32_t p) { return static_cast<uint8_t>(p >> 8); }
uint8_t Blue(uint32_t p) { return static_cast<uint8_t>(p); }

// Pixels in the rectangle for which Pick holds.
size_t Count(const std::vector<uint32_t>& Shot, int Width, TRect Area, const std::function<bool(uint32_t)>& Pick)
{
    size_t n = 0;
    for (int y = Area.Y; y < Area.Y + Area.H; ++y)
        for (int x = Area.X; x < Area.X + Area.W; ++x)
            n += Pick(Shot[static_cast<size_t>(y) * Width + x]);
    return n;
}

class PlayTest : public ::testing::Test {
protected:
    TXServer X;
    TTempFolder Dir;
    fs::path Swaps;
    std::unique_ptr<TProgram> Prog;
    Window Win = 0;

    void SetUp() override
    {
        CopyShippedMaps(Dir.Path);
        StartProgram();
    }

    void StartProgram()
    {
        Swaps = Dir.Path / "swaps.log";
        Prog = std::make_unique<TProgram>(
            X, Dir.Path, std::vector<std::string>{"LD_PRELOAD=" QUANDOR_SWAP_PROBE, "QUANDOR_SWAP_LOG=" + Swaps.string()});
        auto w = X.WaitWindow(Caption, Patience);
        ASSERT_TRUE(w);
        Win = *w;
        X.MovePointer(X.Width() / 2, X.Height() / 2);
        ASSERT_TRUE(WaitFrames(Swaps, 0, 30)) << "no frames";
    }

    // The game goes on for N more frames: a tick each, however slow the
    // machine (a second is about 29 of them).
    void Frames(size_t N) { ASSERT_TRUE(WaitFrames(Swaps, ReadSwapLog(Swaps).size(), N)) << "no frames"; }
    size_t FrameCount() { return ReadSwapLog(Swaps).size(); }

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

    void Key(const std::string& Keys) { ASSERT_EQ(X.XDoTool("key --delay 30 " + Keys), 0); }
    // Holds a key for N frames.
    void Hold(const std::string& K, size_t N)
    {
        X.XDoTool("keydown " + K);
        Frames(N);
        X.XDoTool("keyup " + K);
    }

    // Waits up to Ms until two screenshots 15 frames apart are the same.
    bool WaitStill(int Ms = Patience)
    {
        auto last = X.Screenshot();
        for (int64_t until = NowMs() + Ms; NowMs() < until;) {
            if (!WaitFrames(Swaps, FrameCount(), 15))
                return false;
            auto now = X.Screenshot();
            if (Difference(last, now) < 0.0005)
                return true;
            last = std::move(now);
        }
        return false;
    }

    // Waits up to the deadline for a screenshot for which Good holds; the last one.
    std::vector<uint32_t> WaitPicture(const std::function<bool(const std::vector<uint32_t>&)>& Good)
    {
        auto shot = X.Screenshot();
        for (int64_t until = NowMs() + Patience; !Good(shot) && NowMs() < until;) {
            SleepMs(50);
            shot = X.Screenshot();
        }
        return shot;
    }

    // Bots in the still mode stop once their controls are cleared, so the
    // picture changes only when the player does something.
    void StillBots()
    {
        Key("c c c c");
        Frames(120);
        EXPECT_TRUE(WaitStill()) << "the bots did not come to rest";
    }

    void Save(const std::string& Name)
    {
        fs::path dir = QUANDOR_SCREENSHOT_DIR;
        std::error_code ec;
        fs::create_directories(dir, ec);
        X.SaveScreenshot(dir / (Name + ".png"));
    }
};

// A roofed room with a wall a cell and a half in front of the player and
// two and a half behind, beside a wide field that draws most bots away.
class WallTest : public PlayTest {
protected:
    void SetUp() override
    {
        std::string map = std::string(48, '#') + "\n";
        for (int r = 1; r <= 36; ++r) {
            std::string room = r <= 4 ? std::string(8, '^') : std::string(8, '#');
            if (r == 3)
                room[3] = '@';
            map += "#" + room + "###" + std::string(35, ' ') + "#\n";
        }
        map += std::string(48, '#') + "\n";
        fs::create_directories(Dir.Path / "Maps");
        std::ofstream(Dir.Path / "Maps" / "MapFile.txt") << "Walls.txt\n";
        std::ofstream(Dir.Path / "Maps" / "Walls.txt") << map;
        StartProgram();
    }
};

TEST_F(WallTest, FirstPersonShowsLitTexturedWallsAndVVGivesTheTopView)
{
    auto first = X.Screenshot();
    Save("first-person");
    // Lit, patterned bricks: many shades of red.
    TRect all{0, 0, X.Width(), X.Height()};
    size_t bricks = Count(first, X.Width(), all, [](uint32_t p) { return Red(p) > 60 && Red(p) > 2 * Green(p) && Red(p) > 2 * Blue(p); });
    EXPECT_GT(bricks, static_cast<size_t>(X.Width()) * X.Height() / 20);
    EXPECT_GT(DistinctColours(first), 200u);

    Key("v");
    Frames(20);
    Save("third-person");
    auto third = X.Screenshot();
    // The complete player, blue torso included, seen from behind.
    size_t blue = Count(third, X.Width(), all, [](uint32_t p) { return Blue(p) > 80 && Blue(p) > 2 * Red(p) && Blue(p) > 2 * Green(p); });
    EXPECT_GT(blue, 100u);

    Key("v");
    Frames(20);
    auto top = X.Screenshot();
    Save("top-view");
    EXPECT_GT(Difference(first, top), 0.5);
    Key("m");
    Frames(20);
    auto map = X.Screenshot();
    Save("overhead-map");
    // The bots are green points on the map: pixels that turned green. The
    // translucent map only greys what lies under it, so nothing else does.
    auto greenish = [](uint32_t p) { return Green(p) > 100 && Green(p) > Red(p) + 40 && Green(p) > Blue(p) + 40; };
    size_t turnedGreen = 0;
    for (size_t i = 0; i < map.size(); ++i)
        turnedGreen += greenish(map[i]) && !greenish(top[i]);
    EXPECT_GT(turnedGreen, 20u);
    Key("m");

    // Lowered to the least height, straight down on the player: the red head
    // at the centre.
    std::string lower;
    for (int i = 0; i < 40; ++i)
        lower += " KP_Add";
    Key(lower);
    Frames(20);
    auto low = X.Screenshot();
    TRect centre{X.Width() / 2 - 40, X.Height() / 2 - 40, 80, 80};
    size_t red = Count(low, X.Width(), centre, [](uint32_t p) { return Red(p) > 100 && Red(p) > 2 * Green(p) && Red(p) > 2 * Blue(p); });
    EXPECT_GT(red, 20u);
    EXPECT_GT(DistinctColours(top), 100u);
}

// A closed cell for the player beside a field for the bots: nobody can come
// between the player and its walls.
const char* const ClosetMap =
    "######################\n"
    "#@#                  #\n"
    "###                  #\n"
    "#                    #\n"
    "#                    #\n"
    "#                    #\n"
    "#                    #\n"
    "#                    #\n"
    "#                    #\n"
    "######################\n";

class ClosetTest : public PlayTest {
protected:
    void SetUp() override
    {
        fs::create_directories(Dir.Path / "Maps");
        std::ofstream(Dir.Path / "Maps" / "MapFile.txt") << "Closet.txt\n";
        std::ofstream(Dir.Path / "Maps" / "Closet.txt") << ClosetMap;
        StartProgram();
    }

    // Holds the keys until the top view has stopped sliding; returns how long
    // it slid, in frames (a tick each). The player's own figure at the centre
    // is left out: its limbs go on swinging against the wall.
    int SlideTime(const std::string& Keys)
    {
        auto masked = [&] {
            auto shot = X.Screenshot();
            for (int y = X.Height() / 2 - 60; y < X.Height() / 2 + 60; ++y)
                for (int x = X.Width() / 2 - 60; x < X.Width() / 2 + 60; ++x)
                    shot[static_cast<size_t>(y) * X.Width() + x] = 0;
            return shot;
        };
        auto last = masked();
        const int start = static_cast<int>(FrameCount());
        X.XDoTool("keydown " + Keys);
        int lastChange = 0;
        for (int64_t until = NowMs() + 4 * Patience; NowMs() < until;) {
            // A screenshot a frame: each one sees the slide one tick further.
            const size_t seen = FrameCount();
            if (!WaitFrames(Swaps, seen, 1))
                break;
            auto now = masked();
            int t = static_cast<int>(FrameCount()) - start;
            // Running hops tilt the view by a hair; sliding changes much more.
            if (Difference(last, now) > 0.03)
                lastChange = t;
            last = std::move(now);
            if (t > lastChange + 45 || t > 300)
                break;
        }
        X.XDoTool("keyup " + Keys);
        Frames(10);
        return lastChange;
    }
};

TEST_F(ClosetTest, RunningCrossesTheCellInLessTimeThanWalking)
{
    StillBots();
    Key("v v");
    ASSERT_TRUE(WaitStill());
    // From the centre back to the -z wall, then the whole cell walking
    // forward, then the whole cell back again running.
    int toWall = SlideTime("Down");
    int walked = SlideTime("Up");
    int ran = SlideTime("Shift_L Down");
    std::printf("to the wall %d frames, across walking %d frames, across running %d frames\n", toWall, walked, ran);
    EXPECT_GT(toWall, 6) << "holding a key moved the view";
    EXPECT_GT(walked, toWall) << "the whole cell takes longer than half of it";
    EXPECT_LT(ran * 4, walked * 3) << "running is faster";
}

// An open field with the player in its middle.
class FieldTest : public PlayTest {
protected:
    void SetUp() override
    {
        std::string map(22, '#');
        map += "\n";
        for (int r = 1; r <= 20; ++r)
            map += "#" + std::string(20, r == 10 ? ' ' : ' ') + "#\n";
        map += std::string(22, '#') + "\n";
        map[static_cast<size_t>(10 * 23 + 10)] = '@';
        fs::create_directories(Dir.Path / "Maps");
        std::ofstream(Dir.Path / "Maps" / "MapFile.txt") << "Field.txt\n";
        std::ofstream(Dir.Path / "Maps" / "Field.txt") << map;
        StartProgram();
    }
};

TEST_F(FieldTest, ChasingBotsComeIntoTheFirstPersonView)
{
    StillBots();
    auto still = X.Screenshot();
    Key("c");  // from the still mode on to wander, then chase
    Key("c");
    // The player has not moved: what changes are the figures in front of him.
    auto chased = WaitPicture([&](const std::vector<uint32_t>& Shot) { return Difference(still, Shot) > 0.002; });
    Save("first-person-bots");
    EXPECT_GT(Difference(still, chased), 0.002);
}

TEST_F(PlayTest, CtrlMakesTheViewRiseAndFall)
{
    StillBots();
    auto rest = X.Screenshot();
    Hold("ctrl", 3);  // held for a few ticks, as a person presses a key
    double most = 0;
    for (int i = 0; i < 16; ++i) {
        Frames(1);
        most = std::max(most, Difference(rest, X.Screenshot()));
    }
    EXPECT_GT(most, 0.05) << "the view rose";
    auto down = WaitPicture([&](const std::vector<uint32_t>& Shot) { return Difference(rest, Shot) < 0.01; });
    EXPECT_LT(Difference(rest, down), 0.01) << "and came back down";
}

TEST_F(WallTest, WalkingIntoAWallStopsThePlayerInsideTheMaze)
{
    StillBots();
    auto start = X.Screenshot();
    X.XDoTool("keydown Up");
    auto walking = WaitPicture([&](const std::vector<uint32_t>& Shot) { return Difference(start, Shot) > 0.05; });
    EXPECT_GT(Difference(start, walking), 0.05) << "walking toward the wall";
    // Against the wall, with Up still held, the view stops changing.
    EXPECT_TRUE(WaitStill()) << "the view kept changing";
    auto b = X.Screenshot();
    X.XDoTool("keyup Up");
    // Still inside: the bricks of the wall fill the view.
    TRect all{0, 0, X.Width(), X.Height()};
    size_t bricks = Count(b, X.Width(), all, [](uint32_t p) { return Red(p) > 60 && Red(p) > 2 * Green(p) && Red(p) > 2 * Blue(p); });
    EXPECT_GT(bricks, static_cast<size_t>(X.Width()) * X.Height() / 4);
}

TEST_F(PlayTest, MouseTurnsTheViewInFullScreenOnly)
{
    StillBots();
    auto before = X.Screenshot();
    X.XDoTool("mousemove_relative -- 90 0");
    auto turned = WaitPicture([&](const std::vector<uint32_t>& Shot) { return Difference(before, Shot) > 0.2; });
    EXPECT_GT(Difference(before, turned), 0.2);

    Key("F10");
    EXPECT_TRUE(WaitFor([&] { return X.Geometry(Win).W == 365; })) << "not windowed";
    TRect r = X.Geometry(Win);
    X.MovePointer(r.X + 100, r.Y + 100);
    EXPECT_TRUE(WaitStill()) << "the windowed view does not settle";
    auto windowed = X.Screenshot();
    X.XDoTool("mousemove_relative -- 60 40");
    Frames(15);
    EXPECT_LT(Difference(windowed, X.Screenshot()), 0.001);
}

TEST_F(WallTest, ThirdPersonCameraStaysInsideNearAWall)
{
    StillBots();
    Key("v");
    // Back into the wall behind the start; the camera behind the player pulls in.
    Hold("Down", 75);
    Frames(30);
    auto shot = X.Screenshot();
    Save("third-person-wall");
    TRect all{0, 0, X.Width(), X.Height()};
    size_t blue = Count(shot, X.Width(), all, [](uint32_t p) { return Blue(p) > 80 && Blue(p) > 2 * Red(p) && Blue(p) > 2 * Green(p); });
    EXPECT_GT(blue, 100u) << "the player is still in sight";
}

TEST_F(PlayTest, CyclingBotModesAndRebuildsKeepsRunning)
{
    Key("c c c c c c c c c c b b space space w f");
    Frames(45);
    EXPECT_TRUE(Prog->Running());
    auto a = X.Screenshot();
    EXPECT_GT(DistinctColours(a), 50u);
}

}  // namespace
