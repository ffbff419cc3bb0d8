// A game recorded through the input layer and played back on the headless
// backend: the same state tick for tick (a checksum is recorded after every
// tick and compared), live input ignored, and a changed map, seed or event
// reported as the tick where the state differs.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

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
#include "support/capture.h"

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

    std::vector<std::vector<uint32_t>> RecordGame(int Ticks = GameTicks, uint32_t Interval = 1)
    {
        WriteMap("Maze.txt", SmallMaze());
        Restart();
        DemoChecksumInterval = Interval;
        HeadlessSetClockSeed(424242);
        std::string error;
        EXPECT_TRUE(InputStartRecording(Path(), error)) << error;
        Start();
        auto sums = RunTicks(Ticks, true, false);
        HeadlessKeyDown(VKEY_ESCAPE);
        HeadlessRun(5);
        EXPECT_TRUE(HeadlessWindow().Closed);
        EXPECT_EQ(InputFinish(), 0);
        return sums;
    }

    std::string Bytes() const
    {
        std::ifstream in(Path(), std::ios::binary);
        std::stringstream b;
        b << in.rdbuf();
        return b.str();
    }

    // Starts the playback of a demo, up to the end of start-up.
    void StartPlayback(TDemo demo, bool Timedemo = false)
    {
        Restart();
        HeadlessSetClockSeed(99);  // the recorded seeds must be the ones used
        MapSource.Kind = TMapSource::Demo;
        MapSource.Name = demo.MapName;
        MapSource.Text = demo.MapText;
        InputStartPlayback(std::move(demo), Path(), Timedemo);
        Start();
    }

    // Plays a demo; returns the checksums after each tick and the status.
    std::vector<std::vector<uint32_t>> Play(TDemo demo, int& Status, bool Timedemo = false)
    {
        StartPlayback(std::move(demo), Timedemo);
        auto sums = RunTicks(GameTicks + 10, false, true);
        Status = InputFinish();
        return sums;
    }

    TDemo Load(const std::string& File = std::string())
    {
        TDemo d;
        std::string error;
        EXPECT_TRUE(LoadDemo(File.empty() ? Path() : File, d, error)) << error;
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
        quandor_test::CaptureStderr();
        int status = 0;
        const auto played = Play(d, status);
        const std::string err = quandor_test::GetCapturedStderr();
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
    // No End record: the recorder is still running, and writes beside the
    // target until the game is whole.
    EXPECT_FALSE(std::filesystem::exists(Path()));
    TDemo cut = Load(DemoPartialPath(Path()));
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

// Every byte of a short recorded game changed in turn: the file is refused
// as damaged, or its playback reported; never played as if nothing changed.
TEST_F(DemoPlayTest, EveryChangedByteOfARecordedGameIsReported)
{
    RecordGame(24, 8);
    const std::string good = Bytes();
    ASSERT_GT(good.size(), 100u);
    int refused = 0, played = 0;
    for (size_t at = 0; at < good.size(); ++at) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ (at % 2 ? 0x01 : 0x80));
        std::ofstream(Path(), std::ios::binary | std::ios::trunc) << bad;
        TDemo d;
        std::string error;
        if (!LoadDemo(Path(), d, error)) {
            ++refused;
            continue;
        }
        ++played;
        quandor_test::CaptureStderr();
        int status = 0;
        Play(d, status);
        quandor_test::GetCapturedStderr();
        EXPECT_NE(status, 0) << "byte " << at << " changed, played in sync";
    }
    EXPECT_EQ(refused + played, static_cast<int>(good.size()));
}

// A playback that ends before the file does: an Esc in the file (as a changed
// key would make), or a live Esc, is told and is no success.
TEST_F(DemoPlayTest, APlaybackEndingBeforeTheRecordingsEndSaysSo)
{
    RecordGame(60, 8);
    const TDemo good = Load();
    {
        TDemo d = good;
        size_t at = 0;
        while (at < d.Events.size() && d.Events[at].Tick < 20)
            ++at;
        d.Events.insert(d.Events.begin() + static_cast<long>(at),
                        TDemoEvent{20, TRecordKind::KeyDown, 0, 0, VKEY_ESCAPE, 0, 0, {}});
        // Written and read again: the check values are the writer's, so the
        // file itself is sound.
        std::ofstream(Path(), std::ios::binary | std::ios::trunc) << EncodeDemo(d);
        TDemo again = Load();
        quandor_test::CaptureStderr();
        int status = 0;
        const auto sums = Play(again, status);
        const std::string err = quandor_test::GetCapturedStderr();
        EXPECT_EQ(status, 1);
        EXPECT_EQ(sums.size(), 20u);
        EXPECT_NE(err.find("the game ended at tick 20 where the recording goes on to tick 60"), std::string::npos)
            << err;
    }
    {
        StartPlayback(good);
        quandor_test::CaptureStderr();
        RunTicks(10, false, false);
        HeadlessKeyDown(VKEY_ESCAPE);
        HeadlessRun(5);
        EXPECT_EQ(InputFinish(), 1);
        const std::string err = quandor_test::GetCapturedStderr();
        EXPECT_NE(err.find("demo stopped by Esc at tick 10 of 60"), std::string::npos) << err;
    }
}

