// The Windows program under Wine, on Xvfb with openbox: its two display
// states, keys, exit, the error box, its frame rate, its first frame
// against the Linux program's with the same seed, F12's picture, and
// network games with Linux players, on loopback and over a slow, lossy link.

#include <gtest/gtest.h>

// Before X11, which defines None as a macro.
#include "demo/demo_file.h"
#include "e2e/demo_read.h"
#include "platform/platform.h"
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <sstream>

#include <X11/Xatom.h>
#include <X11/Xutil.h>


#include "e2e/net_session.h"
#include "e2e/x_session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Caption = "Quandor";
constexpr int ScreenW = 800, ScreenH = 600;

// A fresh Wine prefix in a folder of its own, made up front (the first start
// of Wine in a prefix takes seconds) and removed with its server afterwards.
class TWinePrefix {
public:
    explicit TWinePrefix(const TXServer& Server)
    {
        Folder = MakeTempFolder("quandor-wine");
        // Wine links the profile's Desktop, Pictures and so on to HOME: a
        // home of its own keeps them in this folder.
        fs::create_directories(Folder / "home");
        // Without Mono and Gecko: nothing is fetched, no installer asks.
        Run("DISPLAY=" + Server.Name() + " WINEDLLOVERRIDES='mscoree,mshtml=' wineboot -i");
    }
    ~TWinePrefix()
    {
        // Its server may have ended by itself already.
        std::string kill = "WINEPREFIX=" + Folder.string() + " wineserver -k >/dev/null 2>&1; WINEPREFIX=" +
                           Folder.string() + " wineserver -w >/dev/null 2>&1";
        [[maybe_unused]] int ignored = std::system(kill.c_str());
        // The server's socket folder is named by the prefix's device and
        // inode, in a folder of Wine's own in the temporary folder: both go
        // as well.
        struct stat st {};
        std::error_code ec;
        if (stat(Folder.c_str(), &st) == 0) {
            char name[64];
            std::snprintf(name, sizeof name, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                          static_cast<unsigned long long>(st.st_ino));
            fs::path tmp = fs::temp_directory_path(ec);
            for (const auto& e : fs::directory_iterator(ec ? fs::path("/tmp") : tmp, ec)) {
                const std::string base = e.path().filename().string();
                if ((base.rfind("wine-", 0) != 0 && base.rfind(".wine-", 0) != 0) || !fs::exists(e.path() / name, ec))
                    continue;
                fs::remove_all(e.path() / name, ec);
                if (base.rfind("wine-", 0) == 0 && fs::is_empty(e.path(), ec))
                    fs::remove(e.path(), ec);
            }
        }
        fs::remove_all(Folder, ec);
    }
    TWinePrefix(const TWinePrefix&) = delete;
    TWinePrefix& operator=(const TWinePrefix&) = delete;

    // Unix names reach Windows programs as UTF-8 under C.UTF-8.
    std::vector<std::string> Env(const std::string& Debug = "-all") const
    {
        return {"WINEPREFIX=" + Folder.string(), "WINEDEBUG=" + Debug, "LIBGL_ALWAYS_SOFTWARE=1",
                "HOME=" + (Folder / "home").string(), "LC_ALL=C.UTF-8", XdgHomes()[0], XdgHomes()[1], XdgHomes()[2]};
    }

    // The XDG folders Wine writes its menus and icons into, in the home of
    // its own too (a caller's XDG_DATA_HOME would otherwise win).
    std::vector<std::string> XdgHomes() const
    {
        const fs::path home = Folder / "home";
        return {"XDG_CONFIG_HOME=" + (home / ".config").string(), "XDG_DATA_HOME=" + (home / ".local/share").string(),
                "XDG_CACHE_HOME=" + (home / ".cache").string()};
    }

    // The Unix path of a Windows path in this prefix; empty when it has none.
    std::string UnixPath(const std::string& WindowsPath) const { return Output("winepath -u " + Quoted(WindowsPath)); }
    // The Windows path of a Unix path.
    std::string WindowsPath(const fs::path& UnixPath) const { return Output("winepath -w " + Quoted(UnixPath)); }

    // Waits up to Ms for a message box titled Title, presses its OK button and
    // returns its text; nullopt when none came.
    std::optional<std::string> ReadBox(const std::string& Title, int Ms, const std::string& Extra = "") const
    {
        int status = 0;
        std::string text = Output("wine " + Quoted(QUANDOR_READ_BOX) + " " + Quoted(Title) + " " + std::to_string(Ms) +
                                      (Extra.empty() ? "" : " " + Quoted(Extra)),
                                  &status, false);
        if (status != 0)
            return std::nullopt;
        return text;
    }

    // Waits for the prefix's server to end, as it does a few seconds after
    // its last program: the next program starts a server of its own, in that
    // program's network namespace (the server makes the sockets).
    void WaitServerEnded() { Run("wineserver -w"); }

    // Sets the user's Pictures folder; returns its Unix path.
    fs::path SetPicturesFolder(const std::string& WindowsPath)
    {
        Run("wine reg add 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell "
            "Folders' /v 'My Pictures' /t REG_EXPAND_SZ /f /d " +
            Quoted(WindowsPath));
        return UnixPath(WindowsPath);
    }

private:
    fs::path Folder;

    static std::string Quoted(const std::string& Text)
    {
        std::string quoted = "'";
        for (char c : Text)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }

    std::string Prefixed(const std::string& Command) const
    {
        std::string vars;
        for (const std::string& v : XdgHomes())
            vars += v + " ";
        return "WINEPREFIX=" + Folder.string() + " WINEDEBUG=-all HOME=" + (Folder / "home").string() +
               " LC_ALL=C.UTF-8 " + vars + Command;
    }

    // What Command prints, without a last line end when Trim.
    std::string Output(const std::string& Command, int* Exit = nullptr, bool Trim = true) const
    {
        const std::string cmd = Prefixed(Command) + " 2>/dev/null";
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[4096];
            size_t n = 0;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0)
                out.append(buf, n);
            const int status = pclose(p);
            if (Exit)
                *Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        while (Trim && !out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }

    void Run(const std::string& Command)
    {
        std::string cmd = Prefixed(Command) + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
};

// The player's cell walled in on all four sides, the bots in a room of their
// own: the view is walls close by, and only the player changes it.
void WriteCloset(const fs::path& Folder)
{
    fs::create_directories(Folder / "Maps");
    std::ofstream(Folder / "Maps" / "MapFile.txt") << "Closet.txt\n";
    std::ofstream(Folder / "Maps" / "Closet.txt") << "###############\n"
                                                     "#@#^^^^^^^^^^^#\n"
                                                     "###^^^^^^^^^^^#\n"
                                                     "  #^^^^^^^^^^^#\n"
                                                     "  #############\n";
}

std::string Show(const TRect& R)
{
    return std::to_string(R.X) + "," + std::to_string(R.Y) + " " + std::to_string(R.W) + "x" + std::to_string(R.H);
}

void CopyExe(const fs::path& Folder)
{
    fs::copy_file(QUANDOR_WINDOWS_EXE, Folder / "quandor.exe");
}

std::vector<std::string> Wine() { return {"wine", "quandor.exe"}; }

bool Covers(const TRect& R) { return R.X == 0 && R.Y == 0 && R.W == ScreenW && R.H == ScreenH; }

// The client area of the windowed state: the designed 365 x 315 outer bounds
// less Windows' own frame, centred on the screen.
bool Designed(const TRect& R)
{
    const int cx = R.X + R.W / 2, cy = R.Y + R.H / 2;
    return R.W > 330 && R.W <= 365 && R.H > 260 && R.H <= 315 && std::abs(cx - ScreenW / 2) <= 12 &&
           std::abs(cy - ScreenH / 2) <= 20;
}

// Waits up to Ms until Pass holds for the window's geometry.
template <typename F>
bool WaitGeometry(TXServer& X, Window W, F Pass, int Ms)
{
    for (int64_t until = NowMs() + Ms; NowMs() < until; SleepMs(100))
        if (Pass(X.Geometry(W)))
            return true;
    return false;
}

// Waits up to Ms until two screenshots half a second apart are the same and
// not all black; returns the last one.
std::vector<uint32_t> WaitStill(TXServer& X, int Ms)
{
    auto last = X.Screenshot();
    for (int64_t until = NowMs() + Ms; NowMs() < until;) {
        SleepMs(500);
        auto now = X.Screenshot();
        if (Difference(last, now) < 0.0005 && DistinctColours(now) > 1)
            return now;
        last = std::move(now);
    }
    return {};
}

// Pressing Key ends the program with status 0.
void KeyEndsWithStatusZero(TXServer& X, TProgram& Prog, const std::string& Key)
{
    ASSERT_EQ(X.XDoTool("key " + Key), 0);
    auto status = Prog.WaitExit(Patience);
    ASSERT_TRUE(status) << Key << " did not end the program";
    EXPECT_EQ(*status, 0);
}

// The "approx N fps" figures that Wine's fps channel logs every 1.5 s.
std::vector<double> FpsFigures(const fs::path& Log)
{
    std::ifstream in(Log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    std::regex figure("approx ([0-9.]+)fps");
    std::vector<double> out;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), figure); it != std::sregex_iterator(); ++it)
        out.push_back(std::stod((*it)[1]));
    return out;
}

