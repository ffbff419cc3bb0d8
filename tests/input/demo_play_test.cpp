// A game recorded through the input layer and played back on the headless
// backend: the same state tick for tick (a checksum is recorded after every
// tick and compared), live input ignored, and a changed map, seed or event
// reported as the tick where the state differs.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "app/frmgl.h"
#include "input/input.h"
#include "app/reset.h"
#include "app/screenshot.h"
#include "sim/state_checksum.h"
#include "common/random.h"
#include "common/settings.h"
#include "platform/headless.h"
#include "support/app_fixture.h"
#include "walkers/walker.h"

namespace {

constexpr int GameTicks = 150;

class DemoPlayTest : public TAppTest {
protected:
    std::string Path() const { return (Home / "game.qdm").string(); }

    void Restart()
    {
        if (frmGL)
            frmGL->FormDestroy();
        frmGL = nullptr;
        ResetAllGlobals();
        HeadlessReset();
        RandomizeSource = InputClockSeed;
    }

    // Input before tick t of the recorded game: steering with Shift, mouse
    // look up to the screen's edge (a cursor warp), F10 and back, every view
    // and toggle, a bot-mode change, a jump, and a new palette.
    static void InputBefore(int t)
    {
        const std::map<int, std::function<void()>> script = {
            {1, [] { HeadlessKeyDown(VKEY_UP, {true, false}); }},
            {5, [] { HeadlessMouseMove(700, 380); }},
            {8, [] { HeadlessMouseMove(1260, 300); }},
            {12, [] { HeadlessKeyDown('C'); }},
            {15, [] { HeadlessKeyDown('V'); }},
            {20, [] { HeadlessKeyDown(VKEY_CONTROL, {false, true}); }},
            {22, [] { HeadlessKeyUp(VKEY_CONTROL); }},
            {25, [] { HeadlessKeyDown(VKEY_F10); }},
            {28, [] { HeadlessKeyDown(VKEY_LEFT); }},
            {34, [] { HeadlessKeyUp(VKEY_LEFT); }},
            {40, [] { HeadlessKeyDown(VKEY_F10); }},
            {45, [] { HeadlessKeyDown('V'); HeadlessKeyDown('M'); HeadlessKeyDown('W'); HeadlessKeyDown('F'); }},
            {50, [] { HeadlessKeyDown(VKEY_SPACE); HeadlessKeyDown('B'); }},
            {60, [] { HeadlessKeyDown('C'); HeadlessKeyDown('C'); }},
            {70, [] { HeadlessKeyUp(VKEY_UP); HeadlessKeyDown(VKEY_OEM_COMMA); }},
            {80, [] { HeadlessMouseMove(20, 700); }},
            {90, [] { HeadlessKeyUp(VKEY_OEM_COMMA); HeadlessKeyDown('V'); }},
        };
        auto it = script.find(t);
        if (it != script.end())
            it->second();
    }

    // Runs until the window closes or n ticks have run, with the state's
    // checksum after each; Live adds input that a playback must ignore.
    std::vector<std::vector<uint32_t>> RunTicks(int n, bool Record, bool Live)
    {
        std::vector<std::vector<uint32_t>> sums;
        for (int t = 0; t < n && !HeadlessWindow().Closed; ++t) {
            if (Record)
                InputBefore(t);
            if (Live && t % 7 == 3) {
                HeadlessKeyDown(t % 2 ? int{'C'} : int{VKEY_DOWN});
                HeadlessMouseMove(100 + t, 200);
            }
            const uint32_t before = DemoTick;
            HeadlessRun(1);
            if (DemoTick != before)  // the timer message after the last tick only ends the playback
                sums.push_back(StateChecksumParts());
        }
        return sums;
    }

    std::vector<std::vector<uint32_t>> RecordGame()
    {
        WriteMap("Maze.txt", SmallMaze());
        Restart();
        DemoChecksumInterval = 1;
        HeadlessSetClockSeed(424242);
        std::string error;
        EXPECT_TRUE(InputStartRecording(Path(), error)) << error;
        Start();
        auto sums = RunTicks(GameTicks, true, false);
        HeadlessKeyDown(VKEY_ESCAPE);
        HeadlessRun(5);
        EXPECT_TRUE(HeadlessWindow().Closed);
        EXPECT_EQ(InputFinish(), 0);
        return sums;
    }

    // Plays a demo; returns the checksums after each tick and the status.
    std::vector<std::vector<uint32_t>> Play(TDemo demo, int& Status, bool Timedemo = false)
    {
        Restart();
        HeadlessSetClockSeed(99);  // the recorded seeds must be the ones used
        MapSource.Kind = TMapSource::Demo;
        MapSource.Name = demo.MapName;
        MapSource.Text = demo.MapText;
        InputStartPlayback(std::move(demo), Path(), Timedemo);
        Start();
        auto sums = RunTicks(GameTicks + 10, false, true);
        Status = InputFinish();
        return sums;
    }

