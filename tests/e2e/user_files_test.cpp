// Maps, lists and demos as users make and keep them, with the real program
// under Xvfb: text as editors save it starts the very game of the plain
// files; a start that cannot play says why and fails; maps beside the
// program are found from any folder; signals and a window destroyed from
// outside end the game, and a recording keeps what it has.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <optional>

#include "demo/demo_file.h"
#include "e2e/demo_read.h"
#include "e2e/x_session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Caption = "Quandor";

std::string Utf16(const std::string& Ascii, bool LittleEndian)
{
    std::string out = LittleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : Ascii)
        out += LittleEndian ? std::string{c, '\0'} : std::string{'\0', c};
    return out;
}

void Write(const fs::path& File, const std::string& Bytes)
{
    fs::create_directories(File.parent_path());
    std::ofstream(File, std::ios::binary | std::ios::trunc) << Bytes;
}

uint32_t Sum(const fs::path& File)
{
    const std::string bytes = ReadFileText(File);
    return DemoCrc32(0, bytes.data(), bytes.size());
}

// Waits until a recording has written Ticks ticks beside its target.
bool WaitRecorded(const fs::path& Demo, uint32_t Ticks)
{
    return WaitFor([&] { return ReadDemo(DemoPartialPath(Demo.string())).TickCount >= Ticks; });
}

// A game's frames at ticks 4 and 12, as the frame dump writes them, then Esc.
std::vector<std::string> StartFrames(TXServer& X, const fs::path& Folder)
{
    const fs::path frames = Folder / "frames";
    fs::create_directories(frames);
    TProgram p(X, Folder, {"QUANDOR_TEST_FRAMES=" + frames.string() + ":4,12"});
    EXPECT_TRUE(X.WaitWindow(Caption, Patience)) << "no window";
    EXPECT_TRUE(WaitFor([&] { return fs::exists(frames / "frame-12.ppm"); })) << "no frames";
    SleepMs(200);
    X.XDoTool("key Escape");
    const auto status = p.WaitExit(Patience);
    EXPECT_TRUE(status) << "still running after Esc";
    EXPECT_EQ(status.value_or(-1), 0) << ReadFileText(Folder / "quandor.log");
    return {ReadFileText(frames / "frame-4.ppm"), ReadFileText(frames / "frame-12.ppm")};
}

// A list and a map saved with a byte-order mark or as UTF-16 (as Notepad
// saves them), with CR LF and blank lines after the name, start the game of
// the plain files: the same frames at the same ticks.
TEST(UserFiles, TextAsEditorsSaveItStartsTheGameOfThePlainFiles)
{
    TXServer x;
    TTempFolder plain;
    CopyShippedMaps(plain.Path);
    const std::string map = ReadFileText(plain.Path / "Maps" / "Colonnade.txt");
    std::string mapCrLf;
    for (char c : map)
        mapCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const std::vector<std::string> reference = StartFrames(x, plain.Path);
    ASSERT_FALSE(reference[0].empty());
    ASSERT_FALSE(reference[1].empty());
    const struct {
        const char* Name;
        std::string List, Map;
    } cases[] = {
        {"list with a UTF-8 mark", "\xEF\xBB\xBF" "Colonnade.txt\r\n\r\n\r\n", map},
        {"map with a UTF-8 mark", "Colonnade.txt\n", "\xEF\xBB\xBF" + mapCrLf},
        {"list and map in UTF-16, little-endian", Utf16("Colonnade.txt\r\n", true), Utf16(mapCrLf, true)},
        {"list in UTF-16, big-endian", Utf16("Colonnade.txt", false), map},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder dir;
        CopyShippedMaps(dir.Path);
        Write(dir.Path / "Maps" / "MapFile.txt", c.List);
        Write(dir.Path / "Maps" / "Colonnade.txt", c.Map);
        const std::vector<std::string> frames = StartFrames(x, dir.Path);
        EXPECT_TRUE(frames[0] == reference[0]) << "the frame at tick 4 differs";
        EXPECT_TRUE(frames[1] == reference[1]) << "the frame at tick 12 differs";
    }
}