void Save(TXServer& X, const std::string& Name)
{
    fs::path dir = QUANDOR_SCREENSHOT_DIR;
    std::error_code ec;
    fs::create_directories(dir, ec);
    X.SaveScreenshot(dir / (Name + ".png"));
}

std::string CaptionOf(Display* D, Window W) { return WindowName(D, W); }

// The Linux program plays Demo, recorded by the Windows one, in sync: its
// timedemo ends with status 0 only when every checksum matched.
void PlaysInSyncOnLinux(const fs::path& Demo, int Ms)
{
    TXServer bare(640, 480);
    TTempFolder linuxDir;
    TProgram play(bare, linuxDir.Path, {}, {QUANDOR_BINARY, "--timedemo", Demo.string()});
    const auto status = play.WaitExit(Ms);
    ASSERT_TRUE(status) << "the timedemo of " << Demo << " did not end";
    EXPECT_EQ(*status, 0) << ReadFileText(linuxDir.Path / "quandor.log");
    std::printf("%s", ReadFileText(linuxDir.Path / "quandor.log").c_str());
}

}  // namespace

TEST(Wine, FullScreenWalksSwitchesWithF10PacesFramesAndEndsWithEsc)
{
    TXServer x(ScreenW, ScreenH);
    TWindowManager wm(x);
    TWinePrefix prefix(x);
    TTempFolder dir;
    WriteCloset(dir.Path);
    CopyExe(dir.Path);
    x.MovePointer(ScreenW / 2, ScreenH / 2);
    TProgram prog(x, dir.Path, prefix.Env("-all,+fps"), Wine());

    auto win = x.WaitWindow(Caption, 2 * Patience);
    ASSERT_TRUE(win) << "no window";
    ASSERT_TRUE(WaitGeometry(x, *win, Covers, Patience)) << "full-screen does not cover the screen";
    EXPECT_TRUE(x.HasWindowState(*win, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE(x.CursorHidden());

    // Textured walls, floor and ceiling: many colours.
    std::vector<uint32_t> shot;
    EXPECT_TRUE(WaitFor([&] { return DistinctColours(shot = x.Screenshot()) > 500; }, Patience, 200))
        << DistinctColours(shot) << " colours";
    Save(x, "wine-full-screen");

    // Frames are presented no sooner than 34 ms apart: at most about 29.4 a
    // second. Wine averages over 1.5 s with a 16 ms clock, hence the margin.
    // How many frames a second it reaches is measured by
    // bench/measure_wine.sh, not here: a loaded machine draws fewer.
    const fs::path log = dir.Path / "quandor.log";
    ASSERT_TRUE(WaitFor([&] { return FpsFigures(log).size() >= 4; }, 2 * Patience, 200))
        << "Wine logged no frame rate";
    auto fps = FpsFigures(log);
    fps.erase(fps.begin());  // the start, before the first frames
    std::sort(fps.begin(), fps.end());
    std::printf("frames per second under Wine: median %.2f, highest %.2f of %zu figures\n", fps[fps.size() / 2],
                fps.back(), fps.size());
    EXPECT_LE(fps.back(), 30.5);

    // Holding Up walks the player toward the wall in front: the picture changes.
    auto before = WaitStill(x, Patience);
    ASSERT_FALSE(before.empty());
    // Held until the picture has changed by a good part.
    x.XDoTool("keydown Up");
    WaitFor([&] { return Difference(before, x.Screenshot()) > 0.1; }, Patience, 100);
    x.XDoTool("keyup Up");
    auto after = WaitStill(x, Patience);
    Save(x, "wine-after-up");
    EXPECT_GT(Difference(before, after), 0.05) << "Up does not walk";

    // F10: the designed window, not on top, with the arrow cursor.
    ASSERT_EQ(x.XDoTool("key F10"), 0);
    EXPECT_TRUE(WaitGeometry(x, *win, Designed, Patience)) << "windowed: " << Show(x.Geometry(*win));
    EXPECT_TRUE(WaitFor([&] { return !x.HasWindowState(*win, "_NET_WM_STATE_ABOVE"); })) << "kept on top";
    x.MovePointer(ScreenW / 2, ScreenH / 2);
    EXPECT_TRUE(WaitFor([&] { return !x.CursorHidden(); })) << "no cursor over the window";
    EXPECT_TRUE(WaitFor([&] { return DistinctColours(x.Screenshot()) > 100; }, Patience, 200))
        << "the windowed state draws nothing";
    Save(x, "wine-windowed");
    // Keys still reach the program after F10 (whose release, left to the
    // system, would enter menu mode on Windows): Down walks back.
    before = WaitStill(x, Patience);
    ASSERT_FALSE(before.empty());
    x.XDoTool("keydown Down");
    WaitFor([&] { return Difference(before, x.Screenshot()) > 0.05; }, Patience, 100);
    x.XDoTool("keyup Down");
    after = WaitStill(x, Patience);
    EXPECT_GT(Difference(before, after), 0.01) << "Down does nothing after F10";

    // F10 again: full-screen.
    ASSERT_EQ(x.XDoTool("key F10"), 0);
    EXPECT_TRUE(WaitGeometry(x, *win, Covers, Patience))
        << "full-screen again does not cover the screen: " << Show(x.Geometry(*win)) << ", outer "
        << Show(x.OuterGeometry(*win));
    Save(x, "wine-full-screen-again");

    KeyEndsWithStatusZero(x, prog, "Escape");
}


// Without Maps (here and beside the program, the same folder), and with a map
// named on the command line that is missing: the box names the file and,
// for a relative name, the folder it was looked for in; then the designed
// window stays until Esc, which ends with status 1.
TEST(Wine, AnErrorBoxNamingTheFileThenTheDesignedWindowThatEscCloses)
{
    TXServer x(ScreenW, ScreenH);
    TWindowManager wm(x);
    TWinePrefix prefix(x);
    TTempFolder temp;
    const fs::path dir = temp.Path / "Spiele Ø";
    fs::create_directories(dir);
    CopyExe(dir);
    const std::string folder = prefix.WindowsPath(dir);
    ASSERT_FALSE(folder.empty());
    const struct {
        std::vector<std::string> Args;
        std::string Box;
        int Exit;
    } cases[] = {
        {{}, "Maps\\MapFile.txt in " + folder + ": No such file or directory", 1},
        {{"Karte ✓.txt"}, "Karte ✓.txt in " + folder + ": No such file or directory", 1},
        {{"C:\\nirgends\\Größe.txt"}, "C:\\nirgends\\Größe.txt: No such file or directory", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Box);
        std::vector<std::string> cmd = Wine();
        cmd.insert(cmd.end(), c.Args.begin(), c.Args.end());
        TProgram prog(x, dir, prefix.Env(), cmd);

        // The box comes first, while the main window is not shown yet.
        auto box = x.WaitWindow(Caption, 2 * Patience);
        ASSERT_TRUE(box) << "no error box";
        TRect b = x.Geometry(*box);
        EXPECT_FALSE(Designed(b) || Covers(b)) << "the first window is not the box";
        Save(x, "wine-error-box");
        EXPECT_EQ(prefix.ReadBox(Caption, Patience), c.Box);

        std::optional<Window> win;
        for (int64_t until = NowMs() + Patience; NowMs() < until && !win; SleepMs(100))
            for (Window w : x.FindWindows(Caption))
                if (w != *box && Designed(x.Geometry(w)))
                    win = w;
        ASSERT_TRUE(win) << "no designed window after the box";
        EXPECT_TRUE(prog.Running());

        x.Focus(*win);
        ASSERT_EQ(x.XDoTool("key Escape"), 0);
        auto status = prog.WaitExit(Patience);
        ASSERT_TRUE(status) << "Esc did not end the program";
        EXPECT_EQ(*status, c.Exit);
    }
}

// Started without a console, by "start" as Explorer would, the usage, the
// version and errors before the window show in a box; the status is the one
// a console would see.
TEST(Wine, WithoutAConsoleTheProgramsWordsShowInABox)
{
    TXServer x(ScreenW, ScreenH);
    TWindowManager wm(x);
    TWinePrefix prefix(x);
    TTempFolder dir;
    CopyExe(dir.Path);
    const struct {
        std::vector<std::string> Args;
        std::string Starts;
        int Exit;
    } cases[] = {
        {{"--help"}, "usage: quandor [MAP]\n", 0},
        {{"--version"}, "quandor 0.", 0},
        {{"--frobnicate"}, "quandor: unknown option '--frobnicate'\nusage: quandor [MAP]", 2},
        {{"--play", "nichts ✓.qdm"}, "quandor: nichts ✓.qdm: No such file or directory", 2},
        {{"--record", "kein Ordner\\x.qdm"}, "quandor: cannot record: kein Ordner\\x.qdm: No such file or directory", 2},
        {{"--join", "127.0.0.1:" + std::to_string(FreeLoopbackPort())}, "quandor: cannot join 127.0.0.1", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args[0]);
        std::vector<std::string> cmd{"wine", "start", "/wait", "quandor.exe"};
        cmd.insert(cmd.end(), c.Args.begin(), c.Args.end());
        TProgram prog(x, dir.Path, prefix.Env(), cmd);
        const std::optional<std::string> text = prefix.ReadBox(Caption, 2 * Patience);
        ASSERT_TRUE(text) << "no box";
        EXPECT_EQ(text->rfind(c.Starts, 0), 0u) << *text;
        auto status = prog.WaitExit(Patience);
        ASSERT_TRUE(status) << "the program did not end with its box";
        EXPECT_EQ(*status, c.Exit);
    }
}

TEST(Wine, AltF4ClosesWithStatusZero)
{
    TXServer x(ScreenW, ScreenH);
    TWindowManager wm(x);
    TWinePrefix prefix(x);
    TTempFolder dir;
    WriteCloset(dir.Path);
    CopyExe(dir.Path);
    TProgram prog(x, dir.Path, prefix.Env(), Wine());
    auto win = x.WaitWindow(Caption, 2 * Patience);
    ASSERT_TRUE(win) << "no window";
    ASSERT_TRUE(WaitGeometry(x, *win, Covers, Patience));
    ASSERT_FALSE(WaitStill(x, Patience).empty()) << "nothing drawn";
    KeyEndsWithStatusZero(x, prog, "alt+F4");
}

// Both programs read a clock that stands still (a preloaded clock on Linux, a
// stand-in winmm.dll under Wine): the same seed, and the first frame stays.
// The Linux program runs on a bare server of the same size, where its window
// covers the screen before it is shown; under a manager it draws its first
// frame before the manager's full-screen answer, and with the clock stopped
// that frame would stay at the windowed size.
TEST(Wine, FirstFrameEqualsTheLinuxProgramsWithTheSameSeed)
{
    TXServer x(ScreenW, ScreenH);
    TWindowManager wm(x);
    TTempFolder dir;
    WriteCloset(dir.Path);
    CopyExe(dir.Path);
    fs::copy_file(QUANDOR_FROZEN_WINMM, dir.Path / "winmm.dll");
    const std::string clock = "QUANDOR_CLOCK_MS=1000000";

    std::vector<uint32_t> linux;
    {
        TXServer bare(ScreenW, ScreenH);
        bare.MovePointer(ScreenW / 2, ScreenH / 2);
        // The seed from the stopped clock, as the Windows program's, not the tests' fixed one.
        TProgram prog(bare, dir.Path, {"LD_PRELOAD=" QUANDOR_CLOCK_PROBE, clock, "QUANDOR_TEST_CLOCK_SEED="});
        auto win = bare.WaitWindow(Caption, 2 * Patience);
        ASSERT_TRUE(win);
        ASSERT_TRUE(WaitGeometry(bare, *win, Covers, Patience));
        linux = WaitStill(bare, Patience);
        ASSERT_FALSE(linux.empty());
        Save(bare, "wine-first-frame-linux");
    }

    TWinePrefix prefix(x);
    x.MovePointer(ScreenW / 2, ScreenH / 2);
    auto env = prefix.Env();
    env.push_back("WINEDLLOVERRIDES=winmm=n");
    env.push_back(clock);
    TProgram prog(x, dir.Path, env, Wine());
    auto win = x.WaitWindow(Caption, 2 * Patience);
    ASSERT_TRUE(win);
    ASSERT_TRUE(WaitGeometry(x, *win, Covers, Patience));
    auto windows = WaitStill(x, Patience);
    ASSERT_FALSE(windows.empty());
    Save(x, "wine-first-frame-windows");

    EXPECT_GT(DistinctColours(linux), 500u);
    EXPECT_EQ(Difference(linux, windows), 0.0) << "the first frames differ";
}

// F12 writes the frame on screen into the Pictures known folder, made where
// it is missing (here a name outside ASCII whose parent is missing too), and
// the caption shows where for a moment.
TEST(Wine, F12SavesTheFrameOnScreenInThePicturesFolderMadeForIt)
{
    TXServer x(ScreenW, ScreenH);
    TWindowManager wm(x);
    TWinePrefix prefix(x);
    const std::string pictures = "C:\\users\\Jürgen Ødegård\\Bilder ✓";
    const fs::path unixPictures = prefix.SetPicturesFolder(pictures);
    ASSERT_FALSE(unixPictures.empty());
    ASSERT_FALSE(fs::exists(unixPictures));
    TTempFolder dir;
    WriteCloset(dir.Path);
    CopyExe(dir.Path);
    x.MovePointer(ScreenW / 2, ScreenH / 2);
    TProgram prog(x, dir.Path, prefix.Env(), Wine());
    auto win = x.WaitWindow(Caption, 60000);
    ASSERT_TRUE(win) << "no window";
    ASSERT_TRUE(WaitGeometry(x, *win, Covers, 10000));
    ASSERT_FALSE(WaitStill(x, 20000).empty()) << "the picture does not stand still";

    ASSERT_EQ(x.XDoTool("key F12"), 0);
    const std::string saved = "Screenshot saved: ";
    std::string caption;
    for (int64_t until = NowMs() + 20000; NowMs() < until; SleepMs(100)) {
        caption = CaptionOf(x.X(), *win);
        if (caption.rfind(saved, 0) == 0)
            break;
    }
    ASSERT_EQ(caption.rfind(saved, 0), 0u) << "caption: " << caption;
    const std::string windowsPath = caption.substr(saved.size());
    EXPECT_EQ(windowsPath.rfind(pictures + "\\Quandor 20", 0), 0u) << windowsPath;
    EXPECT_TRUE(fs::is_directory(unixPictures));
    std::printf("saved under Wine as %s\n", windowsPath.c_str());
    const fs::path file = prefix.UnixPath(windowsPath);
    ASSERT_FALSE(file.empty()) << windowsPath;

    int w = 0, h = 0;
    const std::vector<uint32_t> png = DecodePng(file, &w, &h);
    std::error_code ec;
    fs::remove(file, ec);
    ASSERT_FALSE(png.empty()) << file << " does not decode";
    EXPECT_EQ(w, ScreenW);
    EXPECT_EQ(h, ScreenH);
    // The report is drawn in the picture for a while, never in the file.
    EXPECT_TRUE(WaitFor([&] { return MessagePixels(x.WindowShot(*win), w, h) > 200; }, 10000))
        << "the report is not drawn in the picture";
    Save(x, "wine-screenshot-message");
    EXPECT_EQ(MessagePixels(png, w, h), 0u) << "the report is in the picture saved";

    bool back = false;
    for (int64_t until = NowMs() + 15000; NowMs() < until && !back; SleepMs(100))
        back = CaptionOf(x.X(), *win) == Caption;
    EXPECT_TRUE(back) << "the caption stays " << CaptionOf(x.X(), *win);
    // Once the words have gone, the frame on screen is the picture saved.
    EXPECT_TRUE(WaitFor([&] { return MessagePixels(x.WindowShot(*win), w, h) == 0; }, 15000))
        << "the report stays in the picture";
    EXPECT_EQ(Difference(png, x.WindowShot(*win)), 0.0) << "the picture is not the frame on screen";
    KeyEndsWithStatusZero(x, prog, "Escape");
}


// Unpacked into a folder whose name is outside ASCII, the program plays a map
// of such a name given with its full path (as when dropped on the exe),
// records a demo of such a name, saves a picture into a Pictures folder that
// did not exist, and the timedemo plays the demo back in sync.
TEST(Wine, FromAFolderInAnyLanguageItPlaysADroppedMapAndRecordsAndPlaysADemo)
{
    TXServer x(ScreenW, ScreenH);
    TWindowManager wm(x);
    TWinePrefix prefix(x);
    const std::string pictures = "C:\\users\\Jürgen Ødegård\\Pictures";
    const fs::path unixPictures = prefix.SetPicturesFolder(pictures);
    ASSERT_FALSE(unixPictures.empty());
    ASSERT_FALSE(fs::exists(unixPictures));
    TTempFolder temp;
    const fs::path dir = temp.Path / "Jürgen Ødegård" / "Spiele" / "Quandor";
    fs::create_directories(dir);
    CopyExe(dir);
    fs::create_directories(dir / "Karten Ω 日本");
    fs::copy_file(fs::path(QUANDOR_SOURCE_DIR) / "Maps" / "Small.txt", dir / "Karten Ω 日本" / "Größe é.txt");
    const std::string map = prefix.WindowsPath(dir / "Karten Ω 日本" / "Größe é.txt");
    ASSERT_FALSE(map.empty());
    const std::string demo = "démo ✓ Ω.qdm";
    x.MovePointer(ScreenW / 2, ScreenH / 2);
    {
        std::vector<std::string> cmd = Wine();
        cmd.insert(cmd.end(), {"--record", demo, map});
        TProgram prog(x, dir, prefix.Env(), cmd);
        auto win = x.WaitWindow(Caption, 2 * Patience);
        ASSERT_TRUE(win) << "no window: " << ReadFileText(dir / "quandor.log");
        ASSERT_TRUE(WaitGeometry(x, *win, Covers, Patience));
        EXPECT_TRUE(WaitFor([&] { return DistinctColours(x.Screenshot()) > 100; }, Patience, 200))
            << "the map is not drawn";
        for (const char* step : {"keydown Up", "key c", "keyup Up", "key v", "key F12"}) {
            ASSERT_EQ(x.XDoTool(step), 0) << step;
            SleepMs(400);
        }
        const std::string saved = "Screenshot saved: " + pictures + "\\Quandor 20";
        EXPECT_TRUE(WaitFor([&] { return CaptionOf(x.X(), *win).rfind(saved, 0) == 0; }, Patience, 100))
            << CaptionOf(x.X(), *win);
        KeyEndsWithStatusZero(x, prog, "Escape");
    }
    size_t pngs = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(unixPictures, ec))
        pngs += e.path().extension() == ".png";
    EXPECT_EQ(pngs, 1u) << unixPictures;
    ASSERT_TRUE(fs::exists(dir / demo)) << "no demo of that name: " << ReadFileText(dir / "quandor.log");
    EXPECT_GT(fs::file_size(dir / demo), 100u);

    std::vector<std::string> cmd = Wine();
    cmd.insert(cmd.end(), {"--timedemo", demo});
    TProgram play(x, dir, prefix.Env(), cmd);
    const auto status = play.WaitExit(600000);
    ASSERT_TRUE(status) << "the timedemo did not end";
    EXPECT_EQ(*status, 0);
    const std::string log = ReadFileText(dir / "quandor.log");
    EXPECT_NE(log.find("timedemo " + demo + ": "), std::string::npos) << log;
    EXPECT_NE(log.find(", in sync"), std::string::npos) << log;
}

std::string Utf16Le(const std::string& Ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : Ascii)
        out += std::string{c, '\0'};
    return out;
}

