// Demos and the command line with the real program under Xvfb: a game played
// with real keys and mouse moves is recorded, then played back, played again
// and timed; every stored checksum matches and the frames at the same ticks
// are the same pixel for pixel, but for the renderer's last step in a few
// pixels. A recorder killed midway leaves a demo that
// plays in sync to its last tick. Maps and options from the command line;
// files that are never written or read as demos; a write error; no display;
// an old-format demo.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "demo/demo_file.h"
#include "e2e/demo_read.h"
#include "e2e/x_session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Caption = "Quandor";
constexpr int FrameEvery = 4;  // frames are saved at every fourth tick

// How two saved frames (binary PPM files) differ.
struct TFrameDifference {
    bool SameSize = false;
    size_t Pixels = 0;  // pixels that differ
    int Largest = 0;    // the largest difference in a channel
    size_t FirstX = 0, FirstY = 0;
    std::string Describe() const
    {
        if (!SameSize)
            return "not the same size";
        return std::to_string(Pixels) + " pixels, by up to " + std::to_string(Largest) + ", the first at " +
               std::to_string(FirstX) + ", " + std::to_string(FirstY);
    }
};

// Pixels the renderer may draw one step apart in a frame (of 921,600).
constexpr size_t RendererPixels = 64;

TFrameDifference CompareFrames(const std::string& A, const std::string& B)
{
    TFrameDifference d;
    // "P6\n<width> <height>\n255\n", then the rows.
    auto header = [](const std::string& F, int& W, int& H) -> size_t {
        size_t at = 0;
        int fields[3] = {0, 0, 0};
        if (F.compare(0, 2, "P6") != 0)
            return 0;
        at = 2;
        for (int& f : fields) {
            while (at < F.size() && std::isspace(static_cast<unsigned char>(F[at])))
                ++at;
            while (at < F.size() && std::isdigit(static_cast<unsigned char>(F[at])))
                f = f * 10 + (F[at++] - '0');
        }
        W = fields[0];
        H = fields[1];
        return at + 1;
    };
    int wa = 0, ha = 0, wb = 0, hb = 0;
    const size_t ra = header(A, wa, ha), rb = header(B, wb, hb);
    const size_t bytes = static_cast<size_t>(wa) * static_cast<size_t>(ha) * 3;
    d.SameSize = ra > 0 && rb > 0 && wa == wb && ha == hb && A.size() - ra == bytes && B.size() - rb == bytes;
    if (!d.SameSize)
        return d;
    for (size_t i = 0; i < bytes; i += 3) {
        int largest = 0;
        for (size_t c = 0; c < 3; ++c)
            largest = std::max(largest, std::abs(static_cast<unsigned char>(A[ra + i + c]) -
                                                 static_cast<unsigned char>(B[rb + i + c])));
        if (largest == 0)
            continue;
        if (d.Pixels++ == 0) {
            d.FirstX = i / 3 % static_cast<size_t>(wa);
            d.FirstY = i / 3 / static_cast<size_t>(wa);
        }
        d.Largest = std::max(d.Largest, largest);
    }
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

    // Waits until the recorder has written n more ticks (beside the target,
    // where a recording goes until it is whole).
    void WaitTicks(const fs::path& File, uint32_t n)
    {
        const fs::path partial = DemoPartialPath(File.string());
        const uint32_t from = ReadDemo(partial).TickCount;
        const int64_t until = NowMs() + 30000;
        while (ReadDemo(partial).TickCount < from + n && NowMs() < until)
            SleepMs(20);
        ASSERT_GE(ReadDemo(partial).TickCount, from + n) << "the recorder stopped writing ticks";
    }

    void Key(const std::string& Keys, const fs::path& File, uint32_t Ticks = 3)
    {
        ASSERT_EQ(X.XDoTool(Keys), 0) << Keys;
        WaitTicks(File, Ticks);
    }

    // A whole demo of one tick on Field.txt, without its start-up's values.
    TDemo OneTickDemo()
    {
        TDemo d;
        d.MapName = "Field.txt";
        d.MapText = ReadFileText(Dir.Path / "Maps" / "Field.txt");
        d.TickCount = 1;
        d.ClientSizes = {{1280, 720}};
        d.Ended = true;
        return d;
    }

    // Records a game of these keys, each followed by Ticks ticks, ended by
    // Esc; the recorder's status.
    int RecordGame(const std::vector<std::string>& Keys, uint32_t Ticks)
    {
        TProgram rec(X, Dir.Path, {}, {QUANDOR_BINARY, "--record", Demo.string()});
        EXPECT_TRUE(X.WaitWindow(Caption, 20000));
        for (const std::string& k : Keys)
            Key(k, Demo, Ticks);
        Key("key Escape", Demo, 0);
        return rec.WaitExit(10000).value_or(-1);
    }

    // Plays the demo (or times it); returns the exit status and the output.
    std::pair<int, std::string> Play(const std::string& Option, const std::vector<std::string>& Env,
                                     const fs::path& File = fs::path())
    {
        TProgram p(X, Dir.Path, Env, {QUANDOR_BINARY, Option, File.empty() ? Demo.string() : File.string()});
        auto status = p.WaitExit(180000);
        EXPECT_TRUE(status) << Option << " did not end";
        return {status.value_or(-1), ReadFileText(Dir.Path / "quandor.log")};
    }

    // The frames saved in two folders: at least Least in both, all the same.
    // GL lights the vertices it has gathered batch by batch, and where a batch
    // ends can move a lit colour by one level; where it ends depends also on
    // how many vertices the context took before (its vertex buffer fills up).
    // A playback cannot draw exactly what the recording drew since its last
    // new context (F10, new colours): the recording drew the repaint that
    // asks for among the calls of that moment, and repaints for the window's
    // own events. So a few pixels one level apart are the renderer's; more,
    // or further apart, are the game's.
    void ExpectSameFrames(const std::string& A, const std::string& B, size_t Least)
    {
        size_t same = 0;
        for (const auto& e : fs::directory_iterator(Dir.Path / A)) {
            const fs::path other = Dir.Path / B / e.path().filename();
            ASSERT_TRUE(fs::exists(other)) << B << " has no " << e.path().filename();
            const std::string a = ReadFileText(e.path()), b = ReadFileText(other);
            if (a != b) {
                const TFrameDifference d = CompareFrames(a, b);
                EXPECT_TRUE(d.SameSize && d.Pixels <= RendererPixels && d.Largest <= 1)
                    << e.path().filename() << " differs in " << B << ": " << d.Describe();
                std::printf("%s in %s: %s\n", e.path().filename().c_str(), B.c_str(), d.Describe().c_str());
            }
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
        // A picture: its report is drawn on screen for a while, and never
        // in the frames that a playback, without it, must match.
        Key("key F12", Demo, 30);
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
    EXPECT_EQ(d.MapText, ReadFileText(Dir.Path / "Maps" / "Colonnade.txt"));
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
        written = ReadDemo(DemoPartialPath(Demo.string())).TickCount;
    }
    X.XDoTool("keyup Up");
    // The killed recording is beside its target, named so; the target was never made.
    const fs::path partial = DemoPartialPath(Demo.string());
    EXPECT_FALSE(fs::exists(Demo));
    const TDemo d = ReadDemo(partial);
    EXPECT_FALSE(d.Ended);
    EXPECT_GE(written, 40u);
    // Played and timed, both say where it was cut.
    auto [status, log] = Play("--play", {}, partial);
    EXPECT_EQ(status, 0) << log;
    EXPECT_NE(log.find(std::to_string(written) + " ticks played, in sync (the recording was cut off there)"),
              std::string::npos)
        << log;
    auto [timed, timedLog] = Play("--timedemo", {}, partial);
    EXPECT_EQ(timed, 0) << timedLog;
    EXPECT_NE(timedLog.find(" fps, in sync (the recording was cut off there)"), std::string::npos) << timedLog;
}

// A whole demo with bytes added after its end (as a copy or a download gone
// wrong might): refused by --play and --timedemo alike, with status 2.
TEST_F(DemoTest, BytesAfterTheEndOfADemoAreRefused)
{
    ASSERT_EQ(RecordGame({"key c"}, 10), 0);
    const std::string whole = ReadFileText(Demo);
    ASSERT_TRUE(ReadDemo(Demo).Ended);
    const struct {
        size_t Extra;
        const char* Option;
    } cases[] = {{1, "--play"}, {3, "--timedemo"}, {7, "--play"}, {8, "--timedemo"}, {20, "--play"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Extra) + " bytes, " + c.Option);
        std::ofstream(Demo, std::ios::binary | std::ios::trunc) << whole + std::string(c.Extra, '\n');
        auto [status, log] = Play(c.Option, {});
        EXPECT_EQ(status, 2) << log;
        EXPECT_NE(log.find("demo refused"), std::string::npos) << log;
        EXPECT_EQ(log.find("in sync"), std::string::npos) << log;
    }
}

