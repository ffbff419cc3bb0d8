// The real program under a window manager (openbox on the private Xvfb) and
// on a bare server: the two display states, resizing and minimising.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "e2e/x_session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Caption = "Quandor";

std::string Show(TRect R)
{
    return std::to_string(R.W) + "x" + std::to_string(R.H) + "+" + std::to_string(R.X) + "+" + std::to_string(R.Y);
}

// The program on the shipped maps with the swap probe, in a window of its own.
class WindowedProgram {
public:
    explicit WindowedProgram(TXServer& X) : X(X)
    {
        CopyShippedMaps(Dir.Path);
        Swaps = Dir.Path / "swaps.log";
        Prog = std::make_unique<TProgram>(X, Dir.Path, std::vector<std::string>{
                                                            "LD_PRELOAD=" QUANDOR_SWAP_PROBE,
                                                            "QUANDOR_SWAP_LOG=" + Swaps.string()});
        if (auto w = X.WaitWindow(Caption, 10000))
            Win = *w;
    }

    size_t Frames() { return ReadSwapLog(Swaps).size(); }

    // Frames presented within Ms from now.
    size_t FramesWithin(int Ms)
    {
        size_t before = Frames();
        SleepMs(Ms);
        return Frames() - before;
    }

    // Waits up to Ms until the client area, or with Outer the bounds with the
    // frame, satisfies Good; the last geometry.
    TRect WaitGeometry(const std::function<bool(TRect)>& Good, int Ms, bool Outer = false)
    {
        auto get = [&] { return Outer ? X.OuterGeometry(Win) : X.Geometry(Win); };
        int64_t until = NowMs() + Ms;
        TRect r = get();
        while (!Good(r) && NowMs() < until) {
            SleepMs(50);
            r = get();
        }
        return r;
    }

    // Waits up to Ms until the window manager shows State on the window, or
    // no longer does: it applies a request a moment after the program makes it.
    bool WaitState(const std::string& State, bool Want, int Ms)
    {
        int64_t until = NowMs() + Ms;
        while (X.HasWindowState(Win, State) != Want && NowMs() < until)
            SleepMs(20);
        return X.HasWindowState(Win, State) == Want;
    }

    bool CoversScreen(TRect R) { return R.X == 0 && R.Y == 0 && R.W == X.Width() && R.H == X.Height(); }

    // Esc ends the program with status 0 within two seconds.
    void EscEnds()
    {
        ASSERT_EQ(X.XDoTool("key Escape"), 0);
        int64_t start = NowMs();
        auto status = Prog->WaitExit(2000);
        ASSERT_TRUE(status) << "still running two seconds after Esc";
        EXPECT_EQ(*status, 0);
        std::printf("ended %lld ms after Esc\n", static_cast<long long>(NowMs() - start));
    }

    TXServer& X;
    TTempFolder Dir;
    fs::path Swaps;
    std::unique_ptr<TProgram> Prog;
    Window Win = 0;
};

