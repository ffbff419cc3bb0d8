// Game controllers under Xvfb, plugged into the real program after it has
// started: SDL's virtual controller, attached inside the program by a
// preloaded library of the tests and driven from here. The left stick walks,
// the right stick turns the view, Y gives the next view, a tap of Start keeps
// the game and Start held a second ends it with status 0; the keyboard works
// beside it; unplugged mid-walk, the walk stops and nothing else happens. The
// game, recorded meanwhile, plays back in sync without a controller. Of two
// controllers the first one plays, and the other when it goes.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "e2e/demo_read.h"
#include "e2e/x_session.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Caption = "Quandor";

// SDL's axes and buttons of the standard layout.
constexpr int AxisLeftY = 1, AxisRightX = 2;
constexpr int ButtonY = 3, ButtonStart = 6;

// The player at the end of a roofed corridor of its own, looking down it; the bots in a
// closed field beside it, where they cannot be seen from the corridor, so the
// picture settles whenever the player does. (With the tests' fixed clock
// seed none is placed in the corridor.)
const char* const CorridorMap =
    "########################################\n"
    "#@#                                    #\n"
    "#^#                                    #\n"
    "#^#                                    #\n"
    "#^#                                    #\n"
    "#^#                                    #\n"
    "#^#                                    #\n"
    "#^#                                    #\n"
    "#^#                                    #\n"
    "###                                    #\n"
    "#                                      #\n"
    "#                                      #\n"
    "#                                      #\n"
    "#                                      #\n"
    "#                                      #\n"
    "########################################\n";

class ControllerTest : public ::testing::Test {
protected:
    TXServer X;
    TTempFolder Dir;
    fs::path Demo = Dir.Path / "pad.qdm";
    fs::path Partial = DemoPartialPath(Demo.string());  // the recording while it goes on
    fs::path Swaps = Dir.Path / "swaps.log";
    fs::path Commands = Dir.Path / "pad-commands";
    fs::path Done = Dir.Path / "pad-done";
    std::unique_ptr<TProgram> Prog;
    int Sent = 0;

    void SetUp() override
    {
        fs::create_directories(Dir.Path / "Maps");
        std::ofstream(Dir.Path / "Maps" / "MapFile.txt") << "Corridor.txt\n";
        std::ofstream(Dir.Path / "Maps" / "Corridor.txt") << CorridorMap;
        std::ofstream(Commands).close();
        X.MovePointer(X.Width() / 2, X.Height() / 2);
        Prog = std::make_unique<TProgram>(
            X, Dir.Path,
            std::vector<std::string>{"LD_PRELOAD=" QUANDOR_VIRTUAL_PAD ":" QUANDOR_SWAP_PROBE,
                                     "QUANDOR_SWAP_LOG=" + Swaps.string(),
                                     "QUANDOR_TEST_PAD_COMMANDS=" + Commands.string(),
                                     "QUANDOR_TEST_PAD_DONE=" + Done.string()},
            std::vector<std::string>{QUANDOR_BINARY, "--record", Demo.string()});
        ASSERT_TRUE(X.WaitWindow(Caption, Patience));
        ASSERT_TRUE(WaitFrames(12));  // the software renderer's first frames are slow
    }

    void TearDown() override
    {
        if (Prog && Prog->Running()) {
            X.XDoTool("key Escape");
            EXPECT_TRUE(Prog->WaitExit(Patience));
        }
    }

    // One line to the controller, carried out inside the program before this returns.
    void Pad(const std::string& Line)
    {
        {
            std::ofstream out(Commands, std::ios::app);
            out << Line << "\n";
        }
        ++Sent;
        ASSERT_TRUE(WaitLog(Done, "done " + std::to_string(Sent) + "\n", Patience)) << Line;
    }

    uint32_t Ticks() { return ReadDemo(Partial).TickCount; }
    // Waits until the recording holds N more ticks.
    void WaitTicks(uint32_t N)
    {
        const uint32_t until = Ticks() + N;
        ASSERT_TRUE(WaitFor([&] { return Ticks() >= until; }, Patience, 20)) << "the game stopped ticking";
    }

