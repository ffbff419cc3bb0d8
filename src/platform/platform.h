// The platform layer: the one window, its message loop and timer, input, the
// tick count, the cursor, the OpenGL context and the error box. Everything
// outside src/platform reaches the operating system only through this header.
//
// Four backends implement it: platform_sdl.cpp (SDL2: a real window on a
// Linux desktop, X11 first), platform_win32.cpp (Win32 and WGL: the Windows
// program), platform_web.cpp (a page's canvas and WebGL under the GL 1.1
// layer in webgl/: the browser build) and platform_headless.cpp (an
// offscreen Mesa context with a scripted clock and input, for tests; its
// extra controls are in headless.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Virtual-key codes delivered with key events: the system's values, under names
// of our own that no system header defines as macros.
enum : int {
    VKEY_SPACE = 32,
    VKEY_ESCAPE = 27,
    VKEY_SHIFT = 16,
    VKEY_CONTROL = 17,
    VKEY_LEFT = 37,
    VKEY_UP = 38,
    VKEY_RIGHT = 39,
    VKEY_DOWN = 40,
    VKEY_ADD = 107,
    VKEY_SUBTRACT = 109,
    VKEY_F10 = 121,
    VKEY_F12 = 123,
    VKEY_OEM_COMMA = 188,
    VKEY_OEM_PERIOD = 190,
    // Letters are their upper-case ASCII codes: 'B' 66, 'C' 67, 'F' 70, ...
};

// Modifier state carried by key events.
struct TShiftState {
    bool Shift;
    bool Ctrl;
};

// The window's event handlers; the platform calls them from its message loop.
struct TWindowHandlers {
    void (*KeyDown)(int Key, TShiftState Shift);  // repeats included
    void (*KeyUp)(int Key, TShiftState Shift);
    void (*MouseMove)(int X, int Y);              // client pixels
    void (*Paint)();                               // a repaint is due
    void (*Resize)();                              // the client size changed
    void (*Timer)();                               // the periodic timer is due
};

// The pixel format wish; the platform takes the closest format it has.
struct TPixelFormatRequest {
    bool DoubleBuffer;
    int ColorBits, RedBits, GreenBits, BlueBits, AlphaBits;
    int AccumBits, AccumRedBits, AccumGreenBits, AccumBlueBits, AccumAlphaBits;
    int DepthBits, StencilBits;
};

using TDeviceContext = void*;
using TRenderContext = void*;

// Starts the window system. Called by the program entry first of all.
void PlatInit();
// Ends it. Called by the program entry last of all.
void PlatShutdown();

// Records the main window's designed properties (caption, outer bounds,
// sizeable, normal, not on top, default cursor); the native window is made on
// first need and is shown when the message loop starts. Called by the entry.
void PlatCreateMainWindow(const char* Caption, int Left, int Top, int Width, int Height);
// Called by the entry before FormCreate.
void PlatSetHandlers(const TWindowHandlers& Handlers);

// Display state pieces, called by the F10 switch, Esc exit and start-up in the
// order border, window state, style, cursor. Full-screen covers the window's
// monitor; the windowed state comes back at the window's last normal bounds
// (where the user moved and sized it, frame included), and at the designed
// size centred on the window's monitor while it has none of its own yet.
void PlatSetBorderSizeable(bool Sizeable);
void PlatSetMaximised(bool Maximised);
void PlatSetStayOnTop(bool OnTop);
void PlatSetCursorVisible(bool Visible);

// The window's caption, UTF-8, kept for a native window made later; called by
// the screenshot's report, the demo playback and when those reports end.
void PlatSetCaption(const char* Text);

// Client area in pixels; called by FormResize and ResetTo2D.
void PlatGetClientSize(int& Width, int& Height);
// Ends the message loop after the current message; called by the Esc exit and
// the first tick of a missing map.
void PlatCloseWindow();
// The native window was destroyed from outside the program (another X
// client); the message loop has ended for it. Called by the entry.
bool PlatWindowLost();
// Asks for a repaint of the whole client area; called by FormResize.
void PlatInvalidate();

// Shows the window and dispatches messages until it is closed: input as it
// arrives, then a pending repaint, then a due timer message (never queued up).
// Mouse moves do not queue up either: a run of them, or a cursor warp, comes
// as one move at the pointer's position when the loop gets to it. A game
// controller is read just before each timer message and heard of only as
// key events and mouse moves (pad_map.h): the first one plugged in plays.
// Called by the program entry. Nothing is thrown out of it, which lets the
// browser's backend suspend the loop between animation frames.
void PlatRunMessageLoop() noexcept;

// The one periodic timer; called for Timer1's Enabled changes.
void PlatSetTimer(bool Enabled, unsigned IntervalMs);