TEST(WindowManager, FullScreenCoversTheScreenF10GivesAFramedWindowAndF10CoversItAgain)
{
    TXServer x;
    TWindowManager wm(x);
    WindowedProgram p(x);
    ASSERT_NE(p.Win, 0u);

    TRect r = p.WaitGeometry([&](TRect c) { return p.CoversScreen(c); }, 5000);
    EXPECT_TRUE(p.CoversScreen(r)) << Show(r);
    EXPECT_TRUE(p.WaitState("_NET_WM_STATE_ABOVE", true, 2000)) << "full-screen stays on top";
    EXPECT_GT(p.FramesWithin(1000), 15u);

    ASSERT_EQ(x.XDoTool("key F10"), 0);
    r = p.WaitGeometry([&](TRect c) { return c.W < x.Width(); }, 3000);
    // The outer bounds are the designed ones once the frame is known: the
    // window manager may report its title bar a moment after framing.
    p.WaitGeometry([](TRect c) { return c.W == 365 && c.H == 315; }, 2000, true);
    SleepMs(300);
    r = x.Geometry(p.Win);
    TRect outer = x.OuterGeometry(p.Win);
    std::printf("windowed: client %s, with frame %s\n", Show(r).c_str(), Show(outer).c_str());
    EXPECT_TRUE(outer.W > r.W || outer.H > r.H) << "no border around the window";
    EXPECT_EQ(outer.W, 365);
    EXPECT_EQ(outer.H, 315);
    EXPECT_TRUE(p.WaitState("_NET_WM_STATE_ABOVE", false, 2000)) << "the window is not kept on top";
    EXPECT_GT(p.FramesWithin(1000), 15u) << "no frames in the window";

    ASSERT_EQ(x.XDoTool("key F10"), 0);
    r = p.WaitGeometry([&](TRect c) { return p.CoversScreen(c); }, 3000);
    EXPECT_TRUE(p.CoversScreen(r)) << Show(r);
    EXPECT_TRUE(p.CoversScreen(x.OuterGeometry(p.Win))) << Show(x.OuterGeometry(p.Win));
    EXPECT_TRUE(p.WaitState("_NET_WM_STATE_ABOVE", true, 2000));
    EXPECT_GT(p.FramesWithin(1000), 15u);

    // A second round trip lands in the same places.
    ASSERT_EQ(x.XDoTool("key F10"), 0);
    p.WaitGeometry([&](TRect c) { return c.W < x.Width(); }, 3000);
    SleepMs(500);
    TRect outerAgain = x.OuterGeometry(p.Win);
    EXPECT_EQ(Show(outerAgain), Show(outer)) << "the window moved between two switches";
    ASSERT_EQ(x.XDoTool("key F10"), 0);
    r = p.WaitGeometry([&](TRect c) { return p.CoversScreen(c); }, 3000);
    EXPECT_TRUE(p.CoversScreen(r)) << Show(r);

    EXPECT_TRUE(wm.Running());
    p.EscEnds();
}

TEST(WindowManager, ResizingAndMinimisingNeverStopTheProgram)
{
    TXServer x;
    TWindowManager wm(x);
    WindowedProgram p(x);
    ASSERT_NE(p.Win, 0u);
    SleepMs(1000);
    ASSERT_EQ(x.XDoTool("key F10"), 0);
    p.WaitGeometry([&](TRect c) { return c.W < x.Width(); }, 3000);
    SleepMs(500);
    const std::string id = std::to_string(p.Win);

    // Sizes the window manager grants as asked, then ones it may adjust: very
    // small, larger than the screen.
    const struct {
        int W, H;
        bool Exact;
    } sizes[] = {{640, 480, true}, {300, 500, true}, {900, 200, true}, {40, 30, false}, {1, 1, false},
                 {2000, 1500, false}, {500, 400, true}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.W) + "x" + std::to_string(s.H));
        ASSERT_EQ(x.XDoTool("windowsize " + id + " " + std::to_string(s.W) + " " + std::to_string(s.H)), 0);
        TRect r = p.WaitGeometry([&](TRect c) { return c.W == s.W && c.H == s.H; }, 2000);
        std::printf("asked %dx%d, client %s\n", s.W, s.H, Show(r).c_str());
        if (s.Exact) {
            EXPECT_EQ(r.W, s.W);
            EXPECT_EQ(r.H, s.H);
        }
        ASSERT_TRUE(p.Prog->Running());
        EXPECT_GT(p.FramesWithin(1000), 15u) << "stopped presenting frames";
    }

    // Minimised, in the windowed state and then in full-screen: frames may
    // pause, the process lives on and draws again once the window is back.
    for (bool fullScreen : {false, true}) {
        SCOPED_TRACE(fullScreen ? "full-screen" : "windowed");
        if (fullScreen) {
            ASSERT_EQ(x.XDoTool("key F10"), 0);
            p.WaitGeometry([&](TRect c) { return p.CoversScreen(c); }, 3000);
            SleepMs(500);
        }
        ASSERT_EQ(x.XDoTool("windowminimize " + id), 0);
        for (int i = 0; i < 40 && x.Viewable(p.Win); ++i)
            SleepMs(50);
        EXPECT_FALSE(x.Viewable(p.Win)) << "not minimised";
        size_t hidden = p.FramesWithin(2000);
        std::printf("%zu frames in 2 s while minimised\n", hidden);
        ASSERT_TRUE(p.Prog->Running());

        ASSERT_EQ(x.XDoTool("windowactivate " + id), 0);
        for (int i = 0; i < 40 && !x.Viewable(p.Win); ++i)
            SleepMs(50);
        EXPECT_TRUE(x.Viewable(p.Win)) << "not shown again";
        EXPECT_GT(p.FramesWithin(1000), 15u) << "did not draw again";
        ASSERT_TRUE(p.Prog->Running());
        if (fullScreen) {
            TRect r = x.Geometry(p.Win);
            EXPECT_TRUE(p.CoversScreen(r)) << Show(r);
        }
    }

    EXPECT_TRUE(wm.Running());
    p.EscEnds();
}