uint32_t FileSum(const fs::path& File)
{
    const std::string bytes = ReadFileText(File);
    return DemoCrc32(0, bytes.data(), bytes.size());
}

// Maps and lists as Windows users save and keep them: Notepad's byte-order
// mark and "Unicode"; a shortcut whose "Start in" folder has no Maps; a list
// naming a missing map; --record naming the game's own files. Each start
// that plays is recorded, so its demo tells which map was played.
TEST(Wine, MapsAndListsAsUsersSaveThemAndStartsThatCannotPlay)
{
    TXServer x(ScreenW, ScreenH);
    TWindowManager wm(x);
    TWinePrefix prefix(x);
    TTempFolder temp;
    const fs::path game = temp.Path / "Spiele" / "Quandor";
    fs::create_directories(game);
    CopyExe(game);
    fs::copy(fs::path(QUANDOR_SOURCE_DIR) / "Maps", game / "Maps", fs::copy_options::recursive);
    const fs::path list = game / "Maps" / "MapFile.txt";
    const std::string small = ReadFileText(game / "Maps" / "Small.txt");
    const std::string exe = prefix.WindowsPath(game / "quandor.exe");
    ASSERT_FALSE(exe.empty());
    const fs::path elsewhere = temp.Path / "Desktop";
    fs::create_directories(elsewhere);
    const struct {
        const char* Name;
        std::string List;       // Maps\MapFile.txt
        std::string SmallText;  // Maps\Small.txt
        bool FromElsewhere;     // started in a folder without Maps, by the program's full name
        std::vector<std::string> Args;
        int Exit;
        std::string Says;    // in the box or the log
        const char* Played;  // the map the demo holds, or none
    } cases[] = {
        {"a list with a UTF-8 mark", "\xEF\xBB\xBFSmall.txt\r\n", small, false, {}, 0, "", "Small.txt"},
        {"a list and a map in UTF-16", Utf16Le("Small.txt\r\n"), Utf16Le(small), false, {}, 0, "", "Small.txt"},
        {"a shortcut starting in another folder", "Small.txt\r\n", small, true, {}, 0, "", "Small.txt"},
        {"a list naming a missing map", "Gone.txt\r\n", small, false, {}, 1,
         "Maps\\MapFile.txt names a map that is not there: Gone.txt in " + prefix.WindowsPath(game / "Maps") +
             ": No such file or directory",
         nullptr},
        {"recording over the list", "Small.txt\r\n", small, false,
         {"--record", "Maps\\..\\Maps\\MapFile.txt", "Maps\\Field.txt"}, 2, "the game reads this file", nullptr},
        {"recording into Maps", "Small.txt\r\n", small, false, {"--record", "Maps\\neu.qdm"}, 2,
         "this is the game's maps folder", nullptr},
    };
    x.MovePointer(ScreenW / 2, ScreenH / 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::ofstream(list, std::ios::binary | std::ios::trunc) << c.List;
        std::ofstream(game / "Maps" / "Small.txt", std::ios::binary | std::ios::trunc) << c.SmallText;
        const uint32_t listSum = FileSum(list);
        const fs::path folder = c.FromElsewhere ? elsewhere : game;
        const fs::path demo = folder / "spiel.qdm";
        fs::remove(demo);
        std::vector<std::string> cmd{"wine", c.FromElsewhere ? exe : std::string("quandor.exe")};
        if (c.Args.empty())
            cmd.insert(cmd.end(), {"--record", "spiel.qdm"});
        cmd.insert(cmd.end(), c.Args.begin(), c.Args.end());
        TProgram prog(x, folder, prefix.Env(), cmd);
        if (c.Exit == 2) {
            const auto status = prog.WaitExit(2 * Patience);
            ASSERT_TRUE(status);
            EXPECT_EQ(*status, 2);
            EXPECT_NE(ReadFileText(folder / "quandor.log").find(c.Says), std::string::npos)
                << ReadFileText(folder / "quandor.log");
        } else if (c.Exit == 1) {
            EXPECT_EQ(prefix.ReadBox(Caption, 2 * Patience), c.Says);
            std::optional<int> status;
            for (int i = 0; i < 100 && !status; ++i) {
                for (Window w : x.FindWindows(Caption))
                    x.Focus(w);
                x.XDoTool("key Escape");
                status = prog.WaitExit(300);
            }
            ASSERT_TRUE(status) << "Esc did not end the program";
            EXPECT_EQ(*status, 1);
        } else {
            auto win = x.WaitWindow(Caption, 2 * Patience);
            ASSERT_TRUE(win) << "no window: " << ReadFileText(folder / "quandor.log");
            ASSERT_TRUE(WaitGeometry(x, *win, Covers, Patience));
            EXPECT_TRUE(WaitFor([&] { return fs::exists(DemoPartialPath(demo.string())); }, Patience));
            SleepMs(1000);
            KeyEndsWithStatusZero(x, prog, "Escape");
        }
        EXPECT_EQ(FileSum(list), listSum) << "the list changed";
        EXPECT_FALSE(fs::exists(game / "Maps" / "neu.qdm"));
        if (c.Played) {
            TDemo d;
            std::string error;
            ASSERT_TRUE(LoadDemo(demo.string(), d, error)) << error;
            EXPECT_EQ(d.MapName, c.Played);
            EXPECT_TRUE(d.Ended);
        }
    }
}

