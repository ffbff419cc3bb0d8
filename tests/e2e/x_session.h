// End-to-end harness: a private Xvfb server, the real program started in a
// folder of our choosing, xdotool for real key presses and Xlib to look at
// windows and pixels.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct TRect {
    int X, Y, W, H;
};

class TXServer {
public:
    explicit TXServer(int Width = 1280, int Height = 720);
    ~TXServer();
    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;

    const std::string& Name() const { return DisplayName; }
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
    // The window is mapped and all its ancestors are.
    bool Viewable(Window W);
    // _NET_WM_STATE of the window holds this state (e.g. "_NET_WM_STATE_ABOVE").
    bool HasWindowState(Window W, const std::string& State);
    // The whole screen as 0xRRGGBB values, row by row from the top.
    std::vector<uint32_t> Screenshot();
    // Writes a screenshot as a PNG.
    void SaveScreenshot(const std::filesystem::path& Path);
    // The cursor image shown now is fully transparent.
    bool CursorHidden();
    void Focus(Window W);
    void MovePointer(int X, int Y);
    // Runs xdotool with these arguments on this display; returns its exit status.
    int XDoTool(const std::string& Args);

private:
    pid_t ServerPid = -1;
    Display* Dpy = nullptr;
    std::string DisplayName;
    int ScreenW, ScreenH;
};

// A window manager (openbox with a minimal configuration of our own) on the
// server's display, managing it from construction until destruction.
class TWindowManager {
public:
    explicit TWindowManager(TXServer& Server);
    ~TWindowManager();
    TWindowManager(const TWindowManager&) = delete;
    TWindowManager& operator=(const TWindowManager&) = delete;

    bool Running();

private:
    pid_t Pid = -1;
    std::filesystem::path ConfigFolder;
};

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

// A fresh folder under /tmp, removed when the object goes.
struct TTempFolder {
    std::filesystem::path Path;
    TTempFolder();
    ~TTempFolder();
};

// Copies the shipped Maps folder into Folder.
void CopyShippedMaps(const std::filesystem::path& Folder);

void SleepMs(int Ms);
// Milliseconds of a steady clock.
int64_t NowMs();

// Resident memory of a process in kilobytes (VmRSS), or -1 when unreadable.
long ResidentKb(pid_t Pid);
// The buffer swap times that the swap probe logged, in microseconds.
std::vector<int64_t> ReadSwapLog(const std::filesystem::path& Log);

// Share of pixels that differ between two screenshots.
double Difference(const std::vector<uint32_t>& A, const std::vector<uint32_t>& B);
// Number of distinct colours in a screenshot.
size_t DistinctColours(const std::vector<uint32_t>& Shot);