TEST(BareServer, ResizingTheWindowedWindowKeepsItRunningAndDrawing)
{
    TXServer x;
    WindowedProgram p(x);
    ASSERT_NE(p.Win, 0u);
    SleepMs(1000);
    ASSERT_EQ(x.XDoTool("key F10"), 0);
    p.WaitGeometry([&](TRect c) { return c.W == 365; }, 3000);
    const std::string id = std::to_string(p.Win);

    const struct {
        int W, H;
    } sizes[] = {{800, 600}, {200, 100}, {1, 1}, {1280, 720}, {640, 360}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.W) + "x" + std::to_string(s.H));
        ASSERT_EQ(x.XDoTool("windowsize " + id + " " + std::to_string(s.W) + " " + std::to_string(s.H)), 0);
        TRect r = p.WaitGeometry([&](TRect c) { return c.W == s.W && c.H == s.H; }, 2000);
        EXPECT_EQ(r.W, s.W);
        EXPECT_EQ(r.H, s.H);
        ASSERT_TRUE(p.Prog->Running());
        EXPECT_GT(p.FramesWithin(1000), 15u) << "stopped presenting frames";
        // The picture fills the new client area: its far corner shows the scene.
        if (s.W >= 200) {
            SleepMs(200);
            auto shot = x.Screenshot();
            // Of the part on the screen: the window may reach past its edge.
            int right = std::min(r.X + r.W, x.Width()), bottom = std::min(r.Y + r.H, x.Height());
            std::vector<uint32_t> corner;
            for (int y = bottom - (bottom - r.Y) / 4; y < bottom; ++y)
                for (int xx = right - (right - r.X) / 4; xx < right; ++xx)
                    corner.push_back(shot[static_cast<size_t>(y) * x.Width() + xx]);
            EXPECT_GT(DistinctColours(corner), 10u) << "the far corner of " << Show(r) << " is not drawn";
        }
    }

    // Back to full-screen after the resizing, and windowed again at the size
    // the window was last given.
    ASSERT_EQ(x.XDoTool("key F10"), 0);
    TRect r = p.WaitGeometry([&](TRect c) { return p.CoversScreen(c); }, 3000);
    EXPECT_TRUE(p.CoversScreen(r)) << Show(r);
    ASSERT_EQ(x.XDoTool("key F10"), 0);
    r = p.WaitGeometry([&](TRect c) { return c.W == 640 && c.H == 360; }, 3000);
    EXPECT_EQ(r.W, 640);
    EXPECT_EQ(r.H, 360);
    EXPECT_GT(p.FramesWithin(1000), 15u);
    p.EscEnds();
}

}  // namespace