TEST_F(DemoTest, AChangedEventIsRefusedOrReportedAsADesync)
{
    RecordGame({"keydown Up", "keyup Up"}, 40);
    // The key of the Up release becomes Down: the player walks on.
    TDemo d = ReadDemo(Demo);
    const std::string good = ReadFileText(Demo);
    size_t release = d.Events.size();
    for (size_t i = 0; i < d.Events.size(); ++i)
        if (d.Events[i].Kind == TRecordKind::KeyUp && d.Events[i].A == 38)
            release = i;
    ASSERT_LT(release, d.Events.size());
    const std::string encoded = EncodeEvent(d.Events[release]);
    const size_t at = good.find(encoded);
    ASSERT_NE(at, std::string::npos);

    // Changed in the file: its check values no longer match.
    std::string bytes = good;
    bytes[at + 9 + 2] = 40;  // kind, tick, length, player, flags, then the key
    std::ofstream(Demo, std::ios::binary) << bytes;
    {
        auto [status, log] = Play("--play", {});
        EXPECT_EQ(status, 2);
        EXPECT_NE(log.find("demo refused: damaged: the check value of the block at byte"), std::string::npos) << log;
    }

    // Changed and written again with check values that match: the game
    // differs at the first checksum after the release.
    const uint32_t releaseTick = d.Events[release].Tick;
    d.Events[release].A = 40;
    std::ofstream(Demo, std::ios::binary | std::ios::trunc) << EncodeDemo(d);
    auto [status, log] = Play("--play", {});
    EXPECT_EQ(status, 1);
    uint32_t tick = 0;
    for (const TDemoChecksum& c : d.Checksums)
        if (tick == 0 && c.Tick >= releaseTick)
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
        return std::make_pair(status.value_or(-1), ReadFileText(Dir.Path / "quandor.log"));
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
        EXPECT_EQ(d.MapText, ReadFileText(field));
    }
    // A map named on the command line that is missing or cannot be read:
    // the error box, naming it, then the black window until Esc, and status 1.
    for (const char* map : {"Maps/Nowhere.txt", "folder.txt"}) {
        SCOPED_TRACE(map);
        TProgram p(X, Dir.Path, {}, {QUANDOR_BINARY, map});
        const std::optional<int> status = BoxThenEsc(X, p);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 1);
        const std::string log = ReadFileText(Dir.Path / "quandor.log");
        const std::string says = std::string(map) + " in " + fs::canonical(Dir.Path).string() + ": " +
                                 (map[0] == 'M' ? "No such file or directory" : "Is a directory");
        EXPECT_NE(log.find(says), std::string::npos) << log;
    }
}

