// End-to-end harness: a private Xvfb server, the real program started in a
// folder of our choosing, xdotool for real key presses and Xlib to look at
// windows and pixels.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TTempFolder;

// The window's caption: _NET_WM_NAME, else WM_NAME.
std::string WindowName(Display* D, Window W);

struct TRect {
    int X, Y, W, H;
};

class TXServer {
public:
    explicit TXServer(int Width = 1280, int Height = 720);
    // Connects to a display that someone else runs (Auth: its XAUTHORITY file).
    TXServer(const std::string& Display, const std::string& Auth);
    ~TXServer();
    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;

    const std::string& Name() const { return DisplayName; }
    // The XAUTHORITY file of a display we did not start; empty for our own.
    const std::string& Auth() const { return AuthFile; }
    Display* X() const { return Dpy; }
    int Width() const { return ScreenW; }
    int Height() const { return ScreenH; }

    // Viewable top-level windows whose name is Title (WM_NAME or _NET_WM_NAME).
    std::vector<Window> FindWindows(const std::string& Title);
    // Waits up to Ms for exactly one such window and returns it.
    std::optional<Window> WaitWindow(const std::string& Title, int Ms);
    TRect Geometry(Window W);
    // The window with its frame: the ancestor that is a child of the root
    // (the window itself when no window manager has reparented it).
    TRect OuterGeometry(Window W);
    // That ancestor itself.
    Window TopLevel(Window W);
    // The bounds with the frame that the window manager says it drew
    // (_NET_FRAME_EXTENTS; its frame window may hold invisible borders too),
    // else OuterGeometry.
    TRect FramedBounds(Window W);
    // The window is mapped and all its ancestors are.
    bool Viewable(Window W);
    // _NET_WM_STATE of the window holds this state (e.g. "_NET_WM_STATE_ABOVE").
    bool HasWindowState(Window W, const std::string& State);
    // The whole screen as 0xRRGGBB values, row by row from the top.
    std::vector<uint32_t> Screenshot();
    // The window's own contents, the same way (Width() is not its row length).
    std::vector<uint32_t> WindowShot(Window W);
    // Top-level windows (children of the root) from the bottom of the stack up.
    std::vector<Window> Stack();
    // Writes a screenshot as a PNG.
    void SaveScreenshot(const std::filesystem::path& Path);
    // Writes a screenshot taken before as a PNG.
    void SaveScreenshot(const std::filesystem::path& Path, const std::vector<uint32_t>& Shot);
    // The cursor image shown now is fully transparent.
    bool CursorHidden();
    void Focus(Window W);
    void MovePointer(int X, int Y);
    // Runs xdotool with these arguments on this display; returns its exit status.
    int XDoTool(const std::string& Args);

private:
    pid_t ServerPid = -1;
    std::unique_ptr<TTempFolder> LogFolder;  // the server's log
    Display* Dpy = nullptr;
    std::string DisplayName;
    std::string AuthFile;
    int ScreenW, ScreenH;
};

// A window manager on the server's display, managing it from construction
// until destruction, with a home, configuration and session bus of its own.
// Name is its program: openbox, metacity, mutter, kwin_x11, xfwm4, icewm,
// fluxbox or i3. Throws when it is not installed or does not come up.
class TWindowManager {
public:
    explicit TWindowManager(TXServer& Server, const std::string& Name = "openbox");
    ~TWindowManager();
    TWindowManager(const TWindowManager&) = delete;
    TWindowManager& operator=(const TWindowManager&) = delete;

    bool Running();

private:
    pid_t Pid = -1;
    pid_t BusPid = -1;
    std::unique_ptr<TTempFolder> ConfigFolder;
};

// A Wayland desktop without a screen, with one 1280 x 720 virtual monitor
// and its XWayland: GNOME's (mutter --headless, Compositor "mutter"), KDE's
// (kwin_wayland --virtual, Compositor "kwin"; its seat has no pointer) or
// sway's (headless wlroots, Compositor "sway"; its seat has a keyboard or a
// pointer only while a virtual one is there: wtype, the tests' own pointer).
// Throws when it does not come up. Monitors: how many 1280 x 720 monitors
// mutter gives it, side by side.
class TWaylandDesktop {
public:
    explicit TWaylandDesktop(const std::string& Compositor = "mutter", int Monitors = 1);
    ~TWaylandDesktop();
    TWaylandDesktop(const TWaylandDesktop&) = delete;
    TWaylandDesktop& operator=(const TWaylandDesktop&) = delete;

    // XWayland's display and its XAUTHORITY file.
    const std::string& XDisplay() const { return XDisplayName; }
    const std::string& XAuthority() const { return Auth; }
    // The session bus the compositor serves its D-Bus interfaces on.
    const std::string& BusAddress() const { return Bus; }
    // What a native Wayland client needs to reach the compositor.
    std::vector<std::string> WaylandEnvironment() const;
    bool Running();

private:
    pid_t Pid = -1;
    pid_t BusPid = -1;
    std::unique_ptr<TTempFolder> Folder;
    std::string XDisplayName, Auth, Bus;
    std::string Socket = "quandor-wl";  // the Wayland display's name
};