// Milliseconds since system start, wrapping at 2^32; called by the pacing.
uint32_t PlatTickCount();
// A clock value for seeding the random generator; called through Randomize.
uint32_t PlatClockSeed();
// Sleeps about Ms milliseconds; called by the pacing before it polls.
void PlatSleep(unsigned Ms);
// Gives the processor away for a moment while the pacing polls the tick count.
void PlatYield();

// "The screen" is the monitor the window is on: positions count from its
// top-left corner and its size is the screen size, so that in full-screen,
// where the client area covers that monitor, cursor and client positions
// agree wherever the monitor sits on the desktop (left of or above another
// one too). With one monitor it is the whole desktop.
//
// Cursor position in screen pixels, read (where the pointer is at this
// moment) and set; called by mouse look, start-up and the F10 switch. Where
// mouse look runs on relative motion (Wayland, natively or through XWayland,
// which lets no client move the pointer), the position is the platform's
// own: each motion moves it and a set puts it where it is set.
void PlatGetCursorPos(int& X, int& Y);
void PlatSetCursorPos(int X, int Y);
// Screen size in pixels; called by mouse look.
void PlatGetScreenSize(int& Width, int& Height);

// The rendering context, called by CreateRenderContext / DestroyRenderContext.
TDeviceContext PlatGetDC();  // makes the native window if it does not exist yet
int PlatChoosePixelFormat(TDeviceContext DC, const TPixelFormatRequest& Request);
void PlatSetPixelFormat(TDeviceContext DC, int Format, const TPixelFormatRequest& Request);
TRenderContext PlatCreateContext(TDeviceContext DC);
void PlatMakeCurrent(TDeviceContext DC, TRenderContext RC);  // nullptrs: none current
void PlatDeleteContext(TRenderContext RC);
void PlatReleaseDC(TDeviceContext DC);
// Presents the back buffer; without smooth frames it does not wait for the
// vertical retrace. Called by FormPaint after the pacing.
void PlatSwapBuffers(TDeviceContext DC);

// Smooth frames (frame_loop.h): while on, the message loop runs the timer's
// ticks in the paced frame's rhythm and, between them, calls the paint
// handler whenever a frame is due at the display's refresh rate, or at most
// Cap frames a second (negative: the display's rate, 60 where it reports
// none; 0: no cap), the swap waiting for the retrace where the system lets it
// (not for Cap 0). Repaint requests then wait for the next frame. Off, the
// loop is the one above. False where the backend has no smooth frames.
bool PlatSetSmoothFrames(bool On, int Cap);
// Microseconds of a monotonic clock: the moment a smooth frame is drawn for.
uint64_t PlatMicroseconds();

// The program's arguments as UTF-8, without the program's own name. The entry
// hands over main's; a backend whose system has a truer source uses that.
std::vector<std::string> PlatCommandLine(int Argc, char** Argv);
// The user's pictures folder as a UTF-8 path, whether or not it exists yet
// (on Windows the Pictures known folder, made if it is missing); empty, with
// Why, when none can be told. Called by the screenshot.
std::string PlatPicturesFolder(std::string& Why);

// Modal error box; called by FormCreate when start-up fails.
void PlatErrorBox(const char* Title, const char* Text);

// Where the program's words go. Called by the entry first of all: a program
// started from a console whose system gives it no standard output of its own
// (a Windows program of the windowed kind) writes to that console.
void PlatStartOutput();
// Words for the user: the usage, the version, an error that ends the program
// before its window, the timedemo's result. They go to standard output (Info)
// or standard error (Error) when the program has one or a console; otherwise,
// as for a Windows program started from Explorer, into a message box titled
// Title. Text ends in a newline.
enum class TTellKind { Info, Error };
void PlatTell(TTellKind Kind, const char* Title, const std::string& Text);

// Files, named in UTF-8. On Windows the system's wide calls take the name, so
// that a name in any language opens; elsewhere the name's bytes are the name.
// Failures set errno. Called by the map, demo and screenshot code.
std::FILE* PlatOpenFile(const std::string& Path, const char* Mode);  // fopen's modes
enum class TFileKind { Missing, Regular, Folder, Other, Unknown };   // Unknown: cannot be asked (errno)
TFileKind PlatFileKind(const std::string& Path);
bool PlatEnterFolder(const std::string& Path);  // becomes the current folder
std::string PlatCurrentFolder();                 // empty when it cannot be told
bool PlatRemoveFile(const std::string& Path);
// Puts From in To's place in one step, over a file that is there; false with errno.
bool PlatReplaceFile(const std::string& From, const std::string& To);
// Folders besides the current one that may hold the game's "Maps", in the
// order they are looked in: the program's own folder, then on Linux the
// package's installed data folder.
std::vector<std::string> PlatGameFolders();
// The system's folder separator (a backslash on Windows), for names shown to the user.
char PlatFolderSeparator();
// True for a name that does not depend on the current folder.
bool PlatAbsolutePath(const std::string& Path);

