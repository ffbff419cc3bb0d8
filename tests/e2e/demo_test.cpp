// Demos and the command line with the real program under Xvfb: a game played
// with real keys and mouse moves is recorded, then played back, played again
// and timed; every stored checksum matches and the frames at the same ticks
// are the same pixel for pixel. A recorder killed midway leaves a demo that
// plays in sync to its last tick. Maps and options from the command line.

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>

#include "demo/demo_file.h"
#include "e2e/x_session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Caption = "Quandor";
constexpr int FrameEvery = 4;  // frames are saved at every fourth tick

std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The demo as far as it is written; TickCount 0 while it holds no tick.
TDemo ReadDemo(const fs::path& p)
{
    TDemo d;
    std::string error;
    const std::string bytes = ReadText(p);
    if (!ParseDemo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), d, error))
        d = TDemo{};
    return d;
}

std::string FrameTicks()
{
    std::string s;
    for (int t = FrameEvery; t <= 4000; t += FrameEvery)
        s += (s.empty() ? "" : ",") + std::to_string(t);
    return s;
}

class DemoTest : public ::testing::Test {
protected:
    TXServer X;
    TTempFolder Dir;
    fs::path Demo;

    void SetUp() override
    {
        CopyShippedMaps(Dir.Path);
        Demo = Dir.Path / "game.qdm";
    }

    std::vector<std::string> Frames(const std::string& Name)
    {
        fs::create_directories(Dir.Path / Name);
        return {"QUANDOR_TEST_FRAMES=" + (Dir.Path / Name).string() + ":" + FrameTicks()};
    }

    // Waits until the recorder has written n more ticks.
    void WaitTicks(const fs::path& File, uint32_t n)
    {
        const uint32_t from = ReadDemo(File).TickCount;
        const int64_t until = NowMs() + 30000;
        while (ReadDemo(File).TickCount < from + n && NowMs() < until)
            SleepMs(20);
        ASSERT_GE(ReadDemo(File).TickCount, from + n) << "the recorder stopped writing ticks";
    }

    void Key(const std::string& Keys, const fs::path& File, uint32_t Ticks = 3)
    {
        ASSERT_EQ(X.XDoTool(Keys), 0) << Keys;
        WaitTicks(File, Ticks);
    }

    // Plays the demo (or times it); returns the exit status and the output.
    std::pair<int, std::string> Play(const std::string& Option, const std::vector<std::string>& Env)
    {
        TProgram p(X, Dir.Path, Env, {QUANDOR_BINARY, Option, Demo.string()});
        auto status = p.WaitExit(180000);
        EXPECT_TRUE(status) << Option << " did not end";
        return {status.value_or(-1), ReadText(Dir.Path / "quandor.log")};
    }

    // The frames saved in two folders: at least Least in both, all the same.
    void ExpectSameFrames(const std::string& A, const std::string& B, size_t Least)
    {
        size_t same = 0;
        for (const auto& e : fs::directory_iterator(Dir.Path / A)) {
            const fs::path other = Dir.Path / B / e.path().filename();
            ASSERT_TRUE(fs::exists(other)) << B << " has no " << e.path().filename();
            EXPECT_TRUE(ReadText(e.path()) == ReadText(other)) << e.path().filename() << " differs in " << B;
            ++same;
        }
        EXPECT_GE(same, Least);
    }
};

