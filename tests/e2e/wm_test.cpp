// The real program under a window manager (openbox on the private Xvfb) and
// on a bare server: the two display states, resizing and minimising; then
// the display states and the start without maps under each desktop people
// use, each on a server of its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "e2e/x_session.h"

#include <X11/Xutil.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* Caption = "Quandor";

std::string Show(TRect R)
{
    return std::to_string(R.W) + "x" + std::to_string(R.H) + "+" + std::to_string(R.X) + "+" + std::to_string(R.Y);
}

// The program on the shipped maps with the swap probe, in a window of its own,
// logging the keys it hears of.
class WindowedProgram {
public:
    explicit WindowedProgram(TXServer& X) : X(X)
    {
        CopyShippedMaps(Dir.Path);
        Swaps = Dir.Path / "swaps.log";
        Prog = std::make_unique<TProgram>(X, Dir.Path, std::vector<std::string>{
                                                            "LD_PRELOAD=" QUANDOR_SWAP_PROBE,
                                                            "QUANDOR_SWAP_LOG=" + Swaps.string(),
                                                            "QUANDOR_TRACE=1"});
        if (auto w = X.WaitWindow(Caption, Patience))
            Win = *w;
    }

    size_t Frames() { return ReadSwapLog(Swaps).size(); }

    // Presses of a key (its virtual key code) that the program has heard of.
    size_t Presses(int Key)
    {
        std::ifstream in(Dir.Path / "quandor.log");
        const std::string wanted = ": key down " + std::to_string(Key) + " ";
        size_t n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find(wanted) != std::string::npos;
        return n;
    }

    // See the function of the same name.
    bool SaidSinceLastF10(const std::string& What, const std::string& Then = "")
    {
        return ::SaidSinceLastF10(Dir.Path / "quandor.log", What, Then);
    }

    // The program presents N more frames (within the deadline for a state).
    bool Presents(size_t N = 15) { return WaitFrames(Swaps, Frames(), N); }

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

    // Esc ends the program with status 0.
    void EscEnds()
    {
        ASSERT_EQ(X.XDoTool("key Escape"), 0);
        int64_t start = NowMs();
        auto status = Prog->WaitExit(Patience);
        ASSERT_TRUE(status) << "still running after Esc";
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

    TRect r = p.WaitGeometry([&](TRect c) { return p.CoversScreen(c); }, Patience);
    EXPECT_TRUE(p.CoversScreen(r)) << Show(r);
    // Above other windows as the window manager's own full-screen state.
    EXPECT_TRUE(p.WaitState("_NET_WM_STATE_FULLSCREEN", true, Patience)) << "not the manager's full-screen";
    EXPECT_TRUE(p.Presents());

    ASSERT_EQ(x.XDoTool("key F10"), 0);
    r = p.WaitGeometry([&](TRect c) { return c.W < x.Width(); }, Patience);
    // The outer bounds are the designed ones once the frame is known: the
    // window manager may report its title bar a moment after framing.
    p.WaitGeometry([](TRect c) { return c.W == 365 && c.H == 315; }, Patience, true);
    EXPECT_TRUE(p.Presents(3));  // and it stays there
    r = x.Geometry(p.Win);
    TRect outer = x.OuterGeometry(p.Win);
    std::printf("windowed: client %s, with frame %s\n", Show(r).c_str(), Show(outer).c_str());
    EXPECT_TRUE(outer.W > r.W || outer.H > r.H) << "no border around the window";
    EXPECT_EQ(outer.W, 365);
    EXPECT_EQ(outer.H, 315);
    EXPECT_TRUE(p.WaitState("_NET_WM_STATE_ABOVE", false, Patience)) << "the window is not kept on top";
    EXPECT_TRUE(p.Presents()) << "no frames in the window";

    ASSERT_EQ(x.XDoTool("key F10"), 0);
    r = p.WaitGeometry([&](TRect c) { return p.CoversScreen(c); }, Patience);
    EXPECT_TRUE(p.CoversScreen(r)) << Show(r);
    EXPECT_TRUE(p.CoversScreen(x.OuterGeometry(p.Win))) << Show(x.OuterGeometry(p.Win));
    EXPECT_TRUE(p.WaitState("_NET_WM_STATE_FULLSCREEN", true, Patience));
    EXPECT_TRUE(p.Presents());

    // A second round trip lands in the same places.
    ASSERT_EQ(x.XDoTool("key F10"), 0);
    p.WaitGeometry([&](TRect c) { return c.W < x.Width(); }, Patience);
    p.WaitGeometry([&](TRect c) { return Show(c) == Show(outer); }, Patience, true);
    EXPECT_TRUE(p.Presents(3));
    TRect outerAgain = x.OuterGeometry(p.Win);
    EXPECT_EQ(Show(outerAgain), Show(outer)) << "the window moved between two switches";
    ASSERT_EQ(x.XDoTool("key F10"), 0);
    r = p.WaitGeometry([&](TRect c) { return p.CoversScreen(c); }, Patience);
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
    ASSERT_TRUE(WaitFrames(p.Swaps, 0, 12)) << "no frames";
    ASSERT_EQ(x.XDoTool("key F10"), 0);
    p.WaitGeometry([&](TRect c) { return c.W < x.Width(); }, Patience);
    p.WaitGeometry([](TRect c) { return c.W == 365 && c.H == 315; }, Patience, true);
    EXPECT_TRUE(p.Presents(3));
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
        // A size the manager may adjust: its answer, whatever it is, comes
        // before the program has presented a few more frames.
        TRect r = s.Exact ? p.WaitGeometry([&](TRect c) { return c.W == s.W && c.H == s.H; }, Patience)
                          : (p.Presents(3), x.Geometry(p.Win));
        std::printf("asked %dx%d, client %s\n", s.W, s.H, Show(r).c_str());
        if (s.Exact) {
            EXPECT_EQ(r.W, s.W);
            EXPECT_EQ(r.H, s.H);
        }
        ASSERT_TRUE(p.Prog->Running());
        EXPECT_TRUE(p.Presents()) << "stopped presenting frames";
    }