    bool WaitFrames(size_t Count) { return ::WaitFrames(Swaps, ReadSwapLog(Swaps).size(), Count); }

    // The screen once two screenshots a few frames apart agree.
    std::vector<uint32_t> Still(const char* What)
    {
        auto last = X.Screenshot();
        for (int tries = 0; tries < 60; ++tries) {
            if (!WaitFrames(3))
                break;
            auto now = X.Screenshot();
            if (Difference(last, now) < 0.0005)
                return now;
            last = std::move(now);
        }
        ADD_FAILURE() << "the picture did not settle: " << What;
        return last;
    }
};

// Keys of the events recorded from tick From on, of one kind.
std::vector<int> KeysFrom(const TDemo& D, uint32_t From, TRecordKind Kind)
{
    std::vector<int> keys;
    for (const TDemoEvent& e : D.Events)
        if (e.Tick >= From && e.Kind == Kind)
            keys.push_back(e.A);
    return keys;
}

bool Has(const std::vector<int>& Keys, int Key) { return std::find(Keys.begin(), Keys.end(), Key) != Keys.end(); }

TEST_F(ControllerTest, PluggedInAfterTheStartItPlaysBesideTheKeysAndRecordsAGameThatPlaysBackWithoutIt)
{
    // The keyboard first: the bots chase (which the corridor keeps out).
    ASSERT_EQ(X.XDoTool("key c"), 0);
    WaitTicks(3);
    Pad("attach");
    WaitTicks(3);
    const auto start = Still("start");

    // The left stick forward walks.
    uint32_t from = Ticks();
    Pad("axis " + std::to_string(AxisLeftY) + " -32768");
    WaitTicks(12);
    Pad("axis " + std::to_string(AxisLeftY) + " 0");
    const auto walked = Still("walked");
    EXPECT_GT(Difference(start, walked), 0.02) << "the view did not move";
    TDemo d = ReadDemo(Partial);
    EXPECT_TRUE(Has(KeysFrom(d, from, TRecordKind::KeyDown), VKEY_UP));
    EXPECT_TRUE(Has(KeysFrom(d, from, TRecordKind::KeyUp), VKEY_UP));

    // The right stick turns the view, through mouse moves.
    from = Ticks();
    Pad("axis " + std::to_string(AxisRightX) + " 32767");
    WaitTicks(8);
    Pad("axis " + std::to_string(AxisRightX) + " 0");
    const auto turned = Still("turned");
    EXPECT_GT(Difference(walked, turned), ViewsOther) << "the view did not turn";
    EXPECT_FALSE(KeysFrom(ReadDemo(Partial), from, TRecordKind::MouseMove).empty());

    // Y: the next view (third person).
    from = Ticks();
    Pad("button " + std::to_string(ButtonY) + " 1");
    WaitTicks(2);
    Pad("button " + std::to_string(ButtonY) + " 0");
    const auto third = Still("third");
    EXPECT_GT(Difference(turned, third), 0.02) << "Y gave no other view";
    EXPECT_TRUE(Has(KeysFrom(ReadDemo(Partial), from, TRecordKind::KeyDown), 'V'));

    // Unplugged mid-walk: the walk is let go of and the picture settles; the
    // only events are the releases.
    Pad("axis " + std::to_string(AxisLeftY) + " -32768");
    WaitTicks(8);
    from = Ticks();
    Pad("detach");
    WaitTicks(3);
    const auto stopped = Still("stopped");
    d = ReadDemo(Partial);
    EXPECT_TRUE(Has(KeysFrom(d, from, TRecordKind::KeyUp), VKEY_UP));
    EXPECT_TRUE(KeysFrom(d, from, TRecordKind::KeyDown).empty());
    EXPECT_TRUE(KeysFrom(d, from, TRecordKind::MouseMove).empty());
    EXPECT_TRUE(Prog->Running());
    // The keyboard still works: the overhead map.
    ASSERT_EQ(X.XDoTool("key m"), 0);
    EXPECT_GT(Difference(stopped, Still("map")), 0.0005) << "M showed no map";

    // Plugged in again: a tap of Start keeps the game.
    Pad("attach");
    WaitTicks(3);
    Pad("button " + std::to_string(ButtonStart) + " 1");
    WaitTicks(2);
    Pad("button " + std::to_string(ButtonStart) + " 0");
    WaitTicks(45);  // well over a second of ticks
    ASSERT_TRUE(Prog->Running()) << "a tap of Start ended the game";

    // Held, it ends the game with status 0 once a second has passed.
    const int64_t pressed = NowMs();
    Pad("button " + std::to_string(ButtonStart) + " 1");
    const auto status = Prog->WaitExit(Patience);
    ASSERT_TRUE(status) << "Start held did not end the game";
    EXPECT_EQ(*status, 0);
    EXPECT_GE(NowMs() - pressed, 1000);
    Prog.reset();
    EXPECT_TRUE(Has(KeysFrom(ReadDemo(Demo), 0, TRecordKind::KeyDown), VKEY_ESCAPE));

    // The recording plays back in sync without the controller.
    TProgram play(X, Dir.Path, {}, {QUANDOR_BINARY, "--play", Demo.string()});
    const auto played = play.WaitExit(180000);
    ASSERT_TRUE(played) << "the playback did not end";
    const std::string log = ReadFileText(Dir.Path / "quandor.log");
    EXPECT_EQ(*played, 0) << log;
    EXPECT_NE(log.find("in sync"), std::string::npos) << log;
}