// Starts that cannot play: the box says what, which file and where, Esc
// ends the program with status 1; recording, nothing is written and a file
// that was there keeps its checksum.
TEST(UserFiles, AStartThatCannotPlaySaysWhyAndFails)
{
    TXServer x;
    const struct {
        const char* Name;
        std::string List;  // none: no Maps folder
        const char* Map;   // the map the list names, or none
        std::string Says;
    } cases[] = {
        {"a list naming a missing map", "Gone.txt\n", nullptr,
         "Maps/MapFile.txt names a map that is not there: Gone.txt in "},
        {"a UTF-16 list naming a missing map", Utf16("Gone.txt\r\n", true), nullptr,
         "names a map that is not there: Gone.txt in "},
        {"an empty list", "", nullptr, "Maps/MapFile.txt names no map: its first line is empty"},
        {"an empty map", "m.txt\n", "", "m.txt in "},
        {"an empty map, said so", "m.txt\n", "\r\n", "an empty map cannot be played"},
        {"a 1-byte map", "m.txt\n", "#", "a map without an open square (a space, @, ^ or o) cannot be played"},
        {"a map with no open square", "m.txt\n", "#####\n#0O0#\n#####\n", "a map without an open square"},
        {"no Maps folder here nor beside the program", std::string("\0", 1), nullptr,
         "No such file or directory; no folder \"Maps\" in "},
    };
    for (const bool record : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (record ? ", recording" : ""));
            TTempFolder dir;
            if (c.List != std::string("\0", 1))
                Write(dir.Path / "Maps" / "MapFile.txt", c.List);
            if (c.Map)
                Write(dir.Path / "Maps" / "m.txt", c.Map);
            const fs::path demo = dir.Path / "old.qdm";
            Write(demo, "a demo kept from before\n");
            const uint32_t before = Sum(demo);
            std::vector<std::string> cmd{QUANDOR_BINARY};
            if (record)
                cmd.insert(cmd.end(), {"--record", demo.string()});
            TProgram p(x, dir.Path, {}, cmd);
            const auto status = BoxThenEsc(x, p);
            ASSERT_TRUE(status) << "did not end";
            EXPECT_EQ(*status, 1);
            const std::string log = ReadFileText(dir.Path / "quandor.log");
            EXPECT_NE(log.find(c.Says), std::string::npos) << log;
            EXPECT_EQ(Sum(demo), before);
            EXPECT_FALSE(fs::exists(DemoPartialPath(demo.string())));
            if (record) {
                EXPECT_NE(log.find("nothing recorded, the game did not start"), std::string::npos) << log;
            }
        }
    }
}

// Started from a folder without Maps, the program plays the maps in the
// folder that holds it; a folder with Maps is played as always.
TEST(UserFiles, MapsBesideTheProgramAreFoundFromAnyFolder)
{
    TXServer x;
    TTempFolder dir;
    const fs::path bin = dir.Path / "game";
    fs::create_directories(bin);
    fs::copy_file(QUANDOR_BINARY, bin / "quandor");
    CopyShippedMaps(bin);
    Write(bin / "Maps" / "MapFile.txt", "Field.txt\n");
    const struct {
        const char* Name;
        bool OwnMaps;  // the folder started in has Maps, naming Small.txt
        const char* Played;
    } cases[] = {
        {"a folder without Maps", false, "Field.txt"},
        {"a folder with Maps", true, "Small.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path here = dir.Path / (c.OwnMaps ? "with" : "without");
        fs::create_directories(here);
        if (c.OwnMaps) {
            CopyShippedMaps(here);
            Write(here / "Maps" / "MapFile.txt", "Small.txt\n");
        }
        const fs::path demo = here / "g.qdm";
        TProgram p(x, here, {}, {(bin / "quandor").string(), "--record", demo.string()});
        ASSERT_TRUE(x.WaitWindow(Caption, Patience));
        ASSERT_TRUE(WaitRecorded(demo, 5));
        x.XDoTool("key Escape");
        const auto status = p.WaitExit(Patience);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0) << ReadFileText(here / "quandor.log");
        const TDemo d = ReadDemo(demo);
        EXPECT_EQ(d.MapName, c.Played);
        EXPECT_EQ(d.MapText, ReadFileText(bin / "Maps" / c.Played));
    }
}

// SIGTERM and SIGINT end a game within two seconds, with status 0; a
// recording ends whole, under its own name, and plays in sync.
TEST(UserFiles, SignalsEndTheGameAndARecordingKeepsWhatItHas)
{
    TXServer x;
    const struct {
        const char* Name;
        int Signal;
        bool Record;
    } cases[] = {
        {"SIGTERM", SIGTERM, false},
        {"SIGINT", SIGINT, false},
        {"SIGTERM, recording", SIGTERM, true},
        {"SIGINT, recording", SIGINT, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder dir;
        CopyShippedMaps(dir.Path);
        const fs::path demo = dir.Path / "g.qdm";
        std::vector<std::string> cmd{QUANDOR_BINARY};
        if (c.Record)
            cmd.insert(cmd.end(), {"--record", demo.string()});
        TProgram p(x, dir.Path, {}, cmd);
        ASSERT_TRUE(x.WaitWindow(Caption, Patience));
        if (c.Record)
            ASSERT_TRUE(WaitRecorded(demo, 20));
        else
            SleepMs(1000);
        const int64_t sent = NowMs();
        ASSERT_EQ(kill(p.Pid(), c.Signal), 0);
        const auto status = p.WaitExit(2000);
        ASSERT_TRUE(status) << "still running 2 s after the signal";
        std::printf("%s: ended %lld ms after the signal\n", c.Name, static_cast<long long>(NowMs() - sent));
        EXPECT_EQ(*status, 0) << ReadFileText(dir.Path / "quandor.log");
        if (!c.Record)
            continue;
        EXPECT_FALSE(fs::exists(DemoPartialPath(demo.string())));
        const TDemo d = ReadDemo(demo);
        EXPECT_TRUE(d.Ended);
        EXPECT_GE(d.TickCount, 20u);
        TProgram play(x, dir.Path, {}, {QUANDOR_BINARY, "--timedemo", demo.string()});
        const auto played = play.WaitExit(Patience * 2);
        ASSERT_TRUE(played);
        EXPECT_EQ(*played, 0) << ReadFileText(dir.Path / "quandor.log");
        EXPECT_NE(ReadFileText(dir.Path / "quandor.log").find(" fps, in sync\n"), std::string::npos);
    }
}

// SIGTERM or SIGINT while the box of a failed start is up: the box goes and
// the program ends within two seconds, with the failed start's status 1.
TEST(UserFiles, ASignalWhileTheBoxOfAFailedStartIsUpEndsTheProgram)
{
    TXServer x;
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        TTempFolder dir;  // no Maps
        TProgram p(x, dir.Path);
        ASSERT_TRUE(x.WaitWindow(Caption, Patience)) << "no box";
        SleepMs(300);
        ASSERT_EQ(kill(p.Pid(), signal), 0);
        const auto status = p.WaitExit(2000);
        ASSERT_TRUE(status) << "still running 2 s after the signal";
        EXPECT_EQ(*status, 1);
        EXPECT_TRUE(WaitFor([&] { return x.FindWindows(Caption).empty(); }, 2000)) << "the box stays";
    }
}