// The seed the program's clock gives in every test that names none
// (QUANDOR_TEST_CLOCK_SEED), so that where the bots go is the same each run.
constexpr uint32_t DefaultClockSeed = 20270101;

class TProgram {
public:
    // Starts the program (or Command, when given) with Folder as its current
    // directory.
    TProgram(const TXServer& Server, const std::filesystem::path& Folder, const std::vector<std::string>& Env = {},
             const std::vector<std::string>& Command = {});
    ~TProgram();
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    pid_t Pid() const { return ChildPid; }
    // Waits up to Ms for the process to end; its exit status, or nullopt.
    std::optional<int> WaitExit(int Ms);
    bool Running();

private:
    pid_t ChildPid = -1;
    std::optional<int> ExitStatus;
};

// A fresh folder in the temporary folder ($TMPDIR, else /tmp), removed when
// the object goes. When the running test has failed by then, the folder (its
// logs) is moved under the build folder instead, and its new place printed.
struct TTempFolder {
    std::filesystem::path Path;
    explicit TTempFolder(const char* Prefix = "quandor-e2e");
    ~TTempFolder();
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;
};

// A new folder in the temporary folder, named Prefix and six random characters.
std::filesystem::path MakeTempFolder(const char* Prefix);

// Copies the shipped Maps folder into Folder.
void CopyShippedMaps(const std::filesystem::path& Folder);

// The deadline for a state that the tests wait for (a window's geometry, a
// presented frame, a manager's answer, an exit): generous enough for a loaded
// two-core machine. Checks wait for states, not for a time.
constexpr int Patience = 30000;

// Waits up to Ms for Good, checked every EveryMs; whether it held.
bool WaitFor(const std::function<bool()>& Good, int Ms = Patience, int EveryMs = 50);
// Waits up to Ms until More frames beyond the Since first are in the swap log.
bool WaitFrames(const std::filesystem::path& SwapLog, size_t Since, size_t More, int Ms = Patience);

// Starts Argv in Folder (none: here) with Env added, its output into the
// file Log; its pid.
pid_t Spawn(const std::vector<std::string>& Argv, const std::filesystem::path& Folder,
            const std::vector<std::string>& Env, const std::string& Log);

void SleepMs(int Ms);
// Milliseconds of a steady clock.
int64_t NowMs();

// A whole file's text; empty when it cannot be read.
std::string ReadFileText(const std::filesystem::path& File);
// The display number an X server started with -displayfd writes to Fd once
// it listens; empty when it ends first or Until (NowMs) passes.
std::string ReadDisplayNumber(int Fd, int64_t Until);
// Waits up to Ms for a program's log to hold Text.
bool WaitLog(const std::filesystem::path& Log, const std::string& Text, int Ms);
// A traced program's log (QUANDOR_TRACE=1) says, after its last F10, What:
// "settled" once its window has settled; or Then after that.
bool SaidSinceLastF10(const std::filesystem::path& Log, const std::string& What, const std::string& Then = "");
// A loopback TCP port that nothing listens on now.
uint16_t FreeLoopbackPort();

// Resident memory of a process in kilobytes (VmRSS), or -1 when unreadable.
long ResidentKb(pid_t Pid);
// The buffer swap times that the swap probe logged, in microseconds.
std::vector<int64_t> ReadSwapLog(const std::filesystem::path& Log);

// The error box of a start that failed (a window named "Quandor"),
// dismissed with Return, then Esc until the program ends: its status, or none.
std::optional<int> BoxThenEsc(TXServer& X, TProgram& P);

// Share of pixels that differ between two screenshots.
double Difference(const std::vector<uint32_t>& A, const std::vector<uint32_t>& B);
// A PNG file as 0xRRGGBB values, row by row from the top, with its size;
// empty when it does not decode.
std::vector<uint32_t> DecodePng(const std::filesystem::path& File, int* Width = nullptr, int* Height = nullptr);
// The newest of the pictures in Folder once it holds more than Taken (F12's,
// just asked for), decoded once written whole; Taken becomes their number.
// Empty, with a failure, when none comes.
std::vector<uint32_t> NewestPicture(const std::filesystem::path& Folder, size_t& Taken);
// Mouse look's views of the closet maps: a switch rebuilds the textures, and
// with them the red noise of the bricks; their green and blue, and so the
// mortar's lines, stay as they were. Two views are the same up to a few
// pixels of rounding (ViewsSame), against views of another direction that
// differ in most of their pixels (ViewsOther).
std::vector<uint32_t> ViewLines(std::vector<uint32_t> Shot);
constexpr double ViewsSame = 0.02;
constexpr double ViewsOther = 0.2;

// Pixels of the message line's letters (a light yellow no scene of the game
// has) in the bottom left quarter of a Width x Height shot: where the line
// is drawn for a few seconds after a screenshot, a failed recording, ...
size_t MessagePixels(const std::vector<uint32_t>& Shot, int Width, int Height);

// Number of distinct colours in a screenshot.
size_t DistinctColours(const std::vector<uint32_t>& Shot);