// What --record, --play and --timedemo do with files that are not theirs to
// write or read: each refused with status 2 before any game, and the file
// as it was; a file that no game was recorded into is not touched.
TEST_F(DemoTest, FilesNeverWrittenOrReadAsDemos)
{
    const std::string otherDemo = EncodeDemo([] {
        TDemo d;
        d.MapName = "x.txt";
        d.MapText = "#@#\n";
        d.TickCount = 1;
        d.ClientSizes = {{1, 1}};
        d.Ended = true;
        return d;
    }());
    fs::create_directories(Dir.Path / "folder");
    ASSERT_EQ(mkfifo((Dir.Path / "fifo").c_str(), 0600), 0);
    const std::string mapList = ReadFileText(Dir.Path / "Maps" / "MapFile.txt");
    const std::string field = ReadFileText(Dir.Path / "Maps" / "Field.txt");
    const std::string colonnade = ReadFileText(Dir.Path / "Maps" / "Colonnade.txt");
    const struct {
        std::vector<std::string> Args;
        int Exit;
        const char* Says;
        const char* File;    // a file that must stay as it was
        std::string Before;  // ... holding this
    } cases[] = {
        {{"--record", "Maps/Field.txt", "Maps/Field.txt"}, 2, "the game reads this file", "Maps/Field.txt",
         field},
        {{"--record", "Maps/MapFile.txt"}, 2, "the game reads this file", "Maps/MapFile.txt", mapList},
        {{"--record", "Maps/Colonnade.txt"}, 2, "the game reads this file", "Maps/Colonnade.txt", colonnade},
        // With a map named too, the list and its map are still the game's,
        // however they are named, and so is every file in its maps folder.
        {{"--record", "Maps/../Maps/MapFile.txt", "Maps/Field.txt"}, 2, "the game reads this file",
         "Maps/MapFile.txt", mapList},
        {{"--record", "Maps/Colonnade.txt", "Maps/Field.txt"}, 2, "the game reads this file", "Maps/Colonnade.txt",
         colonnade},
        {{"--record", "./Maps/new.qdm", "Maps/Field.txt"}, 2, "this is the game's maps folder", nullptr, ""},
        {{"--record", "Maps/new.qdm"}, 2, "this is the game's maps folder", nullptr, ""},
        {{"--record", "fifo"}, 2, "fifo: Not a regular file", nullptr, ""},
        {{"--play", "fifo"}, 2, "fifo: Not a regular file", nullptr, ""},
        {{"--timedemo", "fifo"}, 2, "fifo: Not a regular file", nullptr, ""},
        {{"--record", "/dev/null"}, 2, "/dev/null: Not a regular file", nullptr, ""},
        {{"--record", "/dev/full"}, 2, "/dev/full: Not a regular file", nullptr, ""},
        {{"--play", "/dev/null"}, 2, "/dev/null: Not a regular file", nullptr, ""},
        {{"--timedemo", "/dev/zero"}, 2, "/dev/zero: Not a regular file", nullptr, ""},
        {{"--record", "folder"}, 2, "folder: Is a directory", nullptr, ""},
        {{"--play", "folder"}, 2, "folder: Is a directory", nullptr, ""},
    };
    // A game that does not start (the map list names a missing map): the
    // box, status 1, and a file that held something else, a demo among
    // them, holds it still.
    const fs::path noMap = Dir.Path / "no-map";
    fs::create_directories(noMap / "Maps");
    std::ofstream(noMap / "Maps" / "MapFile.txt") << "Gone.txt\n";
    for (const std::string& before : {std::string("x\n"), otherDemo}) {
        std::ofstream(noMap / "f", std::ios::binary | std::ios::trunc) << before;
        TProgram p(X, noMap, {}, {QUANDOR_BINARY, "--record", "f"});
        const auto status = BoxThenEsc(X, p);
        ASSERT_TRUE(status) << "did not end";
        EXPECT_EQ(*status, 1);
        const std::string log = ReadFileText(noMap / "quandor.log");
        EXPECT_NE(log.find("names a map that is not there: Gone.txt in "), std::string::npos) << log;
        EXPECT_NE(log.find("f: nothing recorded, the game did not start"), std::string::npos) << log;
        EXPECT_EQ(DemoCrc32(0, ReadFileText(noMap / "f").data(), ReadFileText(noMap / "f").size()),
                  DemoCrc32(0, before.data(), before.size()))
            << "f changed";
        EXPECT_FALSE(fs::exists(noMap / "f.partial"));
    }
    // A missing map named on the command line: the error box, Esc, and the
    // file as it was.
    {
        std::ofstream(Dir.Path / "f") << "x\n";
        TProgram p(X, Dir.Path, {}, {QUANDOR_BINARY, "--record", "f", "Maps/Nowhere.txt"});
        ASSERT_TRUE(BoxThenEsc(X, p));
        EXPECT_EQ(ReadFileText(Dir.Path / "f"), "x\n");
        EXPECT_NE(ReadFileText(Dir.Path / "quandor.log").find("nothing recorded"), std::string::npos);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
        std::vector<std::string> cmd{QUANDOR_BINARY};
        cmd.insert(cmd.end(), c.Args.begin(), c.Args.end());
        TProgram p(X, Dir.Path, {}, cmd);
        const auto status = p.WaitExit(20000);
        ASSERT_TRUE(status) << "did not end";
        EXPECT_EQ(*status, c.Exit);
        const std::string log = ReadFileText(Dir.Path / "quandor.log");
        EXPECT_NE(log.find(c.Says), std::string::npos) << log;
        if (c.File) {
            const std::string now = ReadFileText(Dir.Path / c.File);
            EXPECT_EQ(DemoCrc32(0, now.data(), now.size()), DemoCrc32(0, c.Before.data(), c.Before.size()))
                << c.File << " changed";
        }
        EXPECT_FALSE(fs::exists(Dir.Path / "Maps" / "new.qdm"));
        struct stat st {};
        ASSERT_EQ(lstat((Dir.Path / "fifo").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_TRUE(fs::is_directory(Dir.Path / "folder"));
    }
    struct stat st {};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A timedemo that ends before its first frame (its start-up's values are
// missing) times nothing: 0.00 seconds, not the time since boot.
TEST_F(DemoTest, ATimedemoWithoutFramesTakesNoSeconds)
{
    std::ofstream(Demo, std::ios::binary) << EncodeDemo(OneTickDemo());
    auto [status, log] = Play("--timedemo", {});
    EXPECT_EQ(status, 1) << log;
    EXPECT_NE(log.find(" 0 frames, 0.00 seconds, 0.0 fps, out of sync at tick 0"), std::string::npos) << log;
}

// A write that fails while recording, on a full disk (a small tmpfs of a
// user namespace of its own, which needs no root) and at the file size
// limit, is told as it happens, on standard error, in the caption and in the
// picture; the game goes on, the status says it, the demo that was there
// before is whole (its checksum as before), and the new one, beside it,
// plays in sync up to its last complete tick.
TEST_F(DemoTest, AWriteErrorIsToldWhenItHappensAndKeepsTheOldDemo)
{
    const std::string old = EncodeDemo(OneTickDemo());
    const uint32_t oldSum = DemoCrc32(0, old.data(), old.size());
    const struct {
        const char* Name;
        const char* Script;  // runs the recorder ("$0") on disk/game.qdm, then keeps what it left
        const char* Says;
    } cases[] = {
        // Two pages: the old demo takes one, the new one the other, 4096 bytes.
        {"a full disk",
         "mount -t tmpfs -o size=8k tmpfs disk && cp old.qdm disk/game.qdm && \"$0\" --record disk/game.qdm; s=$?; "
         "cp disk/game.qdm disk/game.qdm.partial kept/; exit $s",
         "No space left on device"},
        // 8 blocks of 512 bytes: the header and some seventy ticks.
        {"the file size limit",
         "cp old.qdm kept/game.qdm && ulimit -f 8 && trap '' XFSZ && exec \"$0\" --record kept/game.qdm",
         "File too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const char* folder : {"disk", "kept"}) {
            fs::remove_all(Dir.Path / folder);
            fs::create_directories(Dir.Path / folder);
        }
        std::ofstream(Dir.Path / "old.qdm", std::ios::binary | std::ios::trunc) << old;
        const bool disk = std::string(c.Name) == "a full disk";
        if (disk && std::system("unshare --user --map-root-user --mount true >/dev/null 2>&1") != 0) {
            // A kernel without user namespaces: the file size limit stands in alone.
            std::printf("no user namespaces here: the full disk is not tried\n");
            continue;
        }
        std::vector<std::string> cmd{"sh", "-c", c.Script, QUANDOR_BINARY};
        if (disk)
            cmd.insert(cmd.begin(), {"unshare", "--user", "--map-root-user", "--mount"});
        TProgram rec(X, Dir.Path, {}, cmd);
        const auto w = X.WaitWindow(Caption, 20000);
        ASSERT_TRUE(w) << ReadFileText(Dir.Path / "quandor.log");
        ASSERT_TRUE(WaitFor([&] { return WindowName(X.X(), *w).find("demo not written") != std::string::npos; }))
            << WindowName(X.X(), *w);
        // Said in the picture too, where a full-screen player looks.
        EXPECT_TRUE(WaitFor([&] { return MessagePixels(X.Screenshot(), X.Width(), X.Height()) > 200; }))
            << "the write error is not drawn in the picture";
        const std::string told = ReadFileText(Dir.Path / "quandor.log");
        EXPECT_NE(told.find("the demo cannot be written at tick"), std::string::npos) << told;
        EXPECT_NE(told.find(c.Says), std::string::npos) << told;
        // The game goes on.
        SleepMs(500);
        EXPECT_TRUE(rec.Running());
        ASSERT_EQ(X.XDoTool("key Escape"), 0);
        const auto status = rec.WaitExit(10000);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 1);
        const std::string atEnd = ReadFileText(Dir.Path / "quandor.log");
        EXPECT_NE(atEnd.find("could not be written in full"), std::string::npos) << atEnd;
        EXPECT_NE(atEnd.find("are in " + std::string(disk ? "disk" : "kept") +
                             "/game.qdm.partial, and the file that was there is as it was"),
                  std::string::npos)
            << atEnd;
        const std::string now = ReadFileText(Dir.Path / "kept" / "game.qdm");
        EXPECT_EQ(DemoCrc32(0, now.data(), now.size()), oldSum);
        const fs::path partial = Dir.Path / "kept" / "game.qdm.partial";
        EXPECT_LE(fs::file_size(partial), 4096u);
        const TDemo d = ReadDemo(partial);
        EXPECT_GT(d.TickCount, 10u);
        auto [played, log] = Play("--play", {}, partial);
        EXPECT_EQ(played, 0) << log;
        EXPECT_NE(log.find(std::to_string(d.TickCount) + " ticks played, in sync (the recording was cut off there)"),
                  std::string::npos)
            << log;
    }
}

// No display to show a window on: one line that says what was tried and
// what to do, a failed exit within a couple of seconds, and no demo file.
TEST_F(DemoTest, NoDisplayNoGame)
{
    const struct {
        const char* Name;
        std::vector<std::string> Env;
        const char* Says;
    } cases[] = {
        {"none named", {"DISPLAY=", "WAYLAND_DISPLAY="}, "neither DISPLAY (X) nor WAYLAND_DISPLAY is set"},
        {"an X display that is not there", {"DISPLAY=:259", "WAYLAND_DISPLAY="}, "the X display \":259\" cannot be opened"},
        {"SDL's offscreen driver", {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=offscreen"}, "\"offscreen\" video driver"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const int64_t start = NowMs();
        TProgram p(X, Dir.Path, c.Env, {QUANDOR_BINARY, "--record", Demo.string()});
        const auto status = p.WaitExit(5000);
        ASSERT_TRUE(status) << "still running";
        EXPECT_LT(NowMs() - start, 2500);
        EXPECT_NE(*status, 0);
        const std::string log = ReadFileText(Dir.Path / "quandor.log");
        EXPECT_EQ(log.rfind("quandor: no display: ", 0), 0u) << log;
        EXPECT_NE(log.find(c.Says), std::string::npos) << log;
        EXPECT_NE(log.find("set DISPLAY or WAYLAND_DISPLAY"), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_FALSE(fs::exists(Demo));
        EXPECT_FALSE(fs::exists(DemoPartialPath(Demo.string())));
    }
}

// The shipped demo as format 1 recorded it, without check values, still
// plays in sync, and says that it has none.
TEST(OldDemo, AFormat1DemoStillPlaysInSyncAndSaysItHasNoCheckValues)
{
    TXServer x(640, 360);
    TTempFolder dir;
    const fs::path old = fs::path(QUANDOR_SOURCE_DIR) / "tests" / "demo" / "data" / "Colonnade-format1.qdm";
    TDemo d;
    std::string error;
    ASSERT_TRUE(LoadDemo(old.string(), d, error)) << error;
    EXPECT_EQ(d.FormatVersion, 1u);
    TProgram p(x, dir.Path, {}, {QUANDOR_BINARY, "--timedemo", old.string()});
    const auto status = p.WaitExit(300000);
    ASSERT_TRUE(status);
    const std::string log = ReadFileText(dir.Path / "quandor.log");
    EXPECT_EQ(*status, 0) << log;
    EXPECT_NE(log.find(" fps, in sync, old format without check values"), std::string::npos) << log;
}

}  // namespace