TEST_F(DemoTest, ARecordedGamePlaysBackInSyncFrameForFrame)
{
    {
        TProgram rec(X, Dir.Path, Frames("recorded"), {QUANDOR_BINARY, "--record", Demo.string()});
        ASSERT_TRUE(X.WaitWindow(Caption, 20000));
        WaitTicks(Demo, 5);
        // Walking, running and mouse look, with a move to the screen's edge
        // that makes the program warp the pointer back.
        Key("keydown Up", Demo, 10);
        Key("mousemove 760 380", Demo);
        Key("mousemove 1270 330", Demo);
        Key("keydown shift", Demo, 8);
        Key("keyup shift", Demo);
        Key("keydown ctrl", Demo, 6);
        Key("keyup ctrl", Demo);
        Key("keyup Up", Demo);
        // Every view, fog, the floor, the map, the walls, a palette and a bot mode.
        for (const char* k : {"v", "KP_Subtract", "v", "KP_Add", "v", "v", "f", "w", "m", "c", "c", "b", "space", "f",
                              "w", "m", "b"})
            Key(std::string("key ") + k, Demo);
        // F10 to the window and back, turning with the arrows in between.
        Key("key F10", Demo, 6);
        Key("keydown Left", Demo, 6);
        Key("keyup Left", Demo);
        Key("key F10", Demo, 6);
        Key("mousemove 600 300", Demo);
        Key("key Escape", Demo, 0);
        auto status = rec.WaitExit(10000);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0);
    }
    const TDemo d = ReadDemo(Demo);
    ASSERT_TRUE(d.Ended);
    EXPECT_GT(d.TickCount, 100u);
    EXPECT_EQ(d.MapName, "Colonnade.txt");
    EXPECT_EQ(d.MapText, ReadText(Dir.Path / "Maps" / "Colonnade.txt"));
    EXPECT_EQ(d.Checksums.size(), d.TickCount / 32 + (d.TickCount % 32 ? 1 : 0));
    size_t moves = 0, keys = 0;
    for (const TDemoEvent& e : d.Events)
        (e.Kind == TRecordKind::MouseMove ? moves : keys) += 1;
    EXPECT_GE(moves, 3u);
    EXPECT_GE(keys, 30u);

    const size_t least = d.TickCount / FrameEvery / 2;
    for (const char* run : {"played", "again"}) {
        SCOPED_TRACE(run);
        auto [status, log] = Play("--play", Frames(run));
        EXPECT_EQ(status, 0) << log;
        EXPECT_NE(log.find("ticks played, in sync"), std::string::npos) << log;
        ExpectSameFrames("recorded", run, least);
    }
    auto [status, log] = Play("--timedemo", Frames("timed"));
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find(" frames, "), std::string::npos) << log;
    EXPECT_NE(log.find(" fps, in sync"), std::string::npos) << log;
    ExpectSameFrames("recorded", "timed", least);
}

TEST_F(DemoTest, ARecorderKilledMidwayLeavesADemoInSyncToItsLastTick)
{
    uint32_t written = 0;
    {
        TProgram rec(X, Dir.Path, {}, {QUANDOR_BINARY, "--record", Demo.string()});
        ASSERT_TRUE(X.WaitWindow(Caption, 20000));
        Key("keydown Up", Demo, 20);
        Key("key c", Demo, 10);
        Key("mousemove 900 500", Demo, 10);
        kill(rec.Pid(), SIGKILL);
        rec.WaitExit(10000);
        written = ReadDemo(Demo).TickCount;
    }
    X.XDoTool("keyup Up");
    const TDemo d = ReadDemo(Demo);
    EXPECT_FALSE(d.Ended);
    EXPECT_GE(written, 40u);
    auto [status, log] = Play("--play", {});
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find(std::to_string(written) + " ticks played, in sync (the recording was cut off there)"),
              std::string::npos)
        << log;
}

TEST_F(DemoTest, AChangedByteOfAnEventIsReportedAsADesync)
{
    {
        TProgram rec(X, Dir.Path, {}, {QUANDOR_BINARY, "--record", Demo.string()});
        ASSERT_TRUE(X.WaitWindow(Caption, 20000));
        Key("keydown Up", Demo, 40);
        Key("keyup Up", Demo, 40);
        Key("key Escape", Demo, 0);
        rec.WaitExit(10000);
    }
    // The key of the Up release becomes Down: the player walks on.
    TDemo d = ReadDemo(Demo);
    std::string bytes = ReadText(Demo);
    TDemoEvent release{};
    for (const TDemoEvent& e : d.Events)
        if (e.Kind == TRecordKind::KeyUp && e.A == 38)
            release = e;
    ASSERT_EQ(release.A, 38);
    const std::string encoded = EncodeEvent(release);
    const size_t at = bytes.find(encoded);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 9 + 2] = 40;  // kind, tick, length, player, flags, then the key
    std::ofstream(Demo, std::ios::binary) << bytes;

    auto [status, log] = Play("--play", {});
    EXPECT_NE(status, 0);
    // Reported at the first checksum after the release.
    uint32_t tick = 0;
    for (const TDemoChecksum& c : d.Checksums)
        if (tick == 0 && c.Tick >= release.Tick)
            tick = c.Tick + 1;
    EXPECT_NE(log.find("demo out of sync at tick " + std::to_string(tick) + ":"), std::string::npos) << log;
    EXPECT_NE(log.find("the player (walker 0)"), std::string::npos) << log;
}