// A demo of the older format, without check values, still plays in sync
// and says that it has none; its checksums are compared without the maze.
TEST_F(DemoPlayTest, AnOldFormatDemoPlaysAndSaysItHasNoCheckValues)
{
    RecordGame(40, 8);
    TDemo d = Load();
    ASSERT_TRUE(d.Covered());
    d.FormatVersion = 2;
    for (TDemoChecksum& c : d.Checksums)
        c.Parts.pop_back();  // the maze's part, which format 2 has not
    std::ofstream(Path(), std::ios::binary | std::ios::trunc) << EncodeDemo(d);
    TDemo old = Load();
    EXPECT_FALSE(old.Covered());
    quandor_test::CaptureStderr();
    int status = -1;
    const auto sums = Play(old, status);
    const std::string err = quandor_test::GetCapturedStderr();
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(sums.size(), 40u);
    EXPECT_NE(err.find("40 ticks played, in sync; an old-format demo (format 2) without check values"),
              std::string::npos)
        << err;
}

// A map changed in a covered demo whose check values were made again is
// found out by the maze's checksum at the first check.
TEST_F(DemoPlayTest, AChangedMapIsFoundOutByTheMazesChecksum)
{
    RecordGame(20, 8);
    TDemo d = Load();
    // A line of blocks more under the map: no walker's state can tell.
    d.MapText += (d.MapText.back() == '\n' ? "" : "\n") + std::string("#####\n");
    std::ofstream(Path(), std::ios::binary | std::ios::trunc) << EncodeDemo(d);
    quandor_test::CaptureStderr();
    int status = 0;
    Play(Load(), status);
    const std::string err = quandor_test::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(err.find("out of sync at tick 8: the maze differs"), std::string::npos) << err;
}

// A timedemo that ends before its first frame times nothing.
TEST_F(DemoPlayTest, ATimedemoWithoutFramesTakesNoSeconds)
{
    RecordGame(20, 8);
    TDemo d = Load();
    d.StartReads.clear();  // start-up's reads are missing: out of sync before any frame
    StartPlayback(std::move(d), true);
    HeadlessRun(5);
    quandor_test::CaptureStdout();
    quandor_test::CaptureStderr();
    EXPECT_EQ(InputFinish(), 1);
    quandor_test::GetCapturedStderr();
    const std::string out = quandor_test::GetCapturedStdout();
    EXPECT_NE(out.find(": 0 frames, 0.00 seconds, 0.0 fps, out of sync"), std::string::npos) << out;
}

// A write that fails while recording (a file size limit here, as a full disk
// would) is told at once, on standard error and in the caption; the game
// goes on, and the file plays in sync up to its last complete tick.
TEST_F(DemoPlayTest, AWriteErrorIsToldWhenItHappensAndTheDemoKeepsWhatWasWritten)
{
    WriteMap("Maze.txt", SmallMaze());
    Restart();
    DemoChecksumInterval = 4;
    HeadlessSetClockSeed(5);
    std::string error;
    ASSERT_TRUE(InputStartRecording(Path(), error)) << error;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 3000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    quandor_test::CaptureStderr();
    Start();
    int ticks = 0;
    std::string caption;
    for (; ticks < 200 && caption.empty(); ++ticks) {
        HeadlessRun(1);
        if (HeadlessWindow().Caption.find("demo not written") != std::string::npos)
            caption = HeadlessWindow().Caption;
    }
    const std::string told = quandor_test::GetCapturedStderr();
    RunTicks(20, false, false);  // the game goes on
    const uint32_t played = DemoTick;
    HeadlessKeyDown(VKEY_ESCAPE);
    HeadlessRun(5);
    quandor_test::CaptureStderr();
    const int status = InputFinish();
    const std::string atEnd = quandor_test::GetCapturedStderr();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(caption.empty()) << "no write error told in 200 ticks";
    EXPECT_NE(told.find("the demo cannot be written at tick"), std::string::npos) << told;
    EXPECT_NE(told.find("File too large"), std::string::npos) << told;
    EXPECT_GE(played, static_cast<uint32_t>(ticks + 20));
    EXPECT_EQ(status, 1);
    EXPECT_NE(atEnd.find("could not be written in full"), std::string::npos) << atEnd;
    // The failed recording stays beside its target, which it never took.
    EXPECT_NE(atEnd.find(DemoPartialPath(Path())), std::string::npos) << atEnd;
    EXPECT_FALSE(std::filesystem::exists(Path()));
    EXPECT_LE(std::filesystem::file_size(DemoPartialPath(Path())), 3000u);
    const TDemo cut = Load(DemoPartialPath(Path()));
    EXPECT_FALSE(cut.Ended);
    EXPECT_GT(cut.TickCount, 5u);
    EXPECT_LT(cut.TickCount, static_cast<uint32_t>(ticks));
    quandor_test::CaptureStderr();
    int playStatus = -1;
    const auto sums = Play(cut, playStatus);
    const std::string err = quandor_test::GetCapturedStderr();
    EXPECT_EQ(playStatus, 0) << err;
    EXPECT_EQ(sums.size(), cut.TickCount);
    EXPECT_NE(err.find("in sync (the recording was cut off there)"), std::string::npos) << err;
}
