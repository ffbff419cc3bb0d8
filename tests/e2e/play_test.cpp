// Playing the shipped map under Xvfb with real keys and mouse: views,
// overlays, walking, running, jumping, walls, mouse look, bot modes.

#include <gtest/gtest.h>

#include <cstdlib>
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

// Horizontal shift (pixels) that best maps A onto B over a band of rows
// away from the screen's centre, where the top view keeps the player.
int HorizontalShift(const std::vector<uint32_t>& A, const std::vector<uint32_t>& B, int W, int H, int MaxShift)
{
    int best = 0;
    double bestError = 1e300;
    for (int s = -MaxShift; s <= MaxShift; ++s) {
        double error = 0;
        size_t n = 0;
        for (int y = 20; y < H / 2 - 60; y += 3)
            for (int x = MaxShift; x < W - MaxShift; x += 3) {
                uint32_t a = A[static_cast<size_t>(y) * W + x];
                uint32_t b = B[static_cast<size_t>(y) * W + x - s];
                error += std::abs(Red(a) - Red(b)) + std::abs(Green(a) - Green(b)) + std::abs(Blue(a) - Blue(b));
                ++n;
            }
        error /= static_cast<double>(n);
        if (error < bestError) {
            bestError = error;
            best = s;
        }
    }
    return best;
}

class PlayTest : public ::testing::Test {
protected:
    TXServer X;
    TTempFolder Dir;
    std::unique_ptr<TProgram> Prog;
    Window Win = 0;

    void SetUp() override
    {
        CopyShippedMaps(Dir.Path);
        Prog = std::make_unique<TProgram>(X, Dir.Path);
        auto w = X.WaitWindow(Caption, 10000);
        ASSERT_TRUE(w);
        Win = *w;
        X.MovePointer(X.Width() / 2, X.Height() / 2);
        SleepMs(1000);
    }

    void TearDown() override
    {
        if (Prog && Prog->Running()) {
            X.XDoTool("key Escape");
            auto status = Prog->WaitExit(2000);
            EXPECT_TRUE(status);
            if (status) {
                EXPECT_EQ(*status, 0);
            }
        }
    }

    void Key(const std::string& Keys) { ASSERT_EQ(X.XDoTool("key --delay 30 " + Keys), 0); }
    void Hold(const std::string& K, int Ms)
    {
        X.XDoTool("keydown " + K);
        SleepMs(Ms);
        X.XDoTool("keyup " + K);
    }

    // Waits up to Ms until two screenshots half a second apart are the same.
    bool WaitStill(int Ms)
    {
        auto last = X.Screenshot();
        for (int waited = 0; waited < Ms; waited += 500) {
            SleepMs(500);
            auto now = X.Screenshot();
            if (Difference(last, now) < 0.0005)
                return true;
            last = std::move(now);
        }
        return false;
    }

    // Bots in the still mode stop once their controls are cleared, so the
    // picture changes only when the player does something.
    void StillBots()
    {
        Key("c c c c");
        SleepMs(4000);
        EXPECT_TRUE(WaitStill(30000)) << "the bots did not come to rest";
    }

    void Save(const std::string& Name)
    {
        fs::path dir = fs::path(QUANDOR_SOURCE_DIR).parent_path() / "quandor-screenshots";
        std::error_code ec;
        fs::create_directories(dir, ec);
        X.SaveScreenshot(dir / (Name + ".ppm"));
    }
};

TEST_F(PlayTest, FirstPersonShowsLitTexturedWallsAndVVGivesTheTopView)
{
    auto first = X.Screenshot();
    Save("first-person");
    // Lit, patterned bricks: many shades of red.
    TRect all{0, 0, X.Width(), X.Height()};
    size_t bricks = Count(first, X.Width(), all, [](uint32_t p) { return Red(p) > 60 && Red(p) > 2 * Green(p) && Red(p) > 2 * Blue(p); });
    EXPECT_GT(bricks, static_cast<size_t>(X.Width()) * X.Height() / 20);
    EXPECT_GT(DistinctColours(first), 200u);

    Key("v");
    SleepMs(700);
    Save("third-person");
    auto third = X.Screenshot();
    // The complete player, blue torso included, seen from behind.
    size_t blue = Count(third, X.Width(), all, [](uint32_t p) { return Blue(p) > 80 && Blue(p) > 2 * Red(p) && Blue(p) > 2 * Green(p); });
    EXPECT_GT(blue, 100u);

    Key("v");
    SleepMs(700);
    auto top = X.Screenshot();
    Save("top-view");
    EXPECT_GT(Difference(first, top), 0.5);
    // Lowered to the least height, straight down on the player: the red head
    // at the centre.
    std::string lower;
    for (int i = 0; i < 40; ++i)
        lower += " KP_Add";
    Key(lower);
    SleepMs(700);
    auto low = X.Screenshot();
    TRect centre{X.Width() / 2 - 40, X.Height() / 2 - 40, 80, 80};
    size_t red = Count(low, X.Width(), centre, [](uint32_t p) { return Red(p) > 100 && Red(p) > 2 * Green(p) && Red(p) > 2 * Blue(p); });
    EXPECT_GT(red, 20u);
    EXPECT_GT(DistinctColours(top), 100u);

    Key("m");
    SleepMs(700);
    auto map = X.Screenshot();
    Save("overhead-map");
    // The bots are green points on the map.
    size_t green = Count(map, X.Width(), all, [](uint32_t p) { return Green(p) > 100 && Green(p) > Red(p) + 40 && Green(p) > Blue(p) + 40; });
    EXPECT_GT(green, 20u);
}