    // Minimised, in the windowed state and then in full-screen: frames may
    // pause, the process lives on and draws again once the window is back.
    for (bool fullScreen : {false, true}) {
        SCOPED_TRACE(fullScreen ? "full-screen" : "windowed");
        if (fullScreen) {
            ASSERT_EQ(x.XDoTool("key F10"), 0);
            p.WaitGeometry([&](TRect c) { return p.CoversScreen(c); }, Patience);
            EXPECT_TRUE(p.WaitState("_NET_WM_STATE_FULLSCREEN", true, Patience));
            EXPECT_TRUE(p.Presents(3));
        }
        ASSERT_EQ(x.XDoTool("windowminimize " + id), 0);
        EXPECT_TRUE(WaitFor([&] { return !x.Viewable(p.Win); })) << "not minimised";
        ASSERT_TRUE(p.Prog->Running());

        ASSERT_EQ(x.XDoTool("windowactivate " + id), 0);
        EXPECT_TRUE(WaitFor([&] { return x.Viewable(p.Win); })) << "not shown again";
        EXPECT_TRUE(p.Presents()) << "did not draw again";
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
    ASSERT_TRUE(WaitFrames(p.Swaps, 0, 12)) << "no frames";
    ASSERT_EQ(x.XDoTool("key F10"), 0);
    p.WaitGeometry([&](TRect c) { return c.W == 365 && c.H == 315; }, Patience);
    EXPECT_TRUE(p.Presents(3));
    const std::string id = std::to_string(p.Win);

    const struct {
        int W, H;
    } sizes[] = {{800, 600}, {200, 100}, {1, 1}, {1280, 720}, {640, 360}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(std::to_string(s.W) + "x" + std::to_string(s.H));
        ASSERT_EQ(x.XDoTool("windowsize " + id + " " + std::to_string(s.W) + " " + std::to_string(s.H)), 0);
        TRect r = p.WaitGeometry([&](TRect c) { return c.W == s.W && c.H == s.H; }, Patience);
        EXPECT_EQ(r.W, s.W);
        EXPECT_EQ(r.H, s.H);
        ASSERT_TRUE(p.Prog->Running());
        EXPECT_TRUE(p.Presents()) << "stopped presenting frames";
        // The picture fills the new client area: its far corner shows the scene.
        if (s.W >= 200) {
            // Of the part on the screen: the window may reach past its edge.
            auto cornerColours = [&] {
                auto shot = x.Screenshot();
                int right = std::min(r.X + r.W, x.Width()), bottom = std::min(r.Y + r.H, x.Height());
                std::vector<uint32_t> corner;
                for (int y = bottom - (bottom - r.Y) / 4; y < bottom; ++y)
                    for (int xx = right - (right - r.X) / 4; xx < right; ++xx)
                        corner.push_back(shot[static_cast<size_t>(y) * x.Width() + xx]);
                return DistinctColours(corner);
            };
            EXPECT_TRUE(WaitFor([&] { return cornerColours() > 10; }))
                << "the far corner of " << Show(r) << " is not drawn";
        }
    }

    // Back to full-screen after the resizing, and windowed again at the size
    // the window was last given.
    ASSERT_EQ(x.XDoTool("key F10"), 0);
    TRect r = p.WaitGeometry([&](TRect c) { return p.CoversScreen(c); }, Patience);
    EXPECT_TRUE(p.CoversScreen(r)) << Show(r);
    ASSERT_EQ(x.XDoTool("key F10"), 0);
    r = p.WaitGeometry([&](TRect c) { return c.W == 640 && c.H == 360; }, Patience);
    EXPECT_EQ(r.W, 640);
    EXPECT_EQ(r.H, 360);
    EXPECT_TRUE(p.Presents());
    p.EscEnds();
}

// A desktop: a window manager's program on its own Xvfb, "none" for a bare
// server, "gnome-wayland" and "kde-wayland" for mutter and kwin as headless
// Wayland compositors with the program on their XWayland. Tiles: the manager tiles a sizeable window (its
// policy decides the windowed bounds).
struct TDesktop {
    const char* Name;
    bool Tiles;
};

const TDesktop Desktops[] = {{"none", false},    {"openbox", false}, {"metacity", false}, {"mutter", false},
                             {"kwin_x11", false}, {"xfwm4", false},   {"icewm", false},    {"fluxbox", false},
                             {"i3", true},        {"gnome-wayland", false}, {"kde-wayland", false}};

void PrintTo(const TDesktop& D, std::ostream* Out) { *Out << D.Name; }

class UnderDesktop : public testing::TestWithParam<TDesktop> {
protected:
    void SetUp() override
    {
        const std::string name = GetParam().Name;
        try {
            if (name == "gnome-wayland" || name == "kde-wayland") {
                Wayland = std::make_unique<TWaylandDesktop>(name == "kde-wayland" ? "kwin" : "mutter");
                X = std::make_unique<TXServer>(Wayland->XDisplay(), Wayland->XAuthority());
            } else {
                X = std::make_unique<TXServer>();
                if (name != "none")
                    Wm = std::make_unique<TWindowManager>(*X, name);
            }
        } catch (const std::exception& e) {
            GTEST_SKIP() << name << " skipped: " << e.what();
        }
    }

