// Two monitors side by side on one X server (Xorg with the dummy video
// driver), with the primary on the left or on the right, under no window
// manager and under openbox and mutter: full-screen covers the window's
// monitor, F10's first window is centred on it, the user's bounds come back
// after F10, and mouse look turns the view as on a single monitor, with the
// window on either monitor.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "e2e/x_session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Caption = "Quandor";
constexpr int MonitorW = 1280, MonitorH = 720;

std::string Show(TRect R)
{
    return std::to_string(R.W) + "x" + std::to_string(R.H) + "+" + std::to_string(R.X) + "+" + std::to_string(R.Y);
}

bool Inside(int X, int Y, TRect R) { return X >= R.X && Y >= R.Y && X < R.X + R.W && Y < R.Y + R.H; }

// No input devices, one virtual screen wide enough for two monitors.
const char* const XorgConfig = R"(Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
    Option "AllowEmptyInput" "true"
EndSection
Section "Device"
    Identifier "dummy0"
    Driver "dummy"
    VideoRam 65536
EndSection
Section "Monitor"
    Identifier "mon0"
    HorizSync 5.0 - 1000.0
    VertRefresh 5.0 - 200.0
    Modeline "1280x720" 74.25 1280 1390 1430 1650 720 725 730 750 +hsync +vsync
EndSection
Section "Screen"
    Identifier "screen0"
    Device "dummy0"
    Monitor "mon0"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 2560 720
        Modes "1280x720"
    EndSubSection
EndSection
Section "ServerLayout"
    Identifier "layout0"
    Screen "screen0"
EndSection
)";