// --help started without a console: the usage in a box of the program's own,
// whose text is in a fixed-width font (every character of every line one
// width, so the columns line up) and names the list with Windows' separator.
TEST(Wine, TheHelpBoxLinesUpItsColumnsWithWindowsPaths)
{
    TXServer x(ScreenW, ScreenH);
    TWindowManager wm(x);
    TWinePrefix prefix(x);
    TTempFolder dir;
    CopyExe(dir.Path);
    TProgram prog(x, dir.Path, prefix.Env(), {"wine", "start", "/wait", "quandor.exe", "--help"});
    ASSERT_TRUE(x.WaitWindow(Caption, 2 * Patience)) << "no box";
    SleepMs(500);
    Save(x, "wine-help-box");
    const std::optional<std::string> read = prefix.ReadBox(Caption, 2 * Patience, "positions");
    ASSERT_TRUE(read) << "no box";
    const std::string marker = "\n@@ positions\n";
    const size_t cut = read->find(marker);
    ASSERT_NE(cut, std::string::npos) << *read;
    const std::string text = read->substr(0, cut);
    EXPECT_EQ(text.rfind("usage: quandor [MAP]\n", 0), 0u) << text;
    EXPECT_NE(text.find("the one Maps\\MapFile.txt names"), std::string::npos) << text;
    EXPECT_EQ(text.find('/'), std::string::npos) << text;
    // Every character starts one width after the one before, on every line.
    std::istringstream positions(read->substr(cut + marker.size()));
    std::string line;
    int width = 0, lines = 0, first = -1;
    while (std::getline(positions, line)) {
        std::istringstream xs(line);
        std::vector<int> at((std::istream_iterator<int>(xs)), std::istream_iterator<int>());
        for (size_t i = 1; i < at.size(); ++i) {
            if (width == 0)
                width = at[1] - at[0];
            EXPECT_EQ(at[i] - at[i - 1], width) << "line " << lines << ", character " << i;
        }
        if (!at.empty()) {
            if (first < 0)
                first = at[0];
            EXPECT_EQ(at[0], first) << "line " << lines << " starts elsewhere";
        }
        ++lines;
    }
    EXPECT_GT(width, 3);
    EXPECT_GE(lines, 15);
    const auto status = prog.WaitExit(Patience);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
}