    bool Managed() const { return std::string(GetParam().Name) != "none"; }
    // XWayland's root is no picture of the screen: pictures come from the window.
    bool PicturesFromWindow() const { return Wayland != nullptr; }
    bool ManagerRuns() { return Wayland ? Wayland->Running() : !Wm || Wm->Running(); }

    TRect Designed() const { return {(X->Width() - 365) / 2, (X->Height() - 315) / 2, 365, 315}; }

    // Viewable pictures over the window: top-levels above its own in the
    // stack that show on the screen.
    std::string DrawnOver(Window W)
    {
        std::string out;
        Window top = X->TopLevel(W);
        auto stack = X->Stack();
        auto at = std::find(stack.begin(), stack.end(), top);
        if (at == stack.end())
            return "the window is not in the stack";
        for (++at; at != stack.end(); ++at) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(X->X(), *at, &a) || a.map_state != IsViewable || a.c_class != InputOutput)
                continue;
            if (a.x >= X->Width() || a.y >= X->Height() || a.x + a.width <= 0 || a.y + a.height <= 0)
                continue;
            out += " " + std::to_string(*at) + " at " + Show({a.x, a.y, a.width, a.height});
        }
        return out;
    }

    // The part of the client rectangle R on the screen, as drawn there (or in
    // the window itself), has its bottom-right quarter drawn with the scene.
    size_t FarCornerColours(Window W, TRect R)
    {
        std::vector<uint32_t> shot;
        int rowLength, left, top;
        if (PicturesFromWindow()) {
            shot = X->WindowShot(W);
            rowLength = R.W;
            left = top = 0;
        } else {
            shot = X->Screenshot();
            rowLength = X->Width();
            left = R.X;
            top = R.Y;
        }
        int right = std::min(left + R.W, PicturesFromWindow() ? R.W : X->Width());
        int bottom = std::min(top + R.H, PicturesFromWindow() ? R.H : X->Height());
        std::vector<uint32_t> corner;
        for (int y = std::max(0, bottom - (bottom - top) / 4); y < bottom; ++y)
            for (int x = std::max(0, right - (right - left) / 4); x < right; ++x)
                if (static_cast<size_t>(y) * rowLength + x < shot.size())
                    corner.push_back(shot[static_cast<size_t>(y) * rowLength + x]);
        return DistinctColours(corner);
    }

    // Share of pixels of the top and bottom tenth of the screen (where panels
    // and task bars sit) that show what the window itself holds; the worse one.
    double ScreenShowsWindow(Window W)
    {
        auto own = X->WindowShot(W);
        auto screen = X->Screenshot();
        if (own.size() != screen.size())
            return 0;
        const int band = X->Height() / 10;
        double worst = 1;
        for (int y0 : {0, X->Height() - band}) {
            size_t same = 0, all = 0;
            for (int y = y0; y < y0 + band; ++y)
                for (int x = 0; x < X->Width(); ++x, ++all)
                    same += own[static_cast<size_t>(y) * X->Width() + x] ==
                            screen[static_cast<size_t>(y) * X->Width() + x];
            worst = std::min(worst, static_cast<double>(same) / static_cast<double>(all));
        }
        return worst;
    }

    // Waits up to Ms for Good, checked every 100 ms.
    static bool Eventually(const std::function<bool()>& Good, int Ms)
    {
        int64_t until = NowMs() + Ms;
        while (!Good()) {
            if (NowMs() >= until)
                return false;
            SleepMs(100);
        }
        return true;
    }

    void Activate(Window W)
    {
        if (Managed())
            X->XDoTool("windowactivate " + std::to_string(W));
        X->Focus(W);
    }

    void ExpectFullScreen(WindowedProgram& P, const std::string& When)
    {
        SCOPED_TRACE("full-screen " + When);
        TRect r = P.WaitGeometry([&](TRect c) { return P.CoversScreen(c); }, Patience);
        EXPECT_TRUE(P.CoversScreen(r)) << Show(r);
        TRect outer = X->FramedBounds(P.Win);
        EXPECT_TRUE(P.CoversScreen(outer)) << "with its frame " << Show(outer);
        std::string above;
        EXPECT_TRUE(Eventually([&] { return (above = DrawnOver(P.Win)).empty(); }, Patience)) << "drawn over it:" << above;
        if (!PicturesFromWindow()) {
            double share = 0;
            EXPECT_TRUE(Eventually([&] { return (share = ScreenShowsWindow(P.Win)) > 0.8; }, Patience))
                << "the screen's top or bottom shows something else: " << share << " of it is the window's";
        }
        size_t colours = 0;
        EXPECT_TRUE(Eventually([&] { return (colours = FarCornerColours(P.Win, r)) > 10; }, Patience))
            << colours << " colours in the far corner";
        ASSERT_TRUE(P.Prog->Running());
    }

    void ExpectWindowed(WindowedProgram& P, const std::string& When)
    {
        SCOPED_TRACE("windowed " + When);
        const TRect d = Designed();
        TRect outer;
        if (GetParam().Tiles) {
            P.WaitGeometry([&](TRect c) { return c.W < X->Width() || c.H < X->Height(); }, Patience);
        } else {
            Eventually([&] { return Show(X->FramedBounds(P.Win)) == Show(d); }, Patience);
        }
        EXPECT_TRUE(P.Presents(3));  // and it stays there
        TRect client = X->Geometry(P.Win);
        outer = X->FramedBounds(P.Win);
        std::printf("%s windowed %s: client %s, with frame %s\n", GetParam().Name, When.c_str(), Show(client).c_str(),
                    Show(outer).c_str());
        if (GetParam().Tiles) {
            EXPECT_FALSE(P.CoversScreen(outer)) << Show(outer);
            EXPECT_GE(outer.X, 0);
            EXPECT_GE(outer.Y, 0);
            EXPECT_LE(outer.X + outer.W, X->Width());
            EXPECT_LE(outer.Y + outer.H, X->Height());
        } else {
            EXPECT_EQ(Show(outer), Show(d)) << "not the designed outer bounds, centred";
        }
        if (Managed()) {
            EXPECT_TRUE(outer.W > client.W || outer.H > client.H) << "no frame around the window";
            EXPECT_TRUE(P.WaitState("_NET_WM_STATE_ABOVE", false, Patience)) << "the window is kept on top";
        }
        if (!PicturesFromWindow()) {
            X->MovePointer(client.X + client.W / 2, client.Y + client.H / 2);
            EXPECT_TRUE(Eventually([&] { return !X->CursorHidden(); }, Patience)) << "no cursor over the window";
        }
        size_t colours = 0;
        EXPECT_TRUE(Eventually([&] { return (colours = FarCornerColours(P.Win, client)) > 10; }, Patience))
            << colours << " colours in the far corner of " << Show(client);
        ExpectOtherWindowCanGoOver(P.Win);
        ASSERT_TRUE(P.Prog->Running());
    }

    // Another window, raised, goes over the program's window; a fixed size
    // makes it float where the manager tiles.
    void ExpectOtherWindowCanGoOver(Window W)
    {
        Display* d = X->X();
        const TRect at = Designed();
        Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), at.X + 50, at.Y + 50, 200, 150, 0, 0, 0xFFFFFF);
        XStoreName(d, other, "Other");
        XSizeHints* hints = XAllocSizeHints();
        hints->flags = PPosition | PMinSize | PMaxSize;
        hints->x = at.X + 50;
        hints->y = at.Y + 50;
        hints->min_width = hints->max_width = 200;
        hints->min_height = hints->max_height = 150;
        XSetWMNormalHints(d, other, hints);
        XFree(hints);
        XMapRaised(d, other);
        XSync(d, False);
        Eventually([&] { return X->Viewable(other); }, Patience);
        auto stacked = [&] {
            auto stack = X->Stack();
            auto mine = std::find(stack.begin(), stack.end(), X->TopLevel(W));
            auto theirs = std::find(stack.begin(), stack.end(), X->TopLevel(other));
            return mine != stack.end() && theirs != stack.end() && theirs > mine;
        };
        bool over = Eventually(
            [&] {
                XRaiseWindow(d, other);
                Activate(other);
                return stacked();
            },
            Patience);
        EXPECT_TRUE(over) << "another window cannot be raised over the program's";
        XDestroyWindow(d, other);
        XSync(d, False);
        Activate(W);
        // The program's window has the keyboard again.
        Eventually(
            [&] {
                Window focus = 0;
                int revert = 0;
                XGetInputFocus(d, &focus, &revert);
                return focus == W;
            },
            Patience);
    }

    std::unique_ptr<TWaylandDesktop> Wayland;
    std::unique_ptr<TXServer> X;
    std::unique_ptr<TWindowManager> Wm;
};