// Another program destroys the game's window, while recording and while
// playing: the program ends within a few seconds, with status 1 and one
// line that says so, no flood of X errors; the recording is kept whole.
TEST(UserFiles, AWindowDestroyedFromOutsideEndsTheProgram)
{
    TXServer x;
    TTempFolder dir;
    CopyShippedMaps(dir.Path);
    const fs::path demo = dir.Path / "g.qdm";
    const struct {
        const char* Name;
        std::vector<std::string> Args;
    } cases[] = {
        {"recording", {"--record", demo.string()}},
        {"playing", {"--play", demo.string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> cmd{QUANDOR_BINARY};
        cmd.insert(cmd.end(), c.Args.begin(), c.Args.end());
        TProgram p(x, dir.Path, {}, cmd);
        const auto win = x.WaitWindow(Caption, Patience);
        ASSERT_TRUE(win);
        if (c.Args[0] == "--record")
            ASSERT_TRUE(WaitRecorded(demo, 90));
        else
            SleepMs(1000);
        ASSERT_TRUE(p.Running()) << ReadFileText(dir.Path / "quandor.log");
        XDestroyWindow(x.X(), *win);
        XSync(x.X(), False);
        const auto status = p.WaitExit(5000);
        ASSERT_TRUE(status) << "still running 5 s after its window was destroyed";
        EXPECT_EQ(*status, 1);
        const std::string log = ReadFileText(dir.Path / "quandor.log");
        EXPECT_NE(log.find("quandor: the window was destroyed by another program; the game ends\n"), std::string::npos)
            << log;
        EXPECT_EQ(log.find("X error"), std::string::npos) << log;
        EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 3) << log;
    }
    const TDemo d = ReadDemo(demo);
    EXPECT_TRUE(d.Ended);
    EXPECT_GE(d.TickCount, 90u);
}

// ./run.sh without a display says so at once and fails, before it installs
// or builds anything: stand-ins for apt, dpkg, sudo and cmake first on the
// PATH note every call, and none is made.
TEST(RunScript, WithoutADisplayItSaysSoBeforeInstallingOrBuilding)
{
    TTempFolder dir;
    const fs::path bin = dir.Path / "bin", calls = dir.Path / "calls";
    fs::create_directories(bin);
    for (const char* tool : {"apt-get", "apt", "dpkg-query", "sudo", "cmake", "make"}) {
        Write(bin / tool, "#!/bin/sh\necho \"$0 $*\" >>" + calls.string() + "\n");
        fs::permissions(bin / tool, fs::perms::owner_all);
    }
    const struct {
        const char* Name;
        std::vector<std::string> Env;
        const char* Says;
    } cases[] = {
        {"none named", {"DISPLAY=", "WAYLAND_DISPLAY="}, "neither DISPLAY (X) nor WAYLAND_DISPLAY is set"},
        {"an X display that is not there", {"DISPLAY=:259", "WAYLAND_DISPLAY="}, "the X display \":259\" is not there"},
        {"a Wayland display that is not there",
         {"DISPLAY=", "WAYLAND_DISPLAY=quandor-none-0", "XDG_RUNTIME_DIR=" + dir.Path.string()},
         "the Wayland display \"quandor-none-0\" is not there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> env = c.Env;
        env.push_back("PATH=" + bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
        const fs::path log = dir.Path / "run.log";
        const pid_t pid = Spawn({"bash", (fs::path(QUANDOR_SOURCE_DIR) / "run.sh").string()}, dir.Path, env, log.string());
        int status = -1;
        ASSERT_TRUE(WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5000, 20)) << "still running";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        const std::string said = ReadFileText(log);
        EXPECT_EQ(said.rfind("run.sh: no display: ", 0), 0u) << said;
        EXPECT_NE(said.find(c.Says), std::string::npos) << said;
        EXPECT_NE(said.find("Nothing was installed or built."), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(calls)) << ReadFileText(calls);
    }
}

}  // namespace
