// The real program under sway (headless wlroots), natively on SDL's Wayland
// driver and through XWayland. Keys come from wtype, each run of which is a
// keyboard with a keymap of its own, so every key is typed after a keymap
// change; motion comes from the tests' virtual pointer. Views are the
// program's own pictures (F12), compared with pictures made earlier in the
// same run.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>


#include "e2e/x_session.h"

namespace fs = std::filesystem;

namespace {

const char* const ClosetMap =
    "###############\n"
    "#@#^^^^^^^^^^^#\n"
    "###^^^^^^^^^^^#\n"
    "  #^^^^^^^^^^^#\n"
    "  #############\n";

struct TWay {
    const char* Name;
    bool Native;
};

void PrintTo(const TWay& W, std::ostream* Out) { *Out << W.Name; }

class OnSway : public testing::TestWithParam<TWay> {
protected:
    std::unique_ptr<TWaylandDesktop> Desktop;
    std::unique_ptr<TXServer> X;
    TTempFolder Dir;
    fs::path Swaps = Dir.Path / "swaps.log";
    fs::path Pictures = Dir.Path / "pictures";
    std::unique_ptr<TProgram> Prog;
    pid_t Keyboard = -1;      // a wtype that keeps a keyboard on the seat
    FILE* Pointer = nullptr;  // the virtual pointer's standard input
    size_t PicturesTaken = 0;
    size_t Batches = 0;