std::string ProgramLog(const fs::path& Folder)
{
    std::ifstream in(Folder / "quandor.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_P(UnderDesktop, FullScreenWindowedAndBackAndQuickRoundTrips)
{
    WindowedProgram p(*X);
    ASSERT_NE(p.Win, 0u) << "no window";
    // The first frames are slow while the software renderer starts up.
    ASSERT_TRUE(WaitFrames(p.Swaps, 0, 12)) << "no frames";
    Activate(p.Win);

    ExpectFullScreen(p, "at start");
    if (!PicturesFromWindow()) {
        X->MovePointer(400, 300);
        EXPECT_TRUE(Eventually([&] { return X->CursorHidden(); }, Patience)) << "a cursor over the full-screen game";
    }

    ASSERT_EQ(X->XDoTool("key F10"), 0);
    ExpectWindowed(p, "after F10");
    ASSERT_EQ(X->XDoTool("key F10"), 0);
    ExpectFullScreen(p, "after F10 back");

    // Five round trips as fast as a person presses keys, faster than some
    // managers answer a switch. (Real keys much faster still reach whichever
    // window the manager focuses for a moment during a switch, and keys sent
    // to the window itself lose one now and then inside SDL.)
    constexpr int F10 = 121;
    const size_t pressed = p.Presses(F10);
    ASSERT_EQ(X->XDoTool("key --delay 150 F10 F10 F10 F10 F10 F10 F10 F10 F10 F10"), 0);
    // Every press reaches the program, whatever the manager does meanwhile.
    EXPECT_TRUE(WaitFor([&] { return p.Presses(F10) >= pressed + 10; }))
        << p.Presses(F10) - pressed << " of the ten presses reached the program";
    // The program handles them one by one, each when the manager has
    // answered the one before: checked once the window has kept its bounds for a second.
    std::string last;
    int same = 0;
    Eventually(
        [&] {
            std::string now = Show(X->Geometry(p.Win)) + " " + Show(X->FramedBounds(p.Win));
            same = now == last ? same + 1 : 0;
            last = now;
            return same >= 10;
        },
        Patience);
    ExpectFullScreen(p, "after five quick round trips");
    ASSERT_EQ(X->XDoTool("key F10"), 0);
    ExpectWindowed(p, "after the round trips");

    EXPECT_TRUE(ManagerRuns());
    Activate(p.Win);
    p.EscEnds();
    if (HasFailure())
        std::printf("program's log:\n%s\n", ProgramLog(p.Dir.Path).c_str());
}

TEST_P(UnderDesktop, WithoutMapsTheBoxThenTheDesignedWindowThatEscEnds)
{
    TTempFolder dir;
    TProgram prog(*X, dir.Path);
    auto box = X->WaitWindow(Caption, Patience);
    ASSERT_TRUE(box) << "no error box";
    // Return until the box has gone: it may not listen to keys yet when it shows.
    auto boxShown = [&] {
        auto all = X->FindWindows(Caption);
        return std::find(all.begin(), all.end(), *box) != all.end();
    };
    for (int64_t until = NowMs() + Patience; NowMs() < until && boxShown();) {
        Activate(*box);
        X->XDoTool("key Return");
        Eventually([&] { return !boxShown(); }, 1000);
    }
    ASSERT_FALSE(boxShown()) << "the box did not go on Return";

    std::optional<Window> win;
    Eventually(
        [&] {
            for (Window w : X->FindWindows(Caption))
                if (w != *box)
                    win = w;
            return win.has_value();
        },
        Patience);
    ASSERT_TRUE(win) << "no window after the box";
    const TRect d = Designed();
    if (!GetParam().Tiles)
        Eventually([&] { return Show(X->FramedBounds(*win)) == Show(d); }, Patience);
    else
        Eventually([&] { return X->Geometry(*win).W < X->Width(); }, Patience);
    // Black at the centre, as the check below wants it.
    Eventually(
        [&] {
            TRect c = X->Geometry(*win);
            auto own = X->WindowShot(*win);
            return !own.empty() && own.size() == static_cast<size_t>(c.W) * c.H &&
                   own[static_cast<size_t>(c.H / 2) * c.W + c.W / 2] == 0;
        },
        Patience);
    TRect client = X->Geometry(*win), outer = X->FramedBounds(*win);
    std::printf("%s without maps: client %s, with frame %s\n", GetParam().Name, Show(client).c_str(),
                Show(outer).c_str());
    if (!GetParam().Tiles) {
        EXPECT_EQ(Show(outer), Show(d)) << "not the designed outer bounds, centred";
    }
    if (Managed()) {
        EXPECT_TRUE(outer.W > client.W || outer.H > client.H) << "no frame around the window";
    }
    auto now = X->FindWindows(Caption);
    EXPECT_TRUE(now.size() == 1 && now[0] == *win) << "the window was replaced: " << now.size() << " windows";
    auto own = X->WindowShot(*win);
    ASSERT_FALSE(own.empty());
    ASSERT_EQ(own.size(), static_cast<size_t>(client.W) * client.H);
    EXPECT_EQ(own[static_cast<size_t>(client.H / 2) * client.W + client.W / 2], 0u) << "not black at the centre";
    EXPECT_TRUE(prog.Running());

    Activate(*win);
    ASSERT_EQ(X->XDoTool("key Escape"), 0);
    auto status = prog.WaitExit(Patience);
    ASSERT_TRUE(status) << "still running after Esc";
    EXPECT_EQ(*status, 1);  // the start failed
    if (HasFailure())
        std::printf("program's log:\n%s\n", ProgramLog(dir.Path).c_str());
}

// A window the user moved and sized comes back there after F10 twice, frame
// included; where the manager tiles, its tile comes back.
TEST_P(UnderDesktop, TheUsersWindowComesBackAfterF10Twice)
{
    WindowedProgram p(*X);
    ASSERT_NE(p.Win, 0u) << "no window";
    for (int waited = 0; waited < 20000 && p.Frames() < 12; waited += 100)
        SleepMs(100);
    Activate(p.Win);
    ExpectFullScreen(p, "at start");
    ASSERT_EQ(X->XDoTool("key F10"), 0);
    ExpectWindowed(p, "after F10");

    // The bounds with the frame once they have stayed the same for a second.
    auto settled = [&] {
        std::string last;
        int same = 0;
        TRect r{};
        Eventually(
            [&] {
                r = X->FramedBounds(p.Win);
                const std::string now = Show(r) + " " + Show(X->Geometry(p.Win));
                same = now == last ? same + 1 : 0;
                last = now;
                return same >= 10;
            },
            20000);
        return r;
    };
    // The program settles its window after F10 before it takes a size from
    // outside as the user's, however long a loaded machine keeps it: the
    // user moves it once its log says so. A move made while it still
    // settles may be undone, and is made again.
    ASSERT_TRUE(WaitFor([&] { return p.SaidSinceLastF10("settled"); })) << "the window never settled";
    const std::string id = std::to_string(p.Win);
    TRect user{};
    bool moved = false;
    for (int tries = 0; tries < 5 && !moved; ++tries) {
        ASSERT_EQ(X->XDoTool("windowsize " + id + " 500 350 windowmove " + id + " 100 80"), 0);
        user = settled();
        const TRect client = X->Geometry(p.Win);
        moved = GetParam().Tiles || (client.W == 500 && client.H == 350 && Show(user) != Show(Designed()));
    }
    ASSERT_TRUE(moved) << "the window could not be moved and sized: " << Show(user);
    // And F10 comes once the program has heard of the new size, not in the
    // same breath, which a loaded machine's program reads as its own settling.
    if (!GetParam().Tiles) {
        EXPECT_TRUE(WaitFor([&] { return p.SaidSinceLastF10("settled", "client size 500 350 "); }))
            << "the program never heard of the user's size";
    }
    const TRect client = X->Geometry(p.Win);
    std::printf("%s: the user's window %s, client %s\n", GetParam().Name, Show(user).c_str(), Show(client).c_str());

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(X->XDoTool("key F10"), 0);
        ExpectFullScreen(p, "from the user's window");
        ASSERT_EQ(X->XDoTool("key F10"), 0);
        TRect outer{};
        EXPECT_TRUE(Eventually([&] { return Show(outer = settled()) == Show(user); }, 20000))
            << "with its frame " << Show(outer) << ", not where the user left it " << Show(user);
        EXPECT_EQ(Show(X->Geometry(p.Win)), Show(client));
    }

    EXPECT_TRUE(ManagerRuns());
    Activate(p.Win);
    p.EscEnds();
    if (HasFailure())
        std::printf("program's log:\n%s\n", ProgramLog(p.Dir.Path).c_str());
}

INSTANTIATE_TEST_SUITE_P(Desktops, UnderDesktop, testing::ValuesIn(Desktops),
                         [](const testing::TestParamInfo<TDesktop>& I) {
                             std::string n = I.param.Name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

}  // namespace