// Xorg on a free display of its choosing, with the dummy driver's first two
// outputs side by side: DUMMY0 left at +0+0, DUMMY1 right at +1280+0.
class TTwoMonitorServer {
public:
    explicit TTwoMonitorServer(bool PrimaryRight) : PrimaryRight(PrimaryRight)
    {
        std::ofstream(Dir.Path / "two.conf") << XorgConfig;
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("no pipe for Xorg");
        Pid = fork();
        if (Pid == 0) {
            int log = open((Dir.Path / "xorg.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (log >= 0) {
                dup2(log, 1);
                dup2(log, 2);
            }
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string config = (Dir.Path / "two.conf").string(), logFile = (Dir.Path / "xorg.log").string();
            execlp("Xorg", "Xorg", "-config", config.c_str(), "-noreset", "-nolisten", "tcp", "+extension", "GLX",
                   "-logfile", logFile.c_str(), "-displayfd", fd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        const std::string number = ReadDisplayNumber(fds[0], NowMs() + 30000);
        close(fds[0]);
        if (number.empty()) {
            Stop();
            throw std::runtime_error("Xorg did not start: " + ReadText(Dir.Path / "xorg.out").substr(0, 2000));
        }
        Name = ":" + number;
        if (XRandr("--addmode DUMMY1 1280x720") != 0 || !Arrange()) {
            Stop();
            throw std::runtime_error("the second monitor did not come up: " + Monitors());
        }
    }

    ~TTwoMonitorServer() { Stop(); }

    // Puts the monitors back where they belong (mutter moves the primary to
    // the origin when it starts) and waits until the server lists them so.
    bool Arrange()
    {
        XRandr("--output DUMMY0 --mode 1280x720 --pos 0x0 --output DUMMY1 --mode 1280x720 --pos 1280x0");
        XRandr(std::string("--output ") + (PrimaryRight ? "DUMMY1" : "DUMMY0") + " --primary");
        const std::string want = PrimaryRight ? "+*DUMMY1 1280/" : "+*DUMMY0 1280/";
        const int64_t until = NowMs() + 10000;
        for (;;) {
            const std::string m = Monitors();
            if (m.find("Monitors: 2") != std::string::npos && m.find(want) != std::string::npos &&
                m.find("+0+0  DUMMY0") != std::string::npos && m.find("+1280+0  DUMMY1") != std::string::npos)
                return true;
            if (NowMs() >= until)
                return false;
            SleepMs(100);
        }
    }

    TRect Primary() const { return PrimaryRight ? Right() : Left(); }
    TRect Other() const { return PrimaryRight ? Left() : Right(); }
    static TRect Left() { return {0, 0, MonitorW, MonitorH}; }
    static TRect Right() { return {MonitorW, 0, MonitorW, MonitorH}; }

    std::string Name;

private:
    static std::string ReadText(const fs::path& P)
    {
        std::ifstream in(P);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    int XRandr(const std::string& Args)
    {
        const std::string cmd = "DISPLAY=" + Name + " xrandr " + Args + " >/dev/null 2>&1";
        const int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    std::string Monitors()
    {
        std::string out;
        if (FILE* p = popen(("DISPLAY=" + Name + " xrandr --listmonitors 2>&1").c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p))
                out += buf;
            pclose(p);
        }
        return out;
    }

    void Stop()
    {
        if (Pid <= 0)
            return;
        kill(Pid, SIGTERM);
        int i = 0;
        while (waitpid(Pid, nullptr, WNOHANG) == 0 && ++i < 250)
            SleepMs(20);
        if (i >= 250) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        Pid = -1;
    }

    bool PrimaryRight;
    TTempFolder Dir;
    pid_t Pid = -1;
};

// The player in a closed cell of its own, the bots in a field beside it: the
// first-person view shows only the cell's walls, floor and what is above.
const char* const ClosetMap =
    "##############\n"
    "#@#          #\n"
    "###          #\n"
    "#            #\n"
    "#            #\n"
    "##############\n";

struct TLayout {
    const char* Manager;  // "none" for no window manager
    bool PrimaryRight;
};

void PrintTo(const TLayout& L, std::ostream* Out)
{
    *Out << L.Manager << (L.PrimaryRight ? ", primary right" : ", primary left");
}

const TLayout Layouts[] = {{"none", false},   {"none", true},   {"openbox", false},
                           {"openbox", true}, {"mutter", false}, {"mutter", true}};

class OnTwoMonitors : public testing::TestWithParam<TLayout> {
protected:
    void SetUp() override
    {
        const std::string manager = GetParam().Manager;
        try {
            Server = std::make_unique<TTwoMonitorServer>(GetParam().PrimaryRight);
            // Xorg without -auth lets every local client in: no authority file.
            X = std::make_unique<TXServer>(Server->Name, "");
            if (manager != "none") {
                Wm = std::make_unique<TWindowManager>(*X, manager);
                ASSERT_TRUE(Server->Arrange()) << "the monitors could not be put back after " << manager << " started";
            }
        } catch (const std::exception& e) {
            GTEST_SKIP() << "two monitors skipped: " << e.what();
        }
    }

    bool Managed() const { return std::string(GetParam().Manager) != "none"; }

    void StartProgram()
    {
        fs::create_directories(Dir.Path / "Maps");
        std::ofstream(Dir.Path / "Maps" / "MapFile.txt") << "Closet.txt\n";
        std::ofstream(Dir.Path / "Maps" / "Closet.txt") << ClosetMap;
        Prog = std::make_unique<TProgram>(
            *X, Dir.Path,
            std::vector<std::string>{"LD_PRELOAD=" QUANDOR_SWAP_PROBE, "QUANDOR_SWAP_LOG=" + Swaps.string(),
                                     "QUANDOR_TRACE=1"});
        auto w = X->WaitWindow(Caption, 20000);
        ASSERT_TRUE(w) << "no window";
        Win = *w;
        // The first frames are slow while the software renderer starts up.
        ASSERT_TRUE(WaitFrames(12));
    }

    void TearDown() override
    {
        if (Prog && Prog->Running())
            std::printf("program's log:\n%s\n", ProgramLog().c_str());
    }

    std::string ProgramLog()
    {
        std::ifstream in(Dir.Path / "quandor.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Waits up to 30 s until Count more frames have been presented.
    bool WaitFrames(size_t Count)
    {
        const size_t want = ReadSwapLog(Swaps).size() + Count;
        const int64_t until = NowMs() + 30000;
        while (ReadSwapLog(Swaps).size() < want) {
            if (NowMs() >= until)
                return false;
            SleepMs(20);
        }
        return true;
    }

    // Waits up to Ms until Good holds, checked every 50 ms.
    static bool Eventually(const std::function<bool()>& Good, int Ms)
    {
        const int64_t until = NowMs() + Ms;
        while (!Good()) {
            if (NowMs() >= until)
                return false;
            SleepMs(50);
        }
        return true;
    }

    // The bounds with the frame once they have stayed the same for a second.
    TRect SettledBounds()
    {
        std::string last;
        int same = 0;
        TRect r{};
        Eventually(
            [&] {
                r = X->FramedBounds(Win);
                const std::string now = Show(r) + " " + Show(X->Geometry(Win));
                same = now == last ? same + 1 : 0;
                last = now;
                return same >= 20;
            },
            20000);
        return r;
    }

    void Key(const std::string& Name)
    {
        if (!Managed())
            X->Focus(Win);
        ASSERT_EQ(X->XDoTool("key " + Name), 0);
    }

    void Pointer(int& Px, int& Py)
    {
        ::Window root = 0, child = 0;
        int wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(X->X(), DefaultRootWindow(X->X()), &root, &child, &Px, &Py, &wx, &wy, &mask);
    }

    void ExpectFullScreenOn(TRect M, const std::string& When)
    {
        SCOPED_TRACE("full-screen " + When);
        TRect client{};
        EXPECT_TRUE(Eventually([&] { return Show(client = X->Geometry(Win)) == Show(M); }, 10000))
            << "covers " << Show(client) << ", not the monitor " << Show(M);
        TRect outer{};
        EXPECT_TRUE(Eventually([&] { return Show(outer = X->FramedBounds(Win)) == Show(M); }, 5000))
            << "with its frame " << Show(outer);
        ASSERT_TRUE(WaitFrames(6));
        ASSERT_TRUE(Prog->Running());
    }

    // The window's own picture once two pictures a few frames apart agree.
    // A switch rebuilds the textures, and with them the red noise of the
    // bricks; green and blue stay, so only they are compared.
    std::vector<uint32_t> Still()
    {
        auto shot = [&] {
            auto s = X->WindowShot(Win);
            for (auto& p : s)
                p &= 0x00ffff;
            return s;
        };
        auto last = shot();
        for (int tries = 0; tries < 30; ++tries) {
            if (!WaitFrames(3))
                break;
            auto now = shot();
            if (Difference(last, now) < 0.0005)
                return now;
            last = std::move(now);
        }
        ADD_FAILURE() << "the picture did not settle";
        return last;
    }

    // One relative move of the pointer; where it lands near the monitor's
    // edge, the program's wrap is awaited before the next one. The pointer
    // stays on the monitor M, which the window covers.
    void Move(int Dx, int Dy, TRect M)
    {
        ASSERT_EQ(X->XDoTool("mousemove_relative -- " + std::to_string(Dx) + " " + std::to_string(Dy)), 0);
        int px = 0, py = 0;
        const bool wrapped = Eventually(
            [&] {
                Pointer(px, py);
                return px >= M.X + 50 && px <= M.X + M.W - 50 && py >= M.Y + 50 && py <= M.Y + M.H - 50;
            },
            10000);
        ASSERT_TRUE(Inside(px, py, M)) << "the pointer left the window for " << px << "," << py;
        ASSERT_TRUE(wrapped) << "the pointer stays near the edge at " << px << "," << py;
    }

    // Moves that add up to a whole turn (1080 px at a third of a degree per
    // pixel), across the right edge on the way, give the same picture again;
    // half of them give another one.
    void ExpectMouseLookOn(TRect M, const std::string& Where)
    {
        SCOPED_TRACE("mouse look " + Where);
        std::vector<uint32_t> half;
        const auto level = Still();
        for (int i = 0; i < 27; ++i) {
            Move(40, 0, M);
            if (HasFatalFailure())
                return;
            if (i == 13)
                half = Still();
        }
        const auto whole = Still();
        const double turned = Difference(level, half), back = Difference(level, whole);
        std::printf("mouse look %s: %.3f of the picture differs after half a turn, %.4f after a whole one\n",
                    Where.c_str(), turned, back);
        EXPECT_GT(turned, 0.2) << "half a turn did not turn the view";
        EXPECT_LT(back, 0.02) << "a whole turn of moves did not turn the view by a whole turn";
        // Down and up again by the same amount: the view is level again.
        Move(0, 30, M);
        ASSERT_TRUE(WaitFrames(2));
        Move(0, -30, M);
        if (HasFatalFailure())
            return;
        EXPECT_LT(Difference(level, Still()), 0.02) << "down and up again left the view tilted";
    }

    TRect Centred(TRect M) const { return {M.X + (M.W - 365) / 2, M.Y + (M.H - 315) / 2, 365, 315}; }

    std::unique_ptr<TTwoMonitorServer> Server;
    std::unique_ptr<TXServer> X;
    std::unique_ptr<TWindowManager> Wm;
    TTempFolder Dir;
    fs::path Swaps = Dir.Path / "swaps.log";
    std::unique_ptr<TProgram> Prog;
    Window Win = 0;
};

TEST_P(OnTwoMonitors, FullScreenWindowAndMouseLookOnTheWindowsMonitor)
{
    const TRect primary = Server->Primary(), other = Server->Other();
    // The pointer on the primary monitor, where the window starts.
    X->MovePointer(primary.X + primary.W / 2, primary.Y + primary.H / 2);
    StartProgram();
    if (HasFatalFailure())
        return;

    ExpectFullScreenOn(primary, "at start, on the primary monitor");
    ExpectMouseLookOn(primary, "on the primary monitor");
    if (HasFatalFailure())
        return;

    Key("F10");
    {
        SCOPED_TRACE("F10's first window");
        const TRect want = Centred(primary);
        TRect outer{};
        EXPECT_TRUE(Eventually([&] { return Show(outer = SettledBounds()) == Show(want); }, 20000))
            << "with its frame " << Show(outer) << ", not the designed bounds centred on the primary "
            << Show(want);
    }

    // The user moves the window to the other monitor and sizes it there once
    // the program's log says it has settled the window, however long a loaded
    // machine keeps it; a move made while it still settles may be undone, and
    // is made again.
    const fs::path log = Dir.Path / "quandor.log";
    ASSERT_TRUE(WaitFor([&] { return SaidSinceLastF10(log, "settled"); })) << "the window never settled";
    const std::string id = std::to_string(Win);
    const int wantX = other.X + 200, wantY = other.Y + 100;
    TRect user{};
    bool moved = false;
    for (int tries = 0; tries < 5 && !moved; ++tries) {
        ASSERT_EQ(X->XDoTool("windowsize " + id + " 640 400 windowmove " + id + " " + std::to_string(wantX) + " " +
                             std::to_string(wantY)),
                  0);
        user = SettledBounds();
        const TRect client = X->Geometry(Win);
        moved = client.W == 640 && client.H == 400 && Inside(user.X + user.W / 2, user.Y + user.H / 2, other);
    }
    ASSERT_TRUE(moved) << "the window could not be moved to the other monitor: " << Show(user);
    // F10 comes once the program has heard of the new size, not in the same
    // breath, which a loaded machine's program reads as its own settling.
    EXPECT_TRUE(WaitFor([&] { return SaidSinceLastF10(log, "settled", "client size 640 400 "); }))
        << "the program never heard of the user's size";
    std::printf("%s: the user's window at %s\n", GetParam().Manager, Show(user).c_str());

    // The pointer goes with it, and F10 there covers that monitor.
    X->MovePointer(other.X + other.W / 2, other.Y + other.H / 2);
    Key("F10");
    ExpectFullScreenOn(other, "after the window was moved to the other monitor");
    ExpectMouseLookOn(other, "on the other monitor");
    if (HasFatalFailure())
        return;

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("F10 back, round " + std::to_string(round));
        Key("F10");
        TRect outer{};
        EXPECT_TRUE(Eventually([&] { return Show(outer = SettledBounds()) == Show(user); }, 20000))
            << "with its frame " << Show(outer) << ", not where the user left it " << Show(user);
        const TRect client = X->Geometry(Win);
        EXPECT_EQ(client.W, 640);
        EXPECT_EQ(client.H, 400);
        if (round == 1) {
            Key("F10");
            ExpectFullScreenOn(other, "again");
        }
    }

    if (Wm) {
        EXPECT_TRUE(Wm->Running());
    }
    Key("Escape");
    auto status = Prog->WaitExit(10000);
    ASSERT_TRUE(status) << "still running after Esc";
    EXPECT_EQ(*status, 0);
    if (HasFailure())
        std::printf("program's log:\n%s\n", ProgramLog().c_str());
}

INSTANTIATE_TEST_SUITE_P(TwoMonitors, OnTwoMonitors, testing::ValuesIn(Layouts),
                         [](const testing::TestParamInfo<TLayout>& I) {
                             return std::string(I.param.Manager) + (I.param.PrimaryRight ? "_primary_right"
                                                                                         : "_primary_left");
                         });

}  // namespace