// A Linux host and a Windows joiner on loopback play one game in step: the
// host compares the joiner's checksums of every 16th tick. This needs the
// same sin, cos and atan results on both builds.
TEST(Wine, AWindowsJoinerPlaysInStepWithALinuxHost)
{
    TXServer hostX(640, 480);
    TTempFolder hostDir;
    fs::copy(fs::path(QUANDOR_SOURCE_DIR) / "Maps", hostDir.Path / "Maps", fs::copy_options::recursive);
    const std::string port = std::to_string(FreeLoopbackPort());
    TProgram host(hostX, hostDir.Path, {}, {QUANDOR_BINARY, "--host", "127.0.0.1:" + port, "--record", "host.qdm"});
    ASSERT_TRUE(hostX.WaitWindow(Caption, 15000));
    const fs::path hostLog = hostDir.Path / "quandor.log";
    ASSERT_TRUE(WaitLog(hostLog, "hosting", 5000)) << ReadFileText(hostLog);

    TXServer x(ScreenW, ScreenH);
    TWindowManager wm(x);
    TWinePrefix prefix(x);
    TTempFolder dir;  // no maps: they come from the host
    CopyExe(dir.Path);
    x.MovePointer(ScreenW / 2, ScreenH / 2);
    std::vector<std::string> cmd = Wine();
    cmd.insert(cmd.end(), {"--join", "127.0.0.1:" + port, "--record", "joiner.qdm"});
    TProgram joiner(x, dir.Path, prefix.Env(), cmd);
    ASSERT_TRUE(x.WaitWindow(Caption, 60000)) << "no window";
    ASSERT_TRUE(WaitLog(hostLog, "player 2 joins", 30000)) << ReadFileText(hostLog);
    hostX.XDoTool("key c");  // the bots chase
    const char* keys[] = {"Up", "Left", "Up", "Right", "Down", "period"};
    for (int i = 0; i < 30; ++i) {
        x.XDoTool(std::string("keydown ") + keys[i % 6]);
        hostX.XDoTool(std::string("keydown ") + keys[(i + 3) % 6]);
        SleepMs(1000);
        x.XDoTool(std::string("keyup ") + keys[i % 6]);
        hostX.XDoTool(std::string("keyup ") + keys[(i + 3) % 6]);
        if (i == 10)
            x.XDoTool("key space");  // new colours on both
        ASSERT_TRUE(host.Running());
    }
    KeyEndsWithStatusZero(x, joiner, "Escape");
    ASSERT_TRUE(WaitLog(hostLog, "player 2 (", 8000)) << ReadFileText(hostLog);
    KeyEndsWithStatusZero(hostX, host, "Escape");
    const std::string log = ReadFileText(hostLog);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("([0-9]+) players' checksums compared, ([0-9]+) differed"))) << log;
    EXPECT_GT(std::stol(m[1]), 20) << log;
    EXPECT_EQ(std::stol(m[2]), 0) << log;
    EXPECT_EQ(log.find("out of step"), std::string::npos) << log;
    EXPECT_NE(log.find("sends datagrams too"), std::string::npos) << log;  // Winsock's datagrams came

    // Each machine's demo holds the ticks it had every input of, and plays in
    // sync on the other build: the Windows joiner's on Linux, the Linux
    // host's on Windows.
    PlaysInSyncOnLinux(dir.Path / "joiner.qdm", 120000);
    fs::copy_file(hostDir.Path / "host.qdm", dir.Path / "host.qdm");
    std::vector<std::string> play = Wine();
    play.insert(play.end(), {"--timedemo", "host.qdm"});
    TProgram windows(x, dir.Path, prefix.Env(), play);
    const auto status = windows.WaitExit(300000);
    ASSERT_TRUE(status) << "the timedemo did not end";
    EXPECT_EQ(*status, 0) << ReadFileText(dir.Path / "quandor.log");
}