// Counts of the recorded presses and releases of Key from tick From on.
std::pair<size_t, size_t> PressesAndReleases(const TDemo& D, uint32_t From, int Key)
{
    std::pair<size_t, size_t> n{0, 0};
    for (const TDemoEvent& e : D.Events)
        if (e.Tick >= From && e.A == Key) {
            if (e.Kind == TRecordKind::KeyDown)
                ++n.first;
            else if (e.Kind == TRecordKind::KeyUp)
                ++n.second;
        }
    return n;
}

TEST_F(ControllerTest, TheFirstControllerPlaysAndWhenItGoesTheNextOneTakesOver)
{
    Pad("1 attach");
    WaitTicks(3);
    Pad("2 attach");
    WaitTicks(3);
    // The second one's stick does nothing while the first one is there.
    uint32_t from = Ticks();
    Pad("2 axis " + std::to_string(AxisLeftY) + " -32768");
    WaitTicks(10);
    EXPECT_EQ(PressesAndReleases(ReadDemo(Partial), from, VKEY_UP), (std::pair<size_t, size_t>{0, 0}));
    Pad("1 axis " + std::to_string(AxisLeftY) + " -32768");
    WaitTicks(5);
    EXPECT_EQ(PressesAndReleases(ReadDemo(Partial), from, VKEY_UP), (std::pair<size_t, size_t>{1, 0}));
    // The first one goes: its walk is let go of, then the second one's
    // stick, still forward, walks.
    from = Ticks();
    Pad("1 detach");
    WaitTicks(10);
    const TDemo d = ReadDemo(Partial);
    EXPECT_EQ(PressesAndReleases(d, from, VKEY_UP), (std::pair<size_t, size_t>{1, 1}));
    std::vector<TRecordKind> order;
    for (const TDemoEvent& e : d.Events)
        if (e.Tick >= from && e.A == VKEY_UP && e.Kind != TRecordKind::MouseMove)
            order.push_back(e.Kind);
    EXPECT_EQ(order, (std::vector<TRecordKind>{TRecordKind::KeyUp, TRecordKind::KeyDown}));
    from = Ticks();
    Pad("2 axis " + std::to_string(AxisLeftY) + " 0");
    WaitTicks(3);
    EXPECT_EQ(PressesAndReleases(ReadDemo(Partial), from, VKEY_UP), (std::pair<size_t, size_t>{0, 1}));
}

}  // namespace