    TDemo Load()
    {
        TDemo d;
        std::string error;
        EXPECT_TRUE(LoadDemo(Path(), d, error)) << error;
        return d;
    }
};

TEST_F(DemoPlayTest, PlaybackReachesTheSameStateEveryTick)
{
    const auto recorded = RecordGame();
    ASSERT_EQ(recorded.size(), static_cast<size_t>(GameTicks));
    EXPECT_TRUE(recorded.front() != recorded.back());  // the game moved
    const TDemo demo = Load();
    EXPECT_TRUE(demo.Ended);
    EXPECT_EQ(demo.TickCount, static_cast<uint32_t>(GameTicks));
    EXPECT_EQ(demo.MapName, "Maze.txt");
    ASSERT_EQ(demo.Checksums.size(), static_cast<size_t>(GameTicks));
    EXPECT_EQ(demo.Checksums.back().Tick, GameTicks - 1u);

    for (bool timedemo : {false, true}) {
        SCOPED_TRACE(timedemo ? "timedemo" : "play");
        int status = -1;
        const auto played = Play(demo, status, timedemo);
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(HeadlessWindow().Closed);  // ends by itself after the last tick
        EXPECT_EQ(played.size(), recorded.size());
        EXPECT_EQ(HeadlessWindow().Caption, "Quandor");
    }
}

TEST_F(DemoPlayTest, ChangedMapSeedOrEventIsReportedWithItsTick)
{
    RecordGame();
    const TDemo good = Load();
    size_t upRelease = 0;
    while (upRelease < good.Events.size() &&
           !(good.Events[upRelease].Kind == TRecordKind::KeyUp && good.Events[upRelease].A == VKEY_UP))
        ++upRelease;
    ASSERT_LT(upRelease, good.Events.size());

    const struct {
        const char* Name;
        std::function<void(TDemo&)> Change;
        const char* Says;
    } cases[] = {
        {"map text", [](TDemo& d) { d.MapText[d.MapText.find("   #")] = '#'; }, "differ"},
        {"first seed", [](TDemo& d) { d.StartReads.front().A += 1; }, "the settings"},
        {"second seed", [](TDemo& d) { d.StartReads.back().A += 1; }, "differ"},
        {"key of an event", [&](TDemo& d) { d.Events[upRelease].A = VKEY_DOWN; }, "the player (walker 0)"},
        {"mouse position", [](TDemo& d) {
             for (TDemoEvent& e : d.Events)
                 if (e.Kind == TRecordKind::MouseMove) {
                     e.A += 3;
                     break;
                 }
         }, "the camera"},
        {"a read missing", [](TDemo& d) {
             for (TDemoEvent& e : d.Events)
                 if (!e.Reads.empty()) {
                     e.Reads.pop_back();
                     break;
                 }
         }, "more values than were recorded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TDemo d = good;
        c.Change(d);
        testing::internal::CaptureStderr();
        int status = 0;
        const auto played = Play(d, status);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1);
        EXPECT_LT(played.size(), static_cast<size_t>(GameTicks));
        EXPECT_NE(err.find("out of sync at tick"), std::string::npos) << err;
        EXPECT_NE(err.find(c.Says), std::string::npos) << err;
        EXPECT_NE(HeadlessWindow().Caption.find("out of sync at tick"), std::string::npos);
    }
}

// The file is written as the game goes: what a killed recorder leaves holds
// every tick so far and plays in sync up to the last one.
TEST_F(DemoPlayTest, AFileCutAtAnyTickPlaysInSyncToThatTick)
{
    WriteMap("Maze.txt", SmallMaze());
    Restart();
    DemoChecksumInterval = 1;
    HeadlessSetClockSeed(7);
    std::string error;
    ASSERT_TRUE(InputStartRecording(Path(), error)) << error;
    Start();
    const auto sums = RunTicks(70, true, false);
    // No End record: the recorder is still running.
    TDemo cut = Load();
    EXPECT_FALSE(cut.Ended);
    EXPECT_EQ(cut.TickCount, 70u);
    ResetInputGlobals();  // drops the recorder without finishing its file
    int status = -1;
    const auto played = Play(cut, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(played.size(), sums.size());
}

}  // namespace

// F12 takes a picture while recording and while playing, and never becomes
// part of the recorded game.
TEST_F(DemoPlayTest, F12IsNeverRecordedAndTakesAPictureInPlayback)
{
    namespace fs = std::filesystem;
    auto pictures = [](const fs::path& Dir) {
        WaitForScreenshot();
        int n = 0;
        for (const auto& e : fs::directory_iterator(Dir))
            n += e.path().extension() == ".png";
        return n;
    };
    WriteMap("Maze.txt", SmallMaze());
    Restart();
    HeadlessSetPicturesFolder((Home / "recorded").string());
    std::string error;
    ASSERT_TRUE(InputStartRecording(Path(), error)) << error;
    Start();
    RunTicks(10, false, false);
    HeadlessKeyDown(VKEY_F12);
    HeadlessKeyUp(VKEY_F12);
    RunTicks(10, false, false);
    HeadlessKeyDown(VKEY_ESCAPE);
    HeadlessRun(5);
    ASSERT_EQ(InputFinish(), 0);
    EXPECT_EQ(pictures(Home / "recorded"), 1);
    const TDemo demo = Load();
    for (const TDemoEvent& e : demo.Events)
        EXPECT_NE(e.A, VKEY_F12) << "tick " << e.Tick;

    Restart();
    HeadlessSetPicturesFolder((Home / "played").string());
    MapSource.Kind = TMapSource::Demo;
    MapSource.Name = demo.MapName;
    MapSource.Text = demo.MapText;
    InputStartPlayback(TDemo(demo), Path(), false);
    Start();
    RunTicks(5, false, false);
    HeadlessKeyDown(VKEY_F12);
    RunTicks(40, false, false);
    EXPECT_EQ(InputFinish(), 0);
    EXPECT_EQ(pictures(Home / "played"), 1);
}