// The Windows build plays the shipped demo, recorded by the Linux build, in
// sync: a timedemo ends with status 0 only when every checksum matched. It
// is started as the how-to-play says, from the Command Prompt with its line
// redirected into a file.
TEST(Wine, PlaysTheShippedLinuxDemoInSync)
{
    TXServer x(ScreenW, ScreenH);
    TWindowManager wm(x);
    TWinePrefix prefix(x);
    TTempFolder dir;
    CopyExe(dir.Path);
    fs::copy_file(fs::path(QUANDOR_SOURCE_DIR) / "Demos" / "Colonnade.qdm", dir.Path / "Colonnade.qdm");
    TProgram prog(x, dir.Path, prefix.Env(),
                  {"wine", "cmd", "/c", "quandor.exe --timedemo Colonnade.qdm > timedemo.txt"});
    const auto status = prog.WaitExit(600000);
    ASSERT_TRUE(status) << "the timedemo did not end";
    EXPECT_EQ(*status, 0) << ReadFileText(dir.Path / "quandor.log");
    const std::string line = ReadFileText(dir.Path / "timedemo.txt");
    EXPECT_EQ(line.rfind("timedemo Colonnade.qdm: ", 0), 0u) << line;
    EXPECT_NE(line.find(" fps, in sync"), std::string::npos) << line;
}

// A game recorded by the Windows build, with the bots chasing, running,
// jumping, turning the view and mouse look, plays in sync on Linux.
// Recorded with smooth frames too, which S switches off and on again: the
// Windows program's ticks are the game's either way.
TEST(Wine, AGameRecordedOnWindowsPlaysInSyncOnLinux)
{
    TXServer x(ScreenW, ScreenH);
    TWindowManager wm(x);
    TWinePrefix prefix(x);
    for (const bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "with --smooth" : "without");
        TTempFolder dir;
        fs::copy(fs::path(QUANDOR_SOURCE_DIR) / "Maps", dir.Path / "Maps", fs::copy_options::recursive);
        CopyExe(dir.Path);
        x.MovePointer(ScreenW / 2, ScreenH / 2);
        std::vector<std::string> cmd = Wine();
        cmd.insert(cmd.end(), {"--record", "windows.qdm"});
        if (smooth)
            cmd.push_back("--smooth");
        {
            TProgram prog(x, dir.Path, prefix.Env(), cmd);
            auto win = x.WaitWindow(Caption, 60000);
            ASSERT_TRUE(win) << "no window";
            ASSERT_TRUE(WaitGeometry(x, *win, Covers, 10000));
            // Held keys are held for a while of play; the game's ticks, not this
            // pacing, decide what the demo holds.
            const char* steps[] = {"key c", "keydown shift+Up", "mousemove 700 360", "key v", "key s",
                                   "keyup shift+Up", "keydown Up", "key ctrl", "mousemove 620 420", "key s",
                                   "key c", "key v", "keyup Up", "key period", "mousemove 660 300"};
            for (const char* s : steps) {
                ASSERT_EQ(x.XDoTool(s), 0) << s;
                SleepMs(400);
                ASSERT_TRUE(prog.Running()) << "after " << s;
            }
            KeyEndsWithStatusZero(x, prog, "Escape");
        }
        ASSERT_GT(fs::file_size(dir.Path / "windows.qdm"), 100u);

        TXServer bare(ScreenW, ScreenH);
        TTempFolder linuxDir;
        TProgram play(bare, linuxDir.Path, {}, {QUANDOR_BINARY, "--timedemo", (dir.Path / "windows.qdm").string()});
        const auto status = play.WaitExit(600000);
        ASSERT_TRUE(status) << "the timedemo did not end";
        EXPECT_EQ(*status, 0) << ReadFileText(linuxDir.Path / "quandor.log");
    }
}