// Network: TCP streams, non-blocking, with Nagle's algorithm off, and UDP
// datagrams. A socket is a handle above 0; failures come back as values with
// the system's words. Called by the network game only.
enum class TNetStatus { Ok, WouldBlock, Closed, Failed };

struct TNetResult {
    TNetStatus Outcome;
    size_t Bytes;       // sent or received, for Ok
    std::string Error;  // for Failed
};

// A datagram peer's address, as the system gives it; Size 0: none.
struct TNetAddress {
    uint8_t Bytes[32] = {};
    uint8_t Size = 0;

    bool operator==(const TNetAddress&) const = default;
};

// Listens on Address (empty: every interface; a name, an IPv4 or an IPv6
// address) and Port. Returns the handle, or 0 with Error.
int PlatNetListen(const std::string& Address, uint16_t Port, std::string& Error);
// A connection waiting on a listening socket: its handle and the peer's
// address, or 0 (Error empty: none is waiting).
int PlatNetAccept(int Listener, std::string& Peer, std::string& Error);
// Starts a connection to Host, which may have several addresses (IPv6 and
// IPv4): each is tried in turn, the next when one fails or has not answered
// in NetConnectTryMs. PlatNetConnectDone says when one is made.
constexpr uint32_t NetConnectTryMs = 3000;
int PlatNetConnect(const std::string& Host, uint16_t Port, std::string& Error);
// 1 connected, 0 not yet, -1 every address failed (Error names each).
int PlatNetConnectDone(int Socket, std::string& Error);
// After PlatNetConnectDone gave -1: every address refused, nothing listens there.
bool PlatNetConnectRefused(int Socket);
// Sends or receives what the system takes or has now, never waiting.
// Receive gives Closed when the peer has ended the stream.
TNetResult PlatNetSend(int Socket, const void* Data, size_t Size);
TNetResult PlatNetReceive(int Socket, void* Data, size_t Size);

// Datagrams on Address and Port, as PlatNetListen takes them; or 0 with Error.
int PlatNetDatagramListen(const std::string& Address, uint16_t Port, std::string& Error);
// Datagrams towards the other end of a connected stream: the handle, with
// Peer the stream's peer address and port; or 0 with Error.
int PlatNetDatagramToPeer(int Stream, TNetAddress& Peer, std::string& Error);
// One datagram sent whole, or received whole with its sender (WouldBlock:
// none is waiting). A datagram larger than Size is cut.
TNetResult PlatNetSendTo(int Socket, const TNetAddress& To, const void* Data, size_t Size);
TNetResult PlatNetReceiveFrom(int Socket, TNetAddress& From, void* Data, size_t Size);
void PlatNetClose(int Socket);
// Ends connections so that each peer reads everything, then the end: sends
// the end of each stream and reads what comes until each peer's end, or for
// WaitMs at most in all, then closes them.
void PlatNetEndStreams(const std::vector<int>& Sockets, uint32_t WaitMs);

// Port mapping: asks the router in front of this machine to forward Port,
// TCP and UDP, to it for LeaseSeconds: NAT-PMP first, then UPnP IGD (on
// Windows through the system's UPnP NAT interface), each given a couple of
// seconds. It runs on a thread of its own, which renews the lease while it
// runs: neither Start nor State waits. Stop removes the mapping (giving the
// router a moment to answer) and ends the thread. Called by the network
// game's host.
struct TPortMapState {
    enum TKind { Off, Asking, Mapped, Failed } Kind = Off;
    std::string Via;            // Mapped: "NAT-PMP" or "UPnP"
    std::string PublicAddress;  // Mapped: the router's outside address; empty when it did not say
    uint16_t PublicPort = 0;    // Mapped: the outside port (TCP's)
    bool Answered = false;      // Failed: some router answered, but mapped nothing
    std::string Why;            // Failed: what each way gave
};
void PlatPortMapStart(uint16_t Port, uint32_t LeaseSeconds);
TPortMapState PlatPortMapState();
void PlatPortMapStop();

// Bytes from the system's secure random source; false when it has none.
bool PlatRandomBytes(void* Data, size_t Size);
// The folder for the user's state between runs, UTF-8, whether or not it
// exists yet ($XDG_STATE_HOME/quandor, ~/.local/state/quandor, or
// %LOCALAPPDATA%\Quandor); empty when none can be told.
std::string PlatStateFolder();
