// The real program under GNOME on Wayland (mutter, headless), natively on
// SDL's Wayland driver and through XWayland, with input injected on the
// compositor's side as a real mouse and keyboard give it: the start is
// level wherever the pointer was, mouse look turns without end, F10 gives a
// framed window that the pointer moves and sizes, the error box goes on
// Return, and Esc ends the program. Views are the program's own pictures
// (F12), compared with pictures made earlier in the same run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>

#include <signal.h>
#include <sys/wait.h>


#include "e2e/remote_input.h"
#include "e2e/x_session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Caption = "Quandor";

// The player walled in on all four sides, the bots in a room of their own:
// once the eye has settled the picture stands still.
const char* const ClosetMap =
    "###############\n"
    "#@#^^^^^^^^^^^#\n"
    "###^^^^^^^^^^^#\n"
    "  #^^^^^^^^^^^#\n"
    "  #############\n";

struct TWay {
    const char* Name;
    bool Native;  // SDL's Wayland driver; else the program's own choice, XWayland
};

void PrintTo(const TWay& W, std::ostream* Out) { *Out << W.Name; }

class OnWayland : public testing::TestWithParam<TWay> {
protected:
    std::unique_ptr<TWaylandDesktop> Desktop;
    std::unique_ptr<TXServer> X;
    std::unique_ptr<TRemoteInput> Input;
    TTempFolder Dir;
    fs::path Swaps = Dir.Path / "swaps.log";
    fs::path Pictures = Dir.Path / "pictures";
    std::unique_ptr<TProgram> Prog;
    size_t PicturesTaken = 0;

    // Monitors of the desktop that SetUp starts.
    virtual int Monitors() const { return 1; }

    void SetUp() override
    {
        try {
            Desktop = std::make_unique<TWaylandDesktop>("mutter", Monitors());
            X = std::make_unique<TXServer>(Desktop->XDisplay(), Desktop->XAuthority());
            Input = std::make_unique<TRemoteInput>(Desktop->BusAddress());
        } catch (const std::exception& e) {
            GTEST_SKIP() << "GNOME on Wayland skipped: " << e.what();
        }
    }

    void TearDown() override
    {
        if (HasFailure() && Prog)
            std::printf("program's log:\n%s\n", Log().substr(0, 20000).c_str());
    }

    // Starts the program in Dir, on the closet map unless Maps is false.
    void Start(bool Maps = true)
    {
        if (Maps) {
            fs::create_directories(Dir.Path / "Maps");
            std::ofstream(Dir.Path / "Maps" / "MapFile.txt") << "Closet.txt\n";
            std::ofstream(Dir.Path / "Maps" / "Closet.txt") << ClosetMap;
        }
        std::vector<std::string> env = Desktop->WaylandEnvironment();
        const fs::path home = Dir.Path / "home";
        fs::create_directories(home);
        env.insert(env.end(), {"LD_PRELOAD=" QUANDOR_SWAP_PROBE, "QUANDOR_SWAP_LOG=" + Swaps.string(),
                               "QUANDOR_TRACE=1", "HOME=" + home.string(),
                               "XDG_CONFIG_HOME=" + (home / ".config").string(),
                               "XDG_PICTURES_DIR=" + Pictures.string()});
        if (GetParam().Native)
            env.push_back("SDL_VIDEODRIVER=wayland");
        Prog = std::make_unique<TProgram>(*X, Dir.Path, env);
    }