// A controller through XInput: the stand-in xinput1_4.dll beside the program
// (Wine's own XInput reads devices of the system, which a test cannot make),
// fed from a file this test writes. Plugged in after the start it walks,
// looks and changes the view, goes away mid-walk, leaves the keyboard
// working, keeps the game on a tap of Start and ends it held; the recorded
// game plays back in sync without it, under Wine and on Linux.
TEST(Wine, AControllerPlaysThroughXInputAndItsRecordedGamePlaysBackWithoutIt)
{
    TXServer x(ScreenW, ScreenH);
    TWindowManager wm(x);
    TWinePrefix prefix(x);
    TTempFolder dir;
    WriteCloset(dir.Path);
    CopyExe(dir.Path);
    fs::copy_file(QUANDOR_STAND_IN_XINPUT, dir.Path / "xinput1_4.dll");
    const fs::path state = dir.Path / "pad-state.txt";
    // XInput's bits and its y, which grows upward.
    constexpr int Start = 0x10, Y = 0x8000;
    auto pad = [&](bool Connected, int Buttons, int LeftY, int RightX) {
        const fs::path part = dir.Path / "pad-state.part";
        std::ofstream(part) << (Connected ? 1 : 0) << " " << Buttons << " 0 0 0 " << LeftY << " " << RightX << " 0\n";
        fs::rename(part, state);  // read whole or not at all
    };
    std::vector<std::string> env = prefix.Env();
    env.push_back("WINEDLLOVERRIDES=xinput1_4=n");
    env.push_back("QUANDOR_TEST_PAD_STATE=" + prefix.WindowsPath(state));
    x.MovePointer(ScreenW / 2, ScreenH / 2);
    std::vector<std::string> cmd = Wine();
    cmd.insert(cmd.end(), {"--record", "pad.qdm"});
    {
        TProgram prog(x, dir.Path, env, cmd);
        auto win = x.WaitWindow(Caption, 2 * Patience);
        ASSERT_TRUE(win) << "no window";
        ASSERT_TRUE(WaitGeometry(x, *win, Covers, Patience));
        const auto start = WaitStill(x, Patience);
        ASSERT_FALSE(start.empty());

        // Plugged in, the left stick forward walks toward the wall.
        pad(true, 0, 32767, 0);
        WaitFor([&] { return Difference(start, x.Screenshot()) > 0.1; }, Patience, 100);
        pad(true, 0, 0, 0);
        const auto walked = WaitStill(x, Patience);
        EXPECT_GT(Difference(start, walked), 0.05) << "the left stick does not walk";

        // The right stick turns the view.
        pad(true, 0, 0, 32767);
        WaitFor([&] { return Difference(ViewLines(walked), ViewLines(x.Screenshot())) > ViewsOther; }, Patience, 50);
        pad(true, 0, 0, 0);
        const auto turned = WaitStill(x, Patience);
        EXPECT_GT(Difference(ViewLines(walked), ViewLines(turned)), ViewsOther) << "the right stick does not look";

        // Y: the next view.
        pad(true, Y, 0, 0);
        WaitFor([&] { return Difference(turned, x.Screenshot()) > 0.02; }, Patience, 50);
        pad(true, 0, 0, 0);
        const auto third = WaitStill(x, Patience);
        EXPECT_GT(Difference(turned, third), 0.02) << "Y gives no other view";

        // Gone mid-walk: the walk is let go of and nothing else is pressed;
        // the game goes on and the keys work.
        pad(true, 0, 32767, 0);
        WaitFor([&] { return Difference(third, x.Screenshot()) > 0.02; }, Patience, 50);
        // The recording as it goes on.
        const fs::path partial = DemoPartialPath((dir.Path / "pad.qdm").string());
        const size_t eventsBefore = ReadDemo(partial).Events.size();
        fs::remove(state);
        const auto stopped = WaitStill(x, Patience);
        ASSERT_TRUE(prog.Running());
        const TDemo d = ReadDemo(partial);
        bool downFromPad = false;
        std::vector<TDemoEvent> after;
        for (size_t i = 0; i < d.Events.size(); ++i) {
            downFromPad |= d.Events[i].Kind == TRecordKind::KeyDown && d.Events[i].A == VKEY_UP;
            if (i >= eventsBefore)
                after.push_back(d.Events[i]);
        }
        EXPECT_TRUE(downFromPad) << "no Up from the stick in the demo";
        ASSERT_FALSE(after.empty()) << "nothing was let go of";
        for (const TDemoEvent& e : after)
            EXPECT_TRUE(e.Kind == TRecordKind::KeyUp && e.A == VKEY_UP) << "an event other than the walk's release";
        ASSERT_EQ(x.XDoTool("key m"), 0);
        EXPECT_TRUE(WaitFor([&] { return Difference(stopped, x.Screenshot()) > 0.0005; }, Patience, 100))
            << "M after the controller went shows no map";

        // Back again: a tap of Start keeps the game, Start held ends it.
        pad(true, 0, 0, 0);
        SleepMs(1500);  // found again within a second
        pad(true, Start, 0, 0);
        SleepMs(300);
        pad(true, 0, 0, 0);
        SleepMs(1500);
        ASSERT_TRUE(prog.Running()) << "a tap of Start ended the game";
        pad(true, Start, 0, 0);
        const auto status = prog.WaitExit(Patience);
        ASSERT_TRUE(status) << "Start held does not end the game";
        EXPECT_EQ(*status, 0);
    }
    ASSERT_GT(fs::file_size(dir.Path / "pad.qdm"), 100u);

    // Played back without a controller: under Wine, then on Linux.
    TTempFolder playDir;
    CopyExe(playDir.Path);
    fs::copy_file(dir.Path / "pad.qdm", playDir.Path / "pad.qdm");
    cmd = Wine();
    cmd.insert(cmd.end(), {"--timedemo", "pad.qdm"});
    {
        TProgram play(x, playDir.Path, prefix.Env(), cmd);
        const auto status = play.WaitExit(600000);
        ASSERT_TRUE(status) << "the timedemo under Wine did not end";
        EXPECT_EQ(*status, 0) << ReadFileText(playDir.Path / "quandor.log");
    }
    PlaysInSyncOnLinux(dir.Path / "pad.qdm", 600000);
}

// Four players, one of them the Windows build, for three minutes over a link
// of 100 ms each way, with 20 ms of jitter and 2% of the packets lost in each
// direction: the host in one network namespace, the joiners in another, each
// on an X server of its own; every player presses keys all the time and the
// bots chase. Then each quits with Esc. Every checksum the host compares is
// equal, no one falls out of step or is dropped, every joiner's datagrams
// come, and the Windows joiner's demo plays in sync on Linux.
TEST(Wine, FourPlayersOneOnWindowsStayInStepForMinutesOverASlowLossyLink)
{
    const std::string prefixOfNames = "qe2e-";
    const std::string why = TNamespacedLink::Unavailable(prefixOfNames);
    if (!why.empty())
        GTEST_SKIP() << why;
    TNamespacedLink link(prefixOfNames, 100, 20, 0.02);
    const std::string at = link.AddressA() + ":24680";
    const auto joinersNs = TNamespacedLink::In(link.NamespaceB());

    TMachine host, one, two;
    CopyShippedMaps(host.Dir.Path);
    host.Run({"--host", at, "--no-port-mapping"}, TNamespacedLink::In(link.NamespaceA()));  // no router here
    ASSERT_TRUE(WaitLog(host.LogPath(), "hosting", Patience)) << host.Log();
    one.Run({"--join", at}, joinersNs);
    ASSERT_TRUE(WaitLog(host.LogPath(), "player 2 joins", Patience)) << host.Log() << one.Log();
    two.Run({"--join", at}, joinersNs);
    ASSERT_TRUE(WaitLog(host.LogPath(), "player 3 joins", Patience)) << host.Log() << two.Log();

    TXServer x(640, 480);
    TWindowManager wm(x);
    TWinePrefix prefix(x);
    prefix.WaitServerEnded();
    TTempFolder dir;
    CopyExe(dir.Path);
    x.MovePointer(320, 240);
    std::vector<std::string> cmd = joinersNs;
    cmd.insert(cmd.end(), {"wine", "quandor.exe", "--join", at, "--record", "joiner.qdm"});
    TProgram windows(x, dir.Path, prefix.Env(), cmd);
    const fs::path windowsLog = dir.Path / "quandor.log";
    ASSERT_TRUE(x.WaitWindow(Caption, 2 * Patience)) << ReadFileText(windowsLog);
    ASSERT_TRUE(WaitLog(host.LogPath(), "player 4 joins", 2 * Patience)) << host.Log() << ReadFileText(windowsLog);
    host.Key("c");  // the bots chase

    // Each player holds a key for a few tenths of a second, lets it go for a
    // moment, and now and then presses Space (new colours everywhere) or C
    // five times (through every bot mode back to the chase).
    struct TPlayer {
        TXServer* X;
        std::string Held;
        int64_t Next = 0;
    };
    std::vector<TPlayer> players{{&host.X, ""}, {&one.X, ""}, {&two.X, ""}, {&x, ""}};
    const char* keys[] = {"Up", "Left", "Right", "Down", "period", "comma", "Up", "Up", "shift"};
    std::mt19937 random(20270104);
    auto between = [&](int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(random); };
    auto running = [&] { return host.Prog->Running() && one.Prog->Running() && two.Prog->Running() && windows.Running(); };
    const int64_t start = NowMs();
    const int64_t playMs = 180000;
    while (NowMs() - start < playMs) {
        TPlayer& p = *std::min_element(players.begin(), players.end(),
                                       [](const TPlayer& A, const TPlayer& B) { return A.Next < B.Next; });
        SleepMs(static_cast<int>(std::max<int64_t>(0, p.Next - NowMs())));
        if (p.Held.empty()) {
            p.Held = keys[between(0, 8)];
            p.X->XDoTool("keydown " + p.Held);
            p.Next = NowMs() + between(100, 500);
        } else {
            p.X->XDoTool("keyup " + p.Held);
            p.Held.clear();
            if (between(0, 59) == 0)
                p.X->XDoTool("key space");
            if (between(0, 199) == 0)
                p.X->XDoTool("key c c c c c");
            p.Next = NowMs() + between(0, 200);
        }
        ASSERT_TRUE(running()) << "host:\n" << host.Log() << "joiner 2:\n" << one.Log() << "joiner 3:\n" << two.Log()
                               << "Windows joiner:\n" << ReadFileText(windowsLog);
        ASSERT_TRUE(link.RelayRunning()) << link.RelayLog();
    }
    for (TPlayer& p : players)
        if (!p.Held.empty())
            p.X->XDoTool("keyup " + p.Held);

    // Before anyone quits: no one fell out of step or was dropped.
    const struct {
        const char* Who;
        std::string Log;
    } played[] = {{"host", host.Log()}, {"joiner 2", one.Log()}, {"joiner 3", two.Log()},
                  {"Windows joiner", ReadFileText(windowsLog)}};
    for (const auto& p : played) {
        EXPECT_EQ(p.Log.find("out of step"), std::string::npos) << p.Who << ":\n" << p.Log;
        EXPECT_EQ(p.Log.find("dropped"), std::string::npos) << p.Who << ":\n" << p.Log;
    }
    // Each joiner's datagrams came, Winsock's (player 4's) among them.
    for (const char* player : {"player 2", "player 3", "player 4"})
        EXPECT_NE(played[0].Log.find(std::string(player) + " sends datagrams too"), std::string::npos)
            << player << ":\n" << played[0].Log;

    // The joiners quit, then the host; the host sees each leave.
    KeyEndsWithStatusZero(x, windows, "Escape");
    EXPECT_TRUE(WaitLog(host.LogPath(), "player 4 (", Patience)) << host.Log();
    EXPECT_EQ(two.Esc(), 0) << two.Log();
    EXPECT_TRUE(WaitLog(host.LogPath(), "player 3 (", Patience)) << host.Log();
    EXPECT_EQ(one.Esc(), 0) << one.Log();
    EXPECT_TRUE(WaitLog(host.LogPath(), "player 2 (", Patience)) << host.Log();
    EXPECT_EQ(host.Esc(), 0) << host.Log();

    const std::string log = host.Log();
    const TSummary s = HostSummary(log);
    std::printf("game of four: %ld ticks in %.0f s, %ld checksums compared, %ld differed\n", s.Tick,
                (NowMs() - start) / 1000.0, s.Compared, s.Differed);
    // Three joiners send a checksum every 16 ticks: at least 10 ticks a
    // second, a loose bound for a loaded machine (the rate is measured, not
    // tested here).
    EXPECT_GT(s.Tick, playMs / 100) << log;
    EXPECT_GT(s.Compared, 3 * playMs / 100 / 16) << log;
    EXPECT_EQ(s.Differed, 0) << log;
    // Every leave was a player quitting.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("dropped") != std::string::npos) {
            EXPECT_NE(line.find("dropped: left the game"), std::string::npos) << line;
        }

    // The Windows joiner's demo holds the confirmed inputs and plays in sync
    // on Linux. (The host's took 128 s to play where this one took 47: it is
    // left out.)
    PlaysInSyncOnLinux(dir.Path / "joiner.qdm", 300000);
}