TEST_F(PlayTest, RunningTakesThePlayerFartherThanWalkingInTheSameTime)
{
    StillBots();
    Key("v v");  // top view: the maze slides under the player
    SleepMs(700);
    ASSERT_TRUE(WaitStill(10000)) << "the scene should stand still";
    auto start = X.Screenshot();

    // In full-screen Left steps sideways: toward +x from the start, an open corridor.
    Hold("Left", 1000);
    SleepMs(1500);
    auto walked = X.Screenshot();
    int walk = HorizontalShift(start, walked, X.Width(), X.Height(), 120);

    X.XDoTool("keydown Shift_L");
    Hold("Left", 1000);
    X.XDoTool("keyup Shift_L");
    SleepMs(1500);
    auto ran = X.Screenshot();
    int run = HorizontalShift(walked, ran, X.Width(), X.Height(), 200);

    // The maze slides to the left under a player stepping toward +x.
    EXPECT_GT(walk, 3) << "walking moved the view";
    EXPECT_GT(2 * run, 3 * walk) << "running went farther: walk " << walk << " run " << run;
}

TEST_F(PlayTest, CtrlMakesTheViewRiseAndFall)
{
    StillBots();
    auto rest = X.Screenshot();
    X.XDoTool("keydown ctrl");
    SleepMs(80);  // held for a few ticks, as a person presses a key
    X.XDoTool("keyup ctrl");
    double most = 0;
    for (int i = 0; i < 8; ++i) {
        SleepMs(60);
        most = std::max(most, Difference(rest, X.Screenshot()));
    }
    EXPECT_GT(most, 0.05) << "the view rose";
    SleepMs(1500);
    EXPECT_LT(Difference(rest, X.Screenshot()), 0.01) << "and came back down";
}

TEST_F(PlayTest, WalkingIntoAWallStopsThePlayerInsideTheMaze)
{
    StillBots();
    auto start = X.Screenshot();
    X.XDoTool("keydown Up");
    SleepMs(1000);
    EXPECT_GT(Difference(start, X.Screenshot()), 0.05) << "walking toward the wall";
    // Against the wall, with Up still held, the view stops changing.
    EXPECT_TRUE(WaitStill(15000)) << "the view kept changing";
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
    SleepMs(500);
    EXPECT_GT(Difference(before, X.Screenshot()), 0.2);

    Key("F10");
    SleepMs(1000);
    TRect r = X.Geometry(Win);
    X.MovePointer(r.X + 100, r.Y + 100);
    SleepMs(500);
    auto windowed = X.Screenshot();
    X.XDoTool("mousemove_relative -- 60 40");
    SleepMs(500);
    EXPECT_LT(Difference(windowed, X.Screenshot()), 0.001);
}

TEST_F(PlayTest, ThirdPersonCameraStaysInsideNearAWall)
{
    StillBots();
    Key("v");
    // Back into the wall behind the start; the camera behind the player pulls in.
    Hold("Down", 2500);
    SleepMs(1000);
    auto shot = X.Screenshot();
    Save("third-person-wall");
    TRect all{0, 0, X.Width(), X.Height()};
    size_t blue = Count(shot, X.Width(), all, [](uint32_t p) { return Blue(p) > 80 && Blue(p) > 2 * Red(p) && Blue(p) > 2 * Green(p); });
    EXPECT_GT(blue, 100u) << "the player is still in sight";
}

TEST_F(PlayTest, CyclingBotModesAndRebuildsKeepsRunning)
{
    Key("c c c c c c c c c c b b space space w f");
    SleepMs(1500);
    EXPECT_TRUE(Prog->Running());
    auto a = X.Screenshot();
    EXPECT_GT(DistinctColours(a), 50u);
}

}  // namespace