    std::string Log()
    {
        std::ifstream in(Dir.Path / "quandor.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    size_t Frames() { return ReadSwapLog(Swaps).size(); }
    bool Presents(size_t N = 3) { return WaitFrames(Swaps, Frames(), N); }

    // The last value of a trace line "What A B" in the program's log.
    std::optional<std::pair<int, int>> LastTrace(const std::string& What)
    {
        const std::string log = Log();
        const std::regex line(": " + What + " (-?[0-9]+) (-?[0-9]+) ");
        std::optional<std::pair<int, int>> last;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
            last = std::make_pair(std::stoi((*it)[1]), std::stoi((*it)[2]));
        return last;
    }

    size_t CountTrace(const std::string& What)
    {
        const std::string log = Log();
        size_t n = 0;
        for (size_t at = log.find(": " + What + " "); at != std::string::npos; at = log.find(": " + What + " ", at + 1))
            ++n;
        return n;
    }

    // Presses a key (its evdev code) until the program hears of it (its
    // virtual key): the compositor's first keys to a new window may go
    // before the window has the keyboard.
    void Press(unsigned Code, int VirtualKey)
    {
        const std::string heard = "key down " + std::to_string(VirtualKey);
        const size_t before = CountTrace(heard);
        for (int tries = 0; tries < 5; ++tries) {
            Input->Press(Code);
            if (WaitFor([&] { return CountTrace(heard) > before; }, 3000))
                return;
        }
        ADD_FAILURE() << "the program never heard of key " << VirtualKey;
    }
    static constexpr int VKeyF10 = 121, VKeyEsc = 27;
    void PressF10() { Press(KeyF10, VKeyF10); }

    // The program's picture of the frame it shows now (F12).
    std::vector<uint32_t> Picture()
    {
        Press(KeyF12, 123);
        return NewestPicture(Pictures, PicturesTaken);
    }

    // The picture once two taken a few frames apart agree.
    std::vector<uint32_t> Still()
    {
        auto last = Picture();
        for (int tries = 0; tries < 30; ++tries) {
            if (!Presents(3))
                break;
            auto now = Picture();
            if (!now.empty() && Difference(last, now) < 0.0005)
                return now;
            last = std::move(now);
        }
        ADD_FAILURE() << "the picture did not settle";
        return last;
    }

    // The sum of the pointer motion that the program counted for mouse look.
    std::pair<long, long> MotionHeard()
    {
        const std::string log = Log();
        const std::regex line(": look by (-?[0-9]+) (-?[0-9]+) ");
        std::pair<long, long> sum{0, 0};
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
            sum.first += std::stol((*it)[1]);
            sum.second += std::stol((*it)[2]);
        }
        return sum;
    }

    // Relative pointer motion of Total pixels in steps of Step, as fast as it
    // goes; then waits until the program has heard of all of it (the
    // compositor hands it on a moment later).
    void Sweep(int TotalX, int TotalY, int Step = 40)
    {
        const auto before = MotionHeard();
        // Steps one pixel longer and shorter by turns: SDL's X11 driver drops
        // a raw motion the same as the one before within one millisecond.
        const int n = std::max(std::abs(TotalX), std::abs(TotalY)) / Step;
        auto at = [&](int Total, int I) {
            const int wobble = I % 2 && I < n ? (Total > 0 ? 1 : Total < 0 ? -1 : 0) : 0;
            return static_cast<int>(std::lround(static_cast<double>(Total) * I / n)) + wobble;
        };
        for (int i = 1; i <= n; ++i)
            Input->Move(at(TotalX, i) - at(TotalX, i - 1), at(TotalY, i) - at(TotalY, i - 1));
        std::pair<long, long> now;
        EXPECT_TRUE(WaitFor([&] {
            now = MotionHeard();
            return now.first - before.first == TotalX && now.second - before.second == TotalY;
        })) << "the program heard of " << now.first - before.first << ", " << now.second - before.second
            << " px of motion, not " << TotalX << ", " << TotalY;
    }

    // Count equal relative motions of (Dx, Dy), PauseMs apart, as a steady
    // hand gives them; then a moment for the compositor to hand them on.
    void Steady(int Dx, int Dy, int Count, int PauseMs)
    {
        for (int i = 0; i < Count; ++i) {
            Input->Move(Dx, Dy);
            SleepMs(PauseMs);
        }
        ASSERT_TRUE(Presents());
    }

    // Where the client area's top-left is on the screen, from the pointer:
    // moved into the screen's corner, where it stops, and then to (AtX, AtY),
    // the position the program hears of in its window tells. Nothing when
    // that point is not on the window.
    std::optional<std::pair<int, int>> ClientOrigin(int AtX, int AtY)
    {
        Input->MoveToCorner();
        const size_t before = CountTrace("motion at");
        Input->Move(AtX - 1, AtY);
        Input->Move(1, 0);
        std::optional<std::pair<int, int>> at;
        // The last of them, once no more come.
        size_t seen = 0;
        WaitFor(
            [&] {
                const size_t now = CountTrace("motion at");
                const bool done = now > before && now == seen;
                seen = now;
                return done;
            },
            1000, 300);
        if (seen > before)
            at = LastTrace("motion at");
        if (!at)
            return std::nullopt;
        return std::make_pair(AtX - at->first, AtY - at->second);
    }

    // The client area's top-left, wherever the compositor put the window: a
    // Wayland client cannot place its window, and mutter puts a new one in
    // the first free place, where XWayland's is where the program asked.
    std::optional<std::pair<int, int>> FindClientOrigin()
    {
        if (auto at = ClientOrigin(X->Width() / 2, X->Height() / 2))
            return at;
        for (int y = 60; y < X->Height(); y += 120)
            for (int x = 60; x < X->Width(); x += 120)
                if (auto at = ClientOrigin(x, y))
                    return at;
        return std::nullopt;
    }

    // Presses the left button at (X, Y) on the screen, drags by (Dx, Dy) and lets go.
    void Drag(int X, int Y, int Dx, int Dy)
    {
        Input->MoveToCorner();
        Input->Move(X, Y);
        Presents();
        Input->Button(ButtonLeft, true);
        Presents();
        for (int i = 1; i <= 10; ++i)
            Input->Move(Dx / 10 + (i == 10 ? Dx % 10 : 0), Dy / 10 + (i == 10 ? Dy % 10 : 0));
        Presents();
        Input->Button(ButtonLeft, false);
        Presents();
    }

    // Starts the program on the closet map, waits for its full-screen frames
    // and brings the pointer into the window (a reference, not a move).
    void StartFullScreen()
    {
        Start();
        ASSERT_TRUE(WaitFrames(Swaps, 0, 12)) << "no frames";
        ASSERT_TRUE(WaitFullScreen(true));
        PointerComesIn();
    }

    void PointerComesIn()
    {
        Input->Move(3, 0);
        Input->Move(-3, 0);
        ASSERT_TRUE(Presents());
    }

    // F10 twice: the view comes back level, in the window as it is now.
    void F10Twice()
    {
        PressF10();
        ASSERT_TRUE(WaitFullScreen(false));
        PressF10();
        ASSERT_TRUE(WaitFullScreen(true));
    }

    bool FullScreen()
    {
        auto size = LastTrace("client size");
        return size && size->first == 1280 && size->second == 720;
    }

    bool WaitFullScreen(bool Want)
    {
        return WaitFor([&] { return FullScreen() == Want; }) && Presents(3);
    }

    // Esc ends the program: with status 0 after a game, 1 after a start that failed.
    void EscEnds(int Expected = 0)
    {
        Press(KeyEsc, 27);
        auto status = Prog->WaitExit(Patience);
        ASSERT_TRUE(status) << "still running after Esc";
        EXPECT_EQ(*status, Expected);
    }
};

TEST_P(OnWayland, StartsLevelWhereverThePointerWasAndComesBackLevelAfterF10Twice)
{
    // The pointer far from the middle before the program starts.
    Input->MoveToCorner();
    Input->Move(200, 650);
    StartFullScreen();
    const auto start = Still();

    // F10 twice levels the view; the start was level already.
    F10Twice();
    const auto level = Still();
    EXPECT_LT(Difference(ViewLines(start), ViewLines(level)), ViewsSame) << "the start was not level";

    // Looking down, F10, the pointer out of the window, F10: level again.
    Sweep(0, 90, 10);
    const auto down = Still();
    EXPECT_GT(Difference(ViewLines(level), ViewLines(down)), ViewsOther) << "the mouse did not tilt the view";
    PressF10();
    ASSERT_TRUE(WaitFullScreen(false));
    Input->MoveToCorner();
    Input->Move(30, 700);
    ASSERT_TRUE(Presents());
    PressF10();
    ASSERT_TRUE(WaitFullScreen(true));
    PointerComesIn();
    const auto back = Still();
    // Against the view that F10 twice levels in the same window.
    F10Twice();
    EXPECT_LT(Difference(ViewLines(back), ViewLines(Still())), ViewsSame) << "not level after F10, out, F10";
    EscEnds();
}

TEST_P(OnWayland, ThreeScreenWidthsOfMotionKeepTurningAndTheSameBackReturns)
{
    StartFullScreen();
    const auto level = Still();
    // 600 px turn 200 degrees, and so do three screen widths (3840 px, 1280
    // degrees) with three whole turns more.
    Sweep(600, 0);
    const auto turned = Still();
    EXPECT_GT(Difference(level, turned), ViewsOther) << "the mouse did not turn the view";
    Sweep(-600, 0);
    EXPECT_LT(Difference(level, Still()), ViewsSame) << "600 px back did not undo 600 px";

    Sweep(600 + 3 * 1080, 0);
    EXPECT_LT(Difference(turned, Still()), ViewsSame) << "the turn stopped or lost motion on the way";
    Sweep(-(600 + 3 * 1080), 0);
    EXPECT_LT(Difference(level, Still()), ViewsSame) << "the same distance back did not return the view";
    EscEnds();
}

// Equal motions in a row count each, slow or in a burst (SDL's X11 path
// dropped a raw motion equal to the one before it in the same millisecond):
// the same motions back bring back the start picture, and a whole turn of
// them (1080 px) gives it too.
TEST_P(OnWayland, EqualMotionsInARowEachCountSlowOrFast)
{
    struct TRun {
        int Step, Count, PauseMs;
    };
    const TRun runs[] = {{7, 50, 20}, {7, 50, 0}, {2, 540, 3}};
    StartFullScreen();
    const auto level = Still();
    for (const TRun& r : runs) {
        SCOPED_TRACE(std::to_string(r.Count) + " x " + std::to_string(r.Step) + " px, " +
                     std::to_string(r.PauseMs) + " ms apart");
        const auto before = MotionHeard();
        Steady(r.Step, 0, r.Count, r.PauseMs);
        const auto turned = Still();
        EXPECT_EQ(MotionHeard().first - before.first, r.Step * r.Count) << "motion lost or counted twice";
        if (r.Step * r.Count == 1080)
            EXPECT_EQ(Difference(level, turned), 0) << "a whole turn did not bring back the start picture";
        else
            EXPECT_GT(Difference(level, turned), ViewsOther) << "the motions did not turn the view";
        Steady(-r.Step, 0, r.Count, r.PauseMs);
        EXPECT_EQ(Difference(level, Still()), 0) << "the same motions back did not bring back the start picture";
    }
    EscEnds();
}

// The first motion after the start, and after F10 back to full-screen,
// turns by all of it: the same motion back brings back the picture before.
TEST_P(OnWayland, TheFirstMotionAfterTheStartAndAfterF10BackTurnsByAllOfIt)
{
    // The seat has a pointer, as every desktop's has, somewhere on the screen.
    Input->Move(40, 30);
    Start();
    ASSERT_TRUE(WaitFrames(Swaps, 0, 12)) << "no frames";
    ASSERT_TRUE(WaitFullScreen(true));
    for (const char* when : {"after the start", "after F10 back"}) {
        SCOPED_TRACE(when);
        const auto before = Still();
        const auto heard = MotionHeard();
        Input->Move(300, 0);
        ASSERT_TRUE(Presents());
        const auto turned = Still();
        EXPECT_EQ(MotionHeard().first - heard.first, 300) << "part of the first motion was lost";
        EXPECT_GT(Difference(before, turned), ViewsOther) << "the first motion did not turn the view";
        Input->Move(-300, 0);
        ASSERT_TRUE(Presents());
        EXPECT_EQ(Difference(before, Still()), 0) << "the same motion back did not bring back the picture";
        PressF10();
        ASSERT_TRUE(WaitFullScreen(false));
        PressF10();
        ASSERT_TRUE(WaitFullScreen(true));
    }
    EscEnds();
}

// While another window has the keyboard, motion over the game turns nothing;
// once the game has the keyboard back, motion turns it again.
TEST_P(OnWayland, MotionTurnsNothingWhileAnotherWindowHasTheKeyboard)
{
    StartFullScreen();
    const auto before = Still();
    const size_t lost = CountTrace("window event 13");
    TTempFolder other;
    pid_t box = Spawn({"xmessage", "-center", "another window"}, other.Path,
                      {"DISPLAY=" + X->Name(), "XAUTHORITY=" + X->Auth()}, (other.Path / "xmessage.log").string());
    ASSERT_GT(box, 0);
    const bool away = WaitFor([&] { return CountTrace("window event 13") > lost; });
    const auto heard = MotionHeard();
    if (away) {
        // Over the game, away from the box in the middle of the screen.
        Input->MoveToCorner();
        Steady(10, 10, 10, 10);
    }
    kill(box, SIGTERM);
    waitpid(box, nullptr, 0);
    ASSERT_TRUE(away) << "the other window did not take the keyboard";
    EXPECT_EQ(MotionHeard(), heard) << "motion counted without the keyboard";
    EXPECT_EQ(Difference(before, Still()), 0) << "the view turned without the keyboard";
    EscEnds();
}

TEST_P(OnWayland, F10GivesAFramedWindowThatThePointerMovesAndSizesAndF10CoversTheScreenAgain)
{
    StartFullScreen();
    PressF10();
    ASSERT_TRUE(WaitFullScreen(false));
    // The window is measured and dragged once the program has settled it,
    // however long a loaded machine keeps it: while it settles it may still
    // size the window or put it back in its place.
    ASSERT_TRUE(WaitFor([&] { return SaidSinceLastF10(Dir.Path / "quandor.log", "settled"); }))
        << "the window never settled";
    const auto size = LastTrace("client size");
    ASSERT_TRUE(size);
    std::printf("%s windowed: client %dx%d\n", GetParam().Name, size->first, size->second);

    const auto origin = FindClientOrigin();
    ASSERT_TRUE(origin) << "the pointer finds the window nowhere";
    std::printf("client area at %d, %d\n", origin->first, origin->second);

    // The title bar above the client area moves the window.
    Drag(origin->first + 40, origin->second - 12, 100, 60);
    const auto moved = ClientOrigin(origin->first + 120, origin->second + 80);
    ASSERT_TRUE(moved) << "the window is no longer where it was dragged to";
    EXPECT_EQ(moved->first, origin->first + 100);
    EXPECT_EQ(moved->second, origin->second + 60);

    // Its bottom-right corner sizes it.
    Drag(moved->first + size->first + 2, moved->second + size->second + 2, 80, 50);
    EXPECT_TRUE(WaitFor([&] {
        auto now = LastTrace("client size");
        return now && now->first == size->first + 80 && now->second == size->second + 50;
    })) << "not sized by its corner";
    EXPECT_TRUE(Presents()) << "no frames in the sized window";

    PressF10();
    EXPECT_TRUE(WaitFullScreen(true)) << "F10 did not cover the screen again";
    EscEnds();
}

TEST_P(OnWayland, WithoutMapsTheBoxGoesOnReturnThenTheDesignedWindowEndsOnEsc)
{
    Start(false);
    // SDL's box is an X window, natively too (its Wayland box would need zenity).
    auto box = X->WaitWindow(Caption, Patience);
    ASSERT_TRUE(box) << "no error box";
    auto boxShown = [&] {
        auto all = X->FindWindows(Caption);
        return std::find(all.begin(), all.end(), *box) != all.end();
    };
    // Return until the box has gone: it may not listen to keys yet when it shows.
    for (int64_t until = NowMs() + Patience; NowMs() < until && boxShown();) {
        Input->Press(KeyReturn);
        WaitFor([&] { return !boxShown(); }, 1000);
    }
    ASSERT_FALSE(boxShown()) << "the box did not go on Return";

    // Then the window is shown, black, at its designed size, and nothing runs.
    EXPECT_TRUE(WaitFor([&] { return CountTrace("window event 1") > 0; })) << "no window after the box";
    const auto size = LastTrace("client size");
    if (size) {
        EXPECT_LE(size->first, 365);
        EXPECT_LE(size->second, 315);
    }
    EXPECT_EQ(Frames(), 0u) << "frames drawn after a failed start";
    ASSERT_TRUE(Prog->Running());
    EscEnds(1);
}

// KDE's compositor runs here with a seat that has no pointer and takes no
// injected keys from outside: natively, what it allows is a start that
// covers the screen and draws. (Through XWayland the desktop tests cover it.)
TEST(KdeWayland, NativelyTheGameCoversTheScreenAndDraws)
{
    std::unique_ptr<TWaylandDesktop> desktop;
    std::unique_ptr<TXServer> x;
    try {
        desktop = std::make_unique<TWaylandDesktop>("kwin");
        x = std::make_unique<TXServer>(desktop->XDisplay(), desktop->XAuthority());
    } catch (const std::exception& e) {
        GTEST_SKIP() << "KDE on Wayland skipped: " << e.what();
    }
    TTempFolder dir;
    fs::create_directories(dir.Path / "Maps");
    std::ofstream(dir.Path / "Maps" / "MapFile.txt") << "Closet.txt\n";
    std::ofstream(dir.Path / "Maps" / "Closet.txt") << ClosetMap;
    const fs::path swaps = dir.Path / "swaps.log";
    std::vector<std::string> env = desktop->WaylandEnvironment();
    env.insert(env.end(), {"SDL_VIDEODRIVER=wayland", "LD_PRELOAD=" QUANDOR_SWAP_PROBE,
                           "QUANDOR_SWAP_LOG=" + swaps.string(), "QUANDOR_TRACE=1",
                           "HOME=" + dir.Path.string()});
    TProgram prog(*x, dir.Path, env);
    EXPECT_TRUE(WaitFrames(swaps, 0, 12)) << "no frames";
    auto log = [&] {
        std::ifstream in(dir.Path / "quandor.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_TRUE(WaitFor([&] {
        const std::string text = log(), full = ": client size 1280 720 ";
        const auto at = text.rfind(": client size ");
        return at != std::string::npos && text.compare(at, full.size(), full) == 0;
    })) << "not full-screen:\n"
        << log().substr(0, 5000);
    EXPECT_TRUE(x->FindWindows(Caption).empty()) << "an X window: not native";
    EXPECT_TRUE(prog.Running());
    EXPECT_TRUE(desktop->Running());
}