namespace {

// A Windows host at home behind a router: with NAT-PMP only it maps its port
// by NAT-PMP, spoken by the program itself; with UPnP only, through the
// system's UPnP NAT interface (Wine's), which does not tell the outside
// address. A Linux joiner on the internet side joins through the router's
// outside address; Esc removes the mapping, and so does the end of the
// session, for a host started again.
TEST(Wine, AWindowsHostBehindARouterMapsItsPortAndEscOrTheSessionsEndRemovesIt)
{
    const std::string prefixOfNames = "pmw";
    const std::string why = TNamespacedLink::Unavailable(prefixOfNames);
    if (!why.empty())
        GTEST_SKIP() << why;
    TXServer x(ScreenW, ScreenH);
    TWindowManager wm(x);
    TWinePrefix prefix(x);
    TTempFolder dir;
    CopyExe(dir.Path);
    fs::copy(fs::path(QUANDOR_SOURCE_DIR) / "Maps", dir.Path / "Maps", fs::copy_options::recursive);
    x.MovePointer(ScreenW / 2, ScreenH / 2);
    const fs::path hostLog = dir.Path / "quandor.log";
    const std::string at = std::string(THomeRouter::Outside) + ":24680";
    // A lease of 4 s, renewed every 2 s. Wine's own errors go to the log: a
    // host without windows says why.
    std::vector<std::string> env = prefix.Env("fixme-all");
    env.push_back("QUANDOR_PORT_MAPPING_LEASE=4");
    auto hostIn = [&](const THomeRouter& Router) {
        // Its Wine server starts in the home namespace: the last one has ended.
        prefix.WaitServerEnded();
        std::vector<std::string> cmd = TNamespacedLink::In(Router.HomeNamespace());
        cmd.insert(cmd.end(), {"wine", "quandor.exe", "--host"});
        return std::make_unique<TProgram>(x, dir.Path, env, cmd);
    };

    {
        THomeRouter router(prefixOfNames, false, true);
        auto host = hostIn(router);
        // The first program of a new Wine server in the namespace: on a
        // loaded machine (load 30 on 15 cores) its line once took over a minute.
        ASSERT_TRUE(WaitLog(hostLog, "by NAT-PMP: the others join " + at + " (--join " + at + ")", 4 * Patience))
            << ReadFileText(hostLog) << router.DaemonLog();
        ASSERT_TRUE(x.WaitWindow("Quandor - others join " + at, Patience));
        EXPECT_TRUE(THomeRouter::Forwards(router.Rules())) << router.Rules();
        // Past the lease the router still forwards the port: it was renewed.
        SleepMs(7000);
        EXPECT_TRUE(THomeRouter::Forwards(router.Rules())) << router.Rules() << router.DaemonLog();
        KeyEndsWithStatusZero(x, *host, "Escape");
        EXPECT_EQ(router.Rules().find("24680"), std::string::npos) << router.Rules() << router.DaemonLog();
    }

    THomeRouter router(prefixOfNames, true, false);
    const int64_t started = NowMs();
    auto host = hostIn(router);
    ASSERT_TRUE(WaitLog(hostLog, "the router forwards port 24680 (TCP and UDP) to this machine, by UPnP", 2 * Patience))
        << ReadFileText(hostLog) << router.DaemonLog();
    std::printf("mapped by UPnP %lld ms after the start\n", static_cast<long long>(NowMs() - started));
    ASSERT_TRUE(x.WaitWindow("Quandor - others join port 24680 of this network's public address", Patience));
    EXPECT_TRUE(THomeRouter::Forwards(router.Rules())) << router.Rules();
    TMachine joiner;
    joiner.Run({"--join", at}, TNamespacedLink::In(router.InternetNamespace()));
    ASSERT_TRUE(WaitLog(hostLog, "player 2 joins", Patience)) << ReadFileText(hostLog) << joiner.Log();
    EXPECT_TRUE(WaitLog(hostLog, "player 2 sends datagrams too", 10000)) << ReadFileText(hostLog);
    EXPECT_EQ(joiner.Esc(), 0) << joiner.Log();
    KeyEndsWithStatusZero(x, *host, "Escape");
    EXPECT_EQ(router.Rules().find("24680"), std::string::npos) << router.Rules() << router.DaemonLog();

    // The end of the session (log off, shut down): the program removes the
    // mapping when told, before the system ends it.
    auto again = hostIn(router);
    ASSERT_TRUE(WaitFor([&] { return THomeRouter::Forwards(router.Rules()); }, 2 * Patience))
        << ReadFileText(hostLog) << router.DaemonLog();
    std::string vars;
    for (const std::string& e : prefix.Env())
        vars += "'" + e + "' ";
    ASSERT_EQ(std::system(("env " + vars + "DISPLAY=" + x.Name() + " wineboot --end-session >/dev/null 2>&1").c_str()),
              0);
    EXPECT_TRUE(WaitFor([&] { return router.Rules().find("24680") == std::string::npos; }, 10000))
        << router.Rules() << router.DaemonLog();
    EXPECT_TRUE(again->WaitExit(Patience).has_value());
}

}  // namespace