// What happens to each kind of argument, without and with a map list.
TEST_F(DemoTest, CommandLine)
{
    const fs::path field = Dir.Path / "Maps" / "Field.txt";
    fs::create_directories(Dir.Path / "folder.txt");
    auto run = [&](const std::vector<std::string>& Args) {
        std::vector<std::string> cmd{QUANDOR_BINARY};
        cmd.insert(cmd.end(), Args.begin(), Args.end());
        TProgram p(X, Dir.Path, {}, cmd);
        auto status = p.WaitExit(20000);
        EXPECT_TRUE(status);
        return std::make_pair(status.value_or(-1), ReadText(Dir.Path / "quandor.log"));
    };
    // Options that end at once.
    const struct {
        std::vector<std::string> Args;
        int Exit;
        const char* Says;
    } quick[] = {
        {{"--help"}, 0, "usage: quandor [MAP]"},
        {{"--version"}, 0, "quandor 0."},
        {{"--frobnicate"}, 2, "unknown option '--frobnicate'\nusage: quandor [MAP]"},
        {{"--record"}, 2, "needs a file\nusage:"},
        {{"--play"}, 2, "needs a file\nusage:"},
        {{"--timedemo"}, 2, "needs a file\nusage:"},
        {{"--play", "nothing.qdm"}, 2, "nothing.qdm: No such file or directory"},
        {{"--timedemo", "Maps/Field.txt"}, 2, "Maps/Field.txt: demo refused: not a quandor demo"},
        {{"--record", "no/such/folder/x.qdm"}, 2, "cannot record"},
    };
    for (const auto& c : quick) {
        SCOPED_TRACE(c.Args[0]);
        auto [status, log] = run(c.Args);
        EXPECT_EQ(status, c.Exit);
        EXPECT_NE(log.find(c.Says), std::string::npos) << log;
    }

    // A map named relatively or absolutely is the map played: the demo of
    // the game holds its text.
    for (const std::string& map : {std::string("Maps/Field.txt"), field.string()}) {
        SCOPED_TRACE(map);
        TProgram p(X, Dir.Path, {}, {QUANDOR_BINARY, "--record", Demo.string(), map});
        ASSERT_TRUE(X.WaitWindow(Caption, 20000));
        WaitTicks(Demo, 5);
        X.XDoTool("key Escape");
        auto status = p.WaitExit(10000);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0);
        const TDemo d = ReadDemo(Demo);
        EXPECT_EQ(d.MapName, map);
        EXPECT_EQ(d.MapText, ReadText(field));
    }
    // A map named on the command line that is missing or cannot be read:
    // the error box, naming it, then the black window until Esc, and status 1.
    for (const char* map : {"Maps/Nowhere.txt", "folder.txt"}) {
        SCOPED_TRACE(map);
        TProgram p(X, Dir.Path, {}, {QUANDOR_BINARY, map});
        auto box = X.WaitWindow(Caption, 20000);
        ASSERT_TRUE(box) << "no error box";
        SleepMs(300);
        X.Focus(*box);
        X.XDoTool("key Return");
        std::optional<int> status;
        for (int i = 0; i < 100 && !status; ++i) {
            X.XDoTool("key Escape");
            status = p.WaitExit(200);
        }
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 1);
        const std::string log = ReadText(Dir.Path / "quandor.log");
        const std::string says = std::string(map) + " in " + fs::canonical(Dir.Path).string() + ": " +
                                 (map[0] == 'M' ? "No such file or directory" : "Is a directory");
        EXPECT_NE(log.find(says), std::string::npos) << log;
    }
}

}  // namespace