// Through XWayland only: the X server's mapping is XWayland's, which the
// compositor's native clients do not share.
class OnXWayland : public OnWayland {};

// The mapping changed during play, the way a per-client keymap does it: the
// keys of 1, 2 and 3 give V, F10 and Esc (SDL keeps the number row as
// numbers whatever the mapping says). They do what V, F10 and Esc do.
TEST_P(OnXWayland, KeysFollowAMappingChangedDuringPlay)
{
    StartFullScreen();
    const auto before = Still();
    const std::string cmd = "DISPLAY=" + X->Name() + " XAUTHORITY=" + X->Auth() +
                            " xmodmap -e 'keycode 10 = v V' -e 'keycode 11 = F10' -e 'keycode 12 = Escape'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "xmodmap failed";
    enum : unsigned { Key1 = 2, Key2 = 3, Key3 = 4 };  // evdev codes
    Press(Key1, 'V');
    EXPECT_GT(Difference(before, Still()), ViewsOther) << "V did not change the view";
    Press(Key2, VKeyF10);
    ASSERT_TRUE(WaitFullScreen(false));
    Press(Key2, VKeyF10);
    ASSERT_TRUE(WaitFullScreen(true));
    Press(Key3, VKeyEsc);
    auto status = Prog->WaitExit(Patience);
    ASSERT_TRUE(status) << "still running after Esc";
    EXPECT_EQ(*status, 0);
}