    void SetUp() override
    {
        try {
            Desktop = std::make_unique<TWaylandDesktop>("sway");
            X = std::make_unique<TXServer>(Desktop->XDisplay(), "");
        } catch (const std::exception& e) {
            GTEST_SKIP() << "sway skipped: " << e.what();
        }
        if (std::system("command -v wtype >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "sway skipped: wtype is not installed";
        Keyboard = Spawn({"wtype", "-s", "600000"}, {}, Desktop->WaylandEnvironment(),
                         (Dir.Path / "keyboard.log").string());
        std::string cmd = "env";
        for (const auto& e : Desktop->WaylandEnvironment())
            cmd += " '" + e + "'";
        cmd += " " QUANDOR_VIRTUAL_POINTER " >" + (Dir.Path / "pointer.log").string() + " 2>&1";
        Pointer = popen(cmd.c_str(), "w");
        ASSERT_TRUE(Pointer);
        ASSERT_TRUE(WaitLog(Dir.Path / "pointer.log", "ready", Patience)) << ReadFileText(Dir.Path / "pointer.log");
    }

    void TearDown() override
    {
        if (HasFailure() && Prog)
            std::printf("program's log:\n%s\n", Log().substr(0, 20000).c_str());
        if (Pointer)
            pclose(Pointer);
        if (Keyboard > 0) {
            kill(Keyboard, SIGTERM);
            waitpid(Keyboard, nullptr, 0);
        }
    }

    void Start()
    {
        fs::create_directories(Dir.Path / "Maps");
        std::ofstream(Dir.Path / "Maps" / "MapFile.txt") << "Closet.txt\n";
        std::ofstream(Dir.Path / "Maps" / "Closet.txt") << ClosetMap;
        std::vector<std::string> env = Desktop->WaylandEnvironment();
        env.insert(env.end(), {"LD_PRELOAD=" QUANDOR_SWAP_PROBE, "QUANDOR_SWAP_LOG=" + Swaps.string(),
                               "QUANDOR_TRACE=1", "XDG_PICTURES_DIR=" + Pictures.string()});
        if (GetParam().Native)
            env.push_back("SDL_VIDEODRIVER=wayland");
        Prog = std::make_unique<TProgram>(*X, Dir.Path, env);
        ASSERT_TRUE(WaitFrames(Swaps, 0, 12)) << "no frames";
        ASSERT_TRUE(WaitFullScreen(true));
    }

    std::string Log() { return ReadFileText(Dir.Path / "quandor.log"); }
    bool Presents(size_t N = 3) { return WaitFrames(Swaps, ReadSwapLog(Swaps).size(), N); }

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

    // Types a key (its name for wtype) until the program hears of it (its
    // virtual key): the first keys may come before the window has the keyboard.
    // wtype's keymap puts the keys it types on key codes from the top left
    // on: after a Shift the key lands where the 1 of a US keyboard is.
    void Type(const std::string& Name, int VirtualKey)
    {
        const std::string heard = "key down " + std::to_string(VirtualKey);
        const size_t before = CountTrace(heard);
        std::string cmd = "env";
        for (const auto& e : Desktop->WaylandEnvironment())
            cmd += " '" + e + "'";
        cmd += " wtype -k Shift_L -k " + Name + " >/dev/null 2>&1";
        for (int tries = 0; tries < 5; ++tries) {
            EXPECT_EQ(std::system(cmd.c_str()), 0);
            if (WaitFor([&] { return CountTrace(heard) > before; }, 3000))
                return;
        }
        ADD_FAILURE() << "the program never heard of key " << VirtualKey;
    }

    // Count relative motions of (Dx, Dy), PauseMs apart.
    void Steady(int Dx, int Dy, int Count, int PauseMs)
    {
        std::fprintf(Pointer, "%d %d %d %d\n", Dx, Dy, Count, PauseMs);
        std::fflush(Pointer);
        ++Batches;
        EXPECT_TRUE(WaitFor([&] {
            const std::string log = ReadFileText(Dir.Path / "pointer.log");
            size_t n = 0;
            for (size_t at = log.find("done"); at != std::string::npos; at = log.find("done", at + 1))
                ++n;
            return n >= Batches;
        })) << "the virtual pointer did not send its motion";
        EXPECT_TRUE(Presents());
    }

    long MotionHeard()
    {
        const std::string log = Log();
        const std::regex line(": look by (-?[0-9]+) (-?[0-9]+) ");
        long sum = 0;
        for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
            sum += std::stol((*it)[1]);
        return sum;
    }

    std::vector<uint32_t> Picture()
    {
        Type("F12", 123);
        return NewestPicture(Pictures, PicturesTaken);
    }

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

    bool FullScreen()
    {
        auto size = LastTrace("client size");
        return size && size->first == 1280 && size->second == 720;
    }

    bool WaitFullScreen(bool Want) { return WaitFor([&] { return FullScreen() == Want; }) && Presents(3); }

    void EscEnds()
    {
        Type("Escape", 27);
        auto status = Prog->WaitExit(Patience);
        ASSERT_TRUE(status) << "still running after Esc";
        EXPECT_EQ(*status, 0);
    }
};

// Every key comes from a keyboard with a keymap of its own: V changes the
// view, F10 gives a window that takes sway's tile (as under i3) and covers
// the screen again, Esc ends the program with status 0.
TEST_P(OnSway, KeysFollowEachKeymapAndTheWindowTakesTheTile)
{
    Start();
    const auto before = Still();
    Type("v", 'V');
    EXPECT_GT(Difference(before, Still()), ViewsOther) << "V did not change the view";
    Type("F10", 121);
    ASSERT_TRUE(WaitFullScreen(false));
    // The tile: the output less sway's border and title bar.
    std::optional<std::pair<int, int>> size;
    EXPECT_TRUE(WaitFor([&] {
        size = LastTrace("client size");
        return size && size->first > 1200 && size->second > 600;
    })) << "the window is " << (size ? size->first : 0) << " x " << (size ? size->second : 0)
        << ", not sway's tile";
    if (size)
        std::printf("%s windowed under sway: client %dx%d\n", GetParam().Name, size->first, size->second);
    EXPECT_TRUE(Presents()) << "no frames in the window";
    Type("F10", 121);
    ASSERT_TRUE(WaitFullScreen(true));
    EscEnds();
}

// Equal motions in a row each count, and so does the first one after the
// start and after F10 back: the same motions back bring back the picture.
TEST_P(OnSway, EveryMotionCountsTheFirstOneToo)
{
    struct TRun {
        int Step, Count, PauseMs;
    };
    const TRun runs[] = {{300, 1, 0}, {7, 50, 20}, {7, 50, 0}, {2, 540, 3}};
    Start();
    // sway gives a new window the pointer only with a motion, and sends that
    // motion's relative part to the window the pointer was on before: here
    // the pointer comes in first. After F10 back the window has it.
    Steady(3, 0, 1, 0);
    Steady(-3, 0, 1, 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "after the pointer came in" : "after F10 back");
        const auto start = Still();
        for (const TRun& r : runs) {
            SCOPED_TRACE(std::to_string(r.Count) + " x " + std::to_string(r.Step) + " px");
            const long heard = MotionHeard();
            Steady(r.Step, 0, r.Count, r.PauseMs);
            EXPECT_EQ(MotionHeard() - heard, r.Step * r.Count) << "motion lost or counted twice";
            Steady(-r.Step, 0, r.Count, r.PauseMs);
            EXPECT_EQ(Difference(start, Still()), 0) << "the same motions back did not bring back the picture";
        }
        Type("F10", 121);
        ASSERT_TRUE(WaitFullScreen(false));
        Type("F10", 121);
        ASSERT_TRUE(WaitFullScreen(true));
    }
    EscEnds();
}

const TWay Ways[] = {{"native", true}, {"xwayland", false}};

// Among the desktops, which run side by side.
INSTANTIATE_TEST_SUITE_P(Desktops, OnSway, testing::ValuesIn(Ways),
                         [](const testing::TestParamInfo<TWay>& I) { return std::string("sway_") + I.param.Name; });

}  // namespace