// Through XWayland on two monitors side by side, the game full-screen on one.
class OnTwoXWaylandMonitors : public OnWayland {
protected:
    int Monitors() const override { return 2; }
};

// 1500 px sideways and back bring back the start picture: the pointer stays
// held on the game's monitor all the way (it never leaves the window), from
// where mutter starts it, on the edge between the two monitors.
TEST_P(OnTwoXWaylandMonitors, SidewaysAndBackBringBackTheStartPictureWithThePointerHeld)
{
    StartFullScreen();
    const auto start = Still();
    const size_t leftBefore = CountTrace("window event 11");
    for (int way : {1, -1}) {
        const auto before = MotionHeard();
        Steady(way * 30, 0, 50, 5);
        ASSERT_TRUE(Presents());
        EXPECT_EQ(MotionHeard().first - before.first, way * 1500) << "motion lost: the pointer was not held";
        std::printf("%+d px sideways: %.3f of the picture differs from the start\n", way * 1500,
                    Difference(start, Still()));
    }
    EXPECT_EQ(Difference(start, Still()), 0) << "1500 px and back did not bring back the start picture";
    EXPECT_EQ(CountTrace("window event 11"), leftBefore) << "the pointer left the window";
    EscEnds();
}

const TWay Ways[] = {{"native", true}, {"xwayland", false}};

INSTANTIATE_TEST_SUITE_P(GnomeWayland, OnWayland, testing::ValuesIn(Ways),
                         [](const testing::TestParamInfo<TWay>& I) { return std::string(I.param.Name); });
INSTANTIATE_TEST_SUITE_P(GnomeWayland, OnTwoXWaylandMonitors, testing::Values(Ways[1]),
                         [](const testing::TestParamInfo<TWay>& I) { return std::string(I.param.Name); });
INSTANTIATE_TEST_SUITE_P(GnomeWayland, OnXWayland, testing::Values(Ways[1]),
                         [](const testing::TestParamInfo<TWay>& I) { return std::string(I.param.Name); });

}  // namespace
