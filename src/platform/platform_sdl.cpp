// Desktop backend on SDL2: X11, also through XWayland, unless SDL_VIDEODRIVER
// names another driver (see PlatInit). The native window is made on first
// need; its OpenGL visual is fixed when it is made, so setting a pixel format
// that differs from the window's remakes the window (still hidden at start-up).
//
// Under a window manager the full-screen state is the manager's own
// (_NET_WM_STATE_FULLSCREEN), so that it covers panels and lets go of the
// window again; only a bare X server gets its bounds set by hand.

#include <signal.h>
#include <fcntl.h>
#include <sys/time.h>
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XInput2.h>
#include <GL/gl.h>
#include <wayland-client.h>

#include "relative-pointer-client.h"

#include <pwd.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pad_map.h"
#include "platform/platform.h"
#include "platform/frame_loop.h"
#include "platform/user_dirs.h"

namespace {

TWindowHandlers Handlers{};
SDL_Window* Win = nullptr;
std::string Caption;
int DesignWidth = 365, DesignHeight = 315;

// Display state as last set, applied to every native window made.
bool Sizeable = true;
bool Maximised = false;
bool OnTop = false;
bool CursorVisible = true;

bool Shown = false;
// A window manager ran when the window was last placed.
bool Managed = false;
bool QuitRequested = false;
bool PaintPending = false;
bool EraseBeforePaint = false;
bool TimerEnabled = false;
unsigned TimerInterval = 10;
uint32_t NextTimerDue = 0;
// Smooth frames: on, and the cap they were asked for.
bool Smooth = false;
int SmoothCap = -1;

// The windowed state, kept while full-screen: the outer top-left (frame
// included) and the client size.
SDL_Rect NormalRect{0, 0, 0, 0};
bool NormalRectKnown = false;
// NormalRect is still the designed size, not yet made smaller by a frame.
bool NormalRectIsDesign = false;
// NormalRect is where the user moved or sized the window: a frame that
// changes later keeps it, where the designed bounds are fitted again.
bool NormalRectIsUsers = false;
// For a moment after the window is placed windowed it settles: a window
// manager may report its title bar in steps, or apply a move before it has
// framed the window again. Meanwhile the frame it was placed with
// (top, left, bottom, right) is watched, and a late frame or a misplaced
// window is put right a few times; moves and sizes seen then are not taken
// for the user's.
struct TFrame {
    int Top = 0, Left = 0, Bottom = 0, Right = 0;
    bool operator==(const TFrame&) const = default;
};
TFrame FittedFrame;
bool WatchFittedFrame = false;
uint32_t WatchFittedUntil = 0;
uint32_t PlacedAt = 0;
// How long a window manager may take to frame the window it was given.
constexpr uint32_t FrameDueMs = 15000;
int MovesLeft = 0;
bool AskedAgain = false;
// The client size when it was placed: still that size, the manager has not
// answered yet (it can take long on a loaded machine).
int PlacedFromW = 0, PlacedFromH = 0;
// The client size before the frame was fitted in the last placement: a
// manager that remembers the window's size from before full-screen may give
// that back after ours (mutter).
int UnfittedW = 0, UnfittedH = 0;

// Mouse moves, as the program hears of them: a run of motion events is one
// move, delivered when the loop gets to it with the pointer's position then.
bool MovePending = false;
int MoveEventX = 0, MoveEventY = 0;  // the last event's, where the pointer cannot be asked

// The cursor position as the program last had it (read, set or moved to), in
// screen pixels. With relative motion (the native Wayland driver in
// full-screen, where the pointer is locked and cannot be moved) it is the
// platform's own value: every relative motion moves it and a set puts it
// anywhere, so mouse look turns without end. On X11 it follows the pointer.
bool NativeWayland = false;  // SDL's Wayland driver runs, not X11
bool OnXWayland = false;     // SDL's X11 driver on XWayland
bool RelativeLook = false;   // relative motion with the pointer locked
int LookX = 0, LookY = 0;
// Relative motion was asked while a pointer was there (a motion came).
bool RelativeWithPointer = false;

// Through XWayland relative motion is read from the X server's raw motion
// events, each one counted: SDL's own relative motion drops a raw motion equal
// to the one before it in the same millisecond (the server sends a grabbing
// client each raw event twice), and XWayland hands on a burst of the
// compositor's motions within one millisecond.
Display* RawDisplay = nullptr;
int XInputOpcode = -1;
// Natively relative motion is read from the compositor's relative pointer
// events, on an event queue of the program's own beside SDL's: in relative
// mode SDL also hands on the pointer's absolute motion until the compositor
// has locked the pointer (the first motion after the start and after F10),
// as jumps from where it last had the pointer.
struct TWaylandLook {
    wl_display* Display = nullptr;
    wl_event_queue* Queue = nullptr;
    wl_registry* Registry = nullptr;
    wl_seat* Seat = nullptr;
    zwp_relative_pointer_manager_v1* Manager = nullptr;
    wl_pointer* Pointer = nullptr;
    zwp_relative_pointer_v1* Relative = nullptr;
};
TWaylandLook WaylandLook;
// Parts of a pixel not counted yet, so that fractional motion adds up.
double LookRestX = 0, LookRestY = 0;

// Pixel formats found so far; a format number is its index + 1, 0 is none.
std::vector<TPixelFormatRequest> Formats;
int WindowFormat = 0;
SDL_GLContext CurrentContext = nullptr;

uint64_t NowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

uint32_t NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// The window was destroyed by another program: the game ends, and nothing
// more is asked of that window (SDL would wait for it for ever).
bool WindowLost = false;
// An error on the window's own id: whether it is gone is asked in the loop.
bool WindowSuspect = false;
::Window WatchedWindow = 0;  // the native window's X id, while it has one
int XErrorsTold = 0;
bool XErrorsQuiet = false;   // while the loop asks whether the window is there

// An X error (a window gone between two requests, say) is reported and the
// program goes on: Xlib's default handler would end the process. A few are
// told; a flood of them (every request on a window gone) is not.
char HeldXError[128];  // an error on the window, told once it is known to be there

void TellXError(const char* Text)
{
    if (XErrorsTold < 3)
        std::fputs(Text, stderr);
    else if (XErrorsTold == 3)
        std::fputs("quandor: further X errors are not told\n", stderr);
    ++XErrorsTold;
}

int OnXError(Display*, XErrorEvent* e)
{
    if (XErrorsQuiet || WindowLost)
        return 0;
    char text[sizeof HeldXError];
    std::snprintf(text, sizeof text, "quandor: X error %d on request %d.%d for 0x%lx\n", e->error_code,
                  e->request_code, e->minor_code, e->resourceid);
    if (WatchedWindow != 0 && e->resourceid == WatchedWindow) {
        // Most likely the window has gone: the loop asks before telling.
        if (!WindowSuspect)
            std::memcpy(HeldXError, text, sizeof text);
        WindowSuspect = true;
        return 0;
    }
    TellXError(text);
    return 0;
}

Display* XDisplayOf(SDL_Window* W, ::Window* Id);

// Told once; the message loop ends after the current message.
void LoseWindow()
{
    if (WindowLost)
        return;
    WindowLost = true;
    QuitRequested = true;
    std::fprintf(stderr, "quandor: the window was destroyed by another program; the game ends\n");
    std::fflush(stderr);
}

// After an error on the window's id: asks the server whether it is still there.
void CheckWindowThere()
{
    if (!WindowSuspect || WindowLost)
        return;
    WindowSuspect = false;
    ::Window id = 0;
    Display* d = XDisplayOf(Win, &id);
    if (!d || id != WatchedWindow)
        return;
    XErrorsQuiet = true;
    XWindowAttributes a;
    const Status there = XGetWindowAttributes(d, id, &a);
    XSync(d, False);
    XErrorsQuiet = false;
    if (!there)
        LoseWindow();
    else
        TellXError(HeldXError);
}

// With QUANDOR_TRACE set, a line on stderr for each key the program hears of,
// each window event and each step of a display state change, with the time,
// the window and the keyboard focus: what became of each press.
bool TraceOn()
{
    static const bool on = std::getenv("QUANDOR_TRACE") != nullptr;
    return on;
}

void Trace(const char* What, long A = 0, long B = 0)
{
    if (!TraceOn())
        return;
    ::Window focus = 0, id = 0;
    int revert = 0;
    if (Display* d = XDisplayOf(Win, &id))
        XGetInputFocus(d, &focus, &revert);
    std::fprintf(stderr, "quandor trace %u ms: %s %ld %ld (window 0x%lx, focus 0x%lx, full-screen %d)\n", NowMs(),
                 What, A, B, id, focus, Maximised && !Sizeable);
}

// The window's X display and id; null and 0 on another video driver.
Display* XDisplayOf(SDL_Window* W, ::Window* Id = nullptr)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!W || !SDL_GetWindowWMInfo(W, &info) || info.subsystem != SDL_SYSWM_X11)
        return nullptr;
    if (Id)
        *Id = info.info.x11.window;
    return info.info.x11.display;
}

// A compliant window manager runs: the root's _NET_SUPPORTING_WM_CHECK names
// a window that names itself. Other video drivers always have a compositor.
bool WindowManagerRuns(SDL_Window* W)
{
    Display* d = XDisplayOf(W);
    if (!d)
        return W != nullptr;
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    auto read = [&](::Window Of) -> ::Window {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        ::Window out = 0;
        if (XGetWindowProperty(d, Of, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
                Success &&
            data) {
            if (type == XA_WINDOW && format == 32 && count == 1)
                out = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
            XFree(data);
        }
        return out;
    };
    ::Window w = read(DefaultRootWindow(d));
    return w != 0 && read(w) == w;
}

// The window manager shows this state (e.g. "_NET_WM_STATE_FULLSCREEN") on the window.
bool HasNetState(SDL_Window* W, const char* State)
{
    ::Window id = 0;
    Display* d = XDisplayOf(W, &id);
    if (!d)
        return false;
    Atom wanted = XInternAtom(d, State, False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(d, id, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        for (unsigned long i = 0; i < count; ++i)
            found = found || reinterpret_cast<Atom*>(data)[i] == wanted;
        XFree(data);
    }
    return found;
}

// The compositor shows the window full-screen: on X11 the manager's state on
// it, on another driver what SDL last heard from the compositor.
bool ShownFullScreen(SDL_Window* W)
{
    if (XDisplayOf(W))
        return HasNetState(W, "_NET_WM_STATE_FULLSCREEN");
    return W && (SDL_GetWindowFlags(W) & SDL_WINDOW_FULLSCREEN) != 0;
}

// Asks the window manager to add or remove a state of the mapped window.
void SendNetState(SDL_Window* W, const char* State, bool Add)
{
    ::Window id = 0;
    Display* d = XDisplayOf(W, &id);
    if (!d)
        return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = id;
    e.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = Add ? 1 : 0;
    e.xclient.data.l[1] = static_cast<long>(XInternAtom(d, State, False));
    e.xclient.data.l[3] = 1;  // asked by an application
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
}

// The client size as the X server has it. SDL keeps the size it asked for
// when a manager refuses it without a word (i3 with a tiled window).
void RealClientSize(int& W, int& H)
{
    ::Window id = 0;
    XWindowAttributes a{};
    if (Display* d = XDisplayOf(Win, &id); d && XGetWindowAttributes(d, id, &a)) {
        W = a.width;
        H = a.height;
    } else {
        SDL_GetWindowSize(Win, &W, &H);
    }
}

// The client area's top-left on the screen as the X server has it now; SDL's
// record of it waits for events not yet read.
void RealClientPosition(int& X, int& Y)
{
    ::Window id = 0, child = 0;
    if (Display* d = XDisplayOf(Win, &id);
        !d || !XTranslateCoordinates(d, id, DefaultRootWindow(d), 0, 0, &X, &Y, &child))
        SDL_GetWindowPosition(Win, &X, &Y);
}

void SetGLAttributes(const TPixelFormatRequest& r)
{
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, r.DoubleBuffer ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, r.RedBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, r.GreenBits);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, r.BlueBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, r.AlphaBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, r.AccumRedBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, r.AccumGreenBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, r.AccumBlueBits);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, r.AccumAlphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, r.DepthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, r.StencilBits);
}

bool SameFormat(const TPixelFormatRequest& a, const TPixelFormatRequest& b)
{
    return a.DoubleBuffer == b.DoubleBuffer && a.RedBits == b.RedBits && a.GreenBits == b.GreenBits &&
           a.BlueBits == b.BlueBits && a.AlphaBits == b.AlphaBits && a.AccumRedBits == b.AccumRedBits &&
           a.AccumGreenBits == b.AccumGreenBits && a.AccumBlueBits == b.AccumBlueBits &&
           a.AccumAlphaBits == b.AccumAlphaBits && a.DepthBits == b.DepthBits && a.StencilBits == b.StencilBits;
}

// The request, then step by step less of it: accumulation first (often slow
// or missing), then depth 24 and 16, stencil, alpha, and last double buffering.
std::vector<TPixelFormatRequest> FallbackChain(const TPixelFormatRequest& r)
{
    std::vector<TPixelFormatRequest> chain;
    auto add = [&](TPixelFormatRequest c) {
        for (const auto& x : chain)
            if (SameFormat(x, c))
                return;
        chain.push_back(c);
    };
    TPixelFormatRequest c = r;
    add(c);
    c.AccumRedBits = c.AccumGreenBits = c.AccumBlueBits = c.AccumAlphaBits = 0;
    c.AccumBits = 0;
    add(c);
    if (c.DepthBits > 24) {
        c.DepthBits = 24;
        add(c);
    }
    c.StencilBits = 0;
    add(c);
    if (c.DepthBits > 16) {
        c.DepthBits = 16;
        add(c);
    }
    c.AlphaBits = 0;
    add(c);
    c.RedBits = c.GreenBits = c.BlueBits = 1;  // any colour depth
    add(c);
    c.DoubleBuffer = false;
    add(c);
    return chain;
}

bool FormatWorks(const TPixelFormatRequest& r)
{
    SetGLAttributes(r);
    SDL_Window* probe = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!probe)
        return false;
    SDL_DestroyWindow(probe);
    return true;
}

void DisplayBounds(SDL_Rect& b)
{
    int index = Win ? SDL_GetWindowDisplayIndex(Win) : 0;
    if (index < 0 || SDL_GetDisplayBounds(index, &b) != 0)
        b = {0, 0, 1024, 768};
}

void DefaultNormalRect()
{
    if (NormalRectKnown)
        return;
    SDL_Rect b;
    DisplayBounds(b);
    NormalRect = {b.x + (b.w - DesignWidth) / 2, b.y + (b.h - DesignHeight) / 2, DesignWidth, DesignHeight};
    NormalRectKnown = true;
    NormalRectIsDesign = true;
}

// The window manager's frame sizes as SDL last heard of them; zero without one.
TFrame CurrentFrame()
{
    TFrame f;
    if (!Win || SDL_GetWindowBordersSize(Win, &f.Top, &f.Left, &f.Bottom, &f.Right) != 0)
        return TFrame{};
    return f;
}

// A window manager re-frames the window a moment after its border or
// full-screen state changes. SDL places a window by the top-left of its frame,
// from the frame sizes it last heard of, so placing it before the news arrives
// puts it off by the old frame. Waits, with events pumped and left queued,
// until the frame sizes change. Where they never do (no manager, or one that
// reports no frame) a wait that timed out ends the waiting for good.
bool FrameSizesChange = true;

void KeepKeyboard();
void ApplyPointerMode();
void ListenToRawMotion(Display* Of);
void ListenToRelativeMotion(SDL_Window* W);

void AwaitNewFrame(const TFrame& Before)
{
    if (!FrameSizesChange)
        return;
    uint32_t until = NowMs() + 250;
    while (static_cast<int32_t>(until - NowMs()) > 0) {
        SDL_PumpEvents();
        KeepKeyboard();
        if (CurrentFrame() != Before)
            return;
        SDL_Delay(5);
    }
    FrameSizesChange = false;
}

// Waits, events pumped and left queued, until the window manager shows the
// full-screen state on the window or no longer does: it answers a moment
// after the request, and switches faster than its answers would cross.
bool AwaitFullScreen(bool Want)
{
    uint32_t until = NowMs() + 500;
    while (ShownFullScreen(Win) != Want) {
        if (static_cast<int32_t>(until - NowMs()) <= 0)
            return false;
        SDL_PumpEvents();
        KeepKeyboard();
        SDL_Delay(5);
    }
    return true;
}

// While the manager carries out a change of display state it may take the
// window out of its frame and put it in a new one (metacity, mutter); the X
// server then moves the keyboard focus away until the manager gives it back,
// and a key pressed meanwhile goes to whatever is under the pointer. So the
// keyboard is held by the window from the request until the manager has
// answered and given the focus back, and has kept it for a moment; for two
// seconds at most, and no longer than the window is shown.
bool KeyboardHeld = false;
// X key codes that went down on the root during a hold.
std::vector<unsigned> KeysDownOnRoot;
uint32_t KeyboardHeldUntil = 0;   // let go by then whatever happens
uint32_t KeyboardSettledSince = 0;  // answered and focused since then; 0 not yet
constexpr uint32_t KeyboardHoldMs = 2000;
constexpr uint32_t KeyboardSettleMs = 250;

void HoldKeyboard()
{
    ::Window id = 0;
    Display* d = XDisplayOf(Win, &id);
    if (!d || !Shown)
        return;
    // Held on the root, which stays viewable while the manager re-frames the
    // window (a grab on the window would end when it is unmapped): keys meant
    // for the window come as usual, and the others come on the root, where
    // SDL does not look, so the loop takes them from the raw X events.
    // Asked afresh each time: SDL lets go of any keyboard grab of the
    // program's whenever the window gains or loses the focus.
    KeyboardHeld =
        XGrabKeyboard(d, DefaultRootWindow(d), True, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    // Raw events from now on, and for good: turning them off again would drop
    // those still queued, among them keys that came on the root just before
    // the keyboard was let go.
    if (KeyboardHeld)
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    KeyboardHeldUntil = NowMs() + KeyboardHoldMs;
    KeyboardSettledSince = 0;
    Trace("hold keyboard", KeyboardHeld);
}

// Takes the keyboard again while it is held: events just pumped may have
// made SDL let go of it.
void KeepKeyboard()
{
    ::Window id = 0;
    if (Display* d = KeyboardHeld ? XDisplayOf(Win, &id) : nullptr)
        XGrabKeyboard(d, DefaultRootWindow(d), True, GrabModeAsync, GrabModeAsync, CurrentTime);
}

void LetGoOfKeyboardWhenSettled()
{
    if (!KeyboardHeld)
        return;
    ::Window id = 0, focus = 0;
    int revert = 0;
    Display* d = XDisplayOf(Win, &id);
    if (!d) {
        KeyboardHeld = false;
        return;
    }
    XGetInputFocus(d, &focus, &revert);
    const bool answered = HasNetState(Win, "_NET_WM_STATE_FULLSCREEN") == (Maximised && !Sizeable);
    const uint32_t now = NowMs();
    if (!answered || focus != id)
        KeyboardSettledSince = 0;
    else if (KeyboardSettledSince == 0)
        KeyboardSettledSince = now;
    const bool settled = KeyboardSettledSince != 0 && now - KeyboardSettledSince >= KeyboardSettleMs;
    // A window minimised or hidden meanwhile has no keys to wait for.
    const bool away = (SDL_GetWindowFlags(Win) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) != 0;
    if (settled || away || static_cast<int32_t>(now - KeyboardHeldUntil) >= 0) {
        XUngrabKeyboard(d, CurrentTime);
        XFlush(d);
        KeyboardHeld = false;
        Trace("let go of keyboard", settled);
    }
}

// Brings the manager's full-screen state to Want. SDL asks only when its own
// record of the state differs, and that record can miss an answer of the
// manager's to quick switches; then the request goes to the manager directly.
void RequestFullScreen(bool Want)
{
    HoldKeyboard();
    SDL_SetWindowFullscreen(Win, Want ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    if (Shown && !AwaitFullScreen(Want)) {
        SendNetState(Win, "_NET_WM_STATE_FULLSCREEN", Want);
        AwaitFullScreen(Want);
    }
}

// The designed bounds are the outer ones: the client area is the designed
// size less the frame that the window manager reports, centred as a whole.
// Until a frame is known it is the designed size itself; a frame that
// arrives (or changes) later is fitted again by SettleWindowed.
void FitDesignToFrame()
{
    if (!NormalRectIsDesign)
        return;
    const TFrame f = CurrentFrame();
    SDL_Rect b;
    DisplayBounds(b);
    NormalRect.w = std::max(1, DesignWidth - f.Left - f.Right);
    NormalRect.h = std::max(1, DesignHeight - f.Top - f.Bottom);
    NormalRect.x = b.x + (b.w - DesignWidth) / 2;
    NormalRect.y = b.y + (b.h - DesignHeight) / 2;
    NormalRectIsDesign = f == TFrame{};
}

void PlaceWindowed()
{
    const Uint32 flags = SDL_GetWindowFlags(Win);
    if (flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED))
        SDL_RestoreWindow(Win);
    DefaultNormalRect();
    const int wasW = NormalRect.w, wasH = NormalRect.h;
    FitDesignToFrame();
    RealClientSize(PlacedFromW, PlacedFromH);
    if (wasW != NormalRect.w || wasH != NormalRect.h) {
        UnfittedW = wasW;
        UnfittedH = wasH;
    }
    // Natively SDL gives the window back the size it had before full-screen
    // unless the compositor gives it one (a tiling compositor's tile): a
    // size set here would take the tile's place.
    if (!NativeWayland)
        SDL_SetWindowSize(Win, NormalRect.w, NormalRect.h);
    // SDL moves the X window to the given place less the frame it last heard
    // of, and the manager puts the frame's top-left there: the outer bounds
    // land right even while that frame is not yet the new one.
    const TFrame f = CurrentFrame();
    SDL_SetWindowPosition(Win, NormalRect.x + f.Left, NormalRect.y + f.Top);
    FittedFrame = f;
    Trace("placed with frame top", f.Top, f.Left);
    WatchFittedFrame = true;
    PlacedAt = NowMs();
    WatchFittedUntil = PlacedAt + 1500;
}

// Without a window manager maximising does nothing, so full-screen is the
// display's bounds set by hand on the borderless window.
void ApplyGeometryByHand()
{
    if (SDL_GetWindowFlags(Win) & SDL_WINDOW_FULLSCREEN)
        SDL_SetWindowFullscreen(Win, 0);
    if (Maximised && !Sizeable) {
        SDL_Rect b;
        DisplayBounds(b);
        SDL_SetWindowPosition(Win, b.x, b.y);
        SDL_SetWindowSize(Win, b.w, b.h);
    } else if (Maximised) {
        SDL_MaximizeWindow(Win);
    } else {
        PlaceWindowed();
    }
}

// Under a window manager the border is carried out here, with the window
// state: full-screen is the manager's own state (it drops the frame and
// covers panels); leaving it, the frame comes back and the window is placed.
void ApplyGeometryManaged()
{
    // The manager's answer counts once the window is shown; before, SDL's record.
    const bool sdlFull = (SDL_GetWindowFlags(Win) & SDL_WINDOW_FULLSCREEN) != 0;
    const bool wmFull = Shown ? ShownFullScreen(Win) : sdlFull;
    if (Maximised && !Sizeable) {
        if (!wmFull)
            RequestFullScreen(true);
        return;
    }
    if (wmFull || sdlFull)
        RequestFullScreen(false);
    SDL_SetWindowBordered(Win, Sizeable ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(Win, Sizeable ? SDL_TRUE : SDL_FALSE);
    if (Maximised) {
        SDL_MaximizeWindow(Win);
        return;
    }
    // Fitted to the frame once it is known: shown or un-full-screened just
    // now, the window has none yet.
    if (Shown && NormalRectIsDesign && CurrentFrame() == TFrame{})
        AwaitNewFrame(TFrame{});
    MovesLeft = 3;
    AskedAgain = false;
    UnfittedW = UnfittedH = 0;
    PlaceWindowed();
}

// Places and sizes the window for the current state.
void ApplyGeometry()
{
    if (!Win)
        return;
    Managed = WindowManagerRuns(Win);
    if (Managed)
        ApplyGeometryManaged();
    else
        ApplyGeometryByHand();
}

// While the windowed window settles: a frame that changed since it was
// placed is fitted again, a window off its place is moved back (a few times
// at most); a size that someone else gave it ends the settling and is kept.
void SettleWindowed()
{
    if (!WatchFittedFrame || !Win)
        return;
    if (Maximised || !Sizeable) {
        Trace("settled", false);
        WatchFittedFrame = false;
        return;
    }
    // A manager that has framed no window yet is still answering, however
    // long a loaded machine keeps it: its frame is waited for longer. A
    // Wayland compositor's frame is never told as an X frame: none is waited for.
    const bool frameDue = Managed && !NativeWayland && FittedFrame == TFrame{} &&
                          static_cast<int32_t>(NowMs() - PlacedAt) < static_cast<int32_t>(FrameDueMs);
    int w = 0, h = 0;
    RealClientSize(w, h);
    const bool over = static_cast<int32_t>(NowMs() - WatchFittedUntil) > 0 && !frameDue;
    if (over && w == NormalRect.w && h == NormalRect.h) {
        Trace("settled", frameDue);
        WatchFittedFrame = false;
        return;
    }
    if (w != NormalRect.w || h != NormalRect.h) {
        // The manager may not have answered yet: a size still the one it was
        // placed from, or a second answer that a loaded machine keeps waiting.
        if (!over && (NowMs() - PlacedAt < (AskedAgain ? 1500u : 300u) || (w == PlacedFromW && h == PlacedFromH)))
            return;
        SDL_Rect b;
        DisplayBounds(b);
        if (!AskedAgain && ((w >= b.w && h >= b.h) || (w == UnfittedW && h == UnfittedH))) {
            // Once more: a manager still busy with quick switches may put the
            // full-screen size back after ours, or the size it remembers from
            // before full-screen (mutter).
            AskedAgain = true;
            Trace("asked again after", w, h);
            PlaceWindowed();
            return;
        }
        // Sized by the user (or a manager's policy): the place it has now
        // goes with the size.
        Trace("settled on a size of its own", w, h);
        WatchFittedFrame = false;
        const TFrame f = CurrentFrame();
        RealClientPosition(NormalRect.x, NormalRect.y);
        NormalRect.x -= f.Left;
        NormalRect.y -= f.Top;
        NormalRect.w = w;
        NormalRect.h = h;
        NormalRectIsDesign = false;
        NormalRectIsUsers = true;
        SDL_SetWindowSize(Win, w, h);  // so that SDL, and the picture, know it too
        return;
    }
    const TFrame f = CurrentFrame();
    if (f != FittedFrame) {
        Trace("new frame top", f.Top, f.Left);
        NormalRectIsDesign = !NormalRectIsUsers;
        MovesLeft = 3;
        ApplyGeometry();
        return;
    }
    int x = 0, y = 0;
    SDL_GetWindowPosition(Win, &x, &y);
    if ((x - f.Left != NormalRect.x || y - f.Top != NormalRect.y) && MovesLeft > 0) {
        --MovesLeft;
        SDL_SetWindowPosition(Win, NormalRect.x + f.Left, NormalRect.y + f.Top);
    }
}

// The on-top state last asked of the mapped window.
bool AskedAbove = false;

// Stay-on-top is asked of a mapped window only: a window mapped with it may
// never leave the manager's on-top layer (icewm). The manager's full-screen
// state is its own top layer: on-top as well would put the window in a lower
// one, under the task bar (icewm), so full-screen asks for none.
void ApplyOnTop()
{
    if (!Win || !Shown)
        return;
    // Asked only when it changes: asking a full-screen window off the
    // on-top state puts it in the normal layer, under the tool bar (fluxbox).
    const bool above = OnTop && !(Managed && Maximised && !Sizeable);
    if (XDisplayOf(Win)) {
        if (above != AskedAbove)
            SendNetState(Win, "_NET_WM_STATE_ABOVE", above);
        AskedAbove = above;
    } else
        SDL_SetWindowAlwaysOnTop(Win, OnTop ? SDL_TRUE : SDL_FALSE);
}

// Asks a compositing manager to keep compositing the window in full-screen.
// mutter otherwise lets the full-screen window draw straight to the screen,
// and when it composites the window again on the way back it leaves a strip
// below the new frame showing what the full-screen window last drew there.
void KeepComposited()
{
    ::Window id = 0;
    Display* d = XDisplayOf(Win, &id);
    if (!d)
        return;
    const long keep = 2;  // 0 no preference, 1 bypass the compositor, 2 do not
    XChangeProperty(d, id, XInternAtom(d, "_NET_WM_BYPASS_COMPOSITOR", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&keep), 1);
    XFlush(d);
}

void MakeNativeWindow(int Format)
{
    if (RelativeLook) {
        // Asked again of the new window.
        SDL_SetRelativeMouseMode(SDL_FALSE);
        RelativeLook = false;
    }
    WatchedWindow = 0;
    if (Win) {
        SDL_DestroyWindow(Win);
        Win = nullptr;
    }
    Uint32 flags = Shown ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (Format > 0) {
        SetGLAttributes(Formats[Format - 1]);
        flags |= SDL_WINDOW_OPENGL;
    }
    if (Managed && Maximised && !Sizeable)
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_RESIZABLE;
    else
        flags |= Sizeable ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_BORDERLESS;
    DefaultNormalRect();
    Win = SDL_CreateWindow(Caption.c_str(), NormalRect.x, NormalRect.y, NormalRect.w, NormalRect.h, flags);
    if (!Win && Format > 0) {
        std::fprintf(stderr, "quandor: %s\n", SDL_GetError());
        Format = 0;
        Win = SDL_CreateWindow(Caption.c_str(), NormalRect.x, NormalRect.y, NormalRect.w, NormalRect.h,
                               flags & ~SDL_WINDOW_OPENGL);
    }
    WindowFormat = Format;
    AskedAbove = false;
    XDisplayOf(Win, &WatchedWindow);
    // XWayland names its outputs XWAYLAND0, 1, ..., and has an extension of
    // that name from version 23 on.
    int opcode = 0, event = 0, error = 0;
    Display* d = XDisplayOf(Win);
    const char* output = SDL_GetDisplayName(std::max(0, SDL_GetWindowDisplayIndex(Win)));
    OnXWayland = d && ((output && std::string(output).rfind("XWAYLAND", 0) == 0) ||
                       XQueryExtension(d, "XWAYLAND", &opcode, &event, &error));
    if (OnXWayland)
        ListenToRawMotion(d);
    if (NativeWayland)
        ListenToRelativeMotion(Win);
    // Raw X events come to the loop from now on, for good: key events tell
    // their key codes (and see HoldKeyboard).
    if (d)
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    KeepComposited();
    ApplyGeometry();
    ApplyOnTop();
    ApplyPointerMode();
}

// The black background shown where nothing has been drawn, as before a paint.
void EraseBackground()
{
    if (!Win)
        return;
    if (WindowFormat > 0) {
        if (!CurrentContext)
            return;
        GLfloat saved[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, saved);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(saved[0], saved[1], saved[2], saved[3]);
        SDL_GL_SwapWindow(Win);
    } else if (::Window id = 0; Display* d = XDisplayOf(Win, &id)) {
        // X clears the window to its background wherever it is uncovered or
        // grows, whatever size the manager gives it; no surface replaces it.
        XSetWindowBackground(d, id, BlackPixel(d, DefaultScreen(d)));
        XClearWindow(d, id);
        XFlush(d);
    } else if (SDL_Surface* s = SDL_GetWindowSurface(Win)) {
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
        SDL_UpdateWindowSurface(Win);
    }
}

// The virtual key of an X key symbol, as VirtualKey gives it for SDL's.
int VirtualKeyOfKeysym(KeySym k)
{
    if (k >= XK_a && k <= XK_z)
        return 'A' + static_cast<int>(k - XK_a);
    if (k >= XK_0 && k <= XK_9)
        return '0' + static_cast<int>(k - XK_0);
    if (k >= XK_F1 && k <= XK_F12)
        return 112 + static_cast<int>(k - XK_F1);
    switch (k) {
    case XK_space: return VKEY_SPACE;
    case XK_Escape: return VKEY_ESCAPE;
    case XK_Left: return VKEY_LEFT;
    case XK_Up: return VKEY_UP;
    case XK_Right: return VKEY_RIGHT;
    case XK_Down: return VKEY_DOWN;
    case XK_KP_Add: return VKEY_ADD;
    case XK_KP_Subtract: return VKEY_SUBTRACT;
    case XK_comma: return VKEY_OEM_COMMA;
    case XK_period: return VKEY_OEM_PERIOD;
    case XK_Shift_L:
    case XK_Shift_R: return VKEY_SHIFT;
    case XK_Control_L:
    case XK_Control_R: return VKEY_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R: return 18;
    case XK_Return: return 13;
    case XK_Tab: return 9;
    case XK_BackSpace: return 8;
    default: return 0;
    }
}

void DeliverKey(bool Down, int Key, TShiftState Shift);
void DeliverMove();
void ConfigureSmooth();

// The X server's keyboard mapping as it is now: read afresh at each key press,
// so that a layout or mapping changed during play (setxkbmap, or the
// compositor's new keymap through XWayland) counts from the next key on.
// SDL's own key symbols can stay with the mapping it started with.
XkbDescPtr KeyMapping = nullptr;

KeySym KeysymOf(Display* D, unsigned Keycode, unsigned State, bool Fresh)
{
    if (Fresh || !KeyMapping) {
        if (KeyMapping)
            XkbFreeKeyboard(KeyMapping, 0, True);
        KeyMapping = XkbGetMap(D, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    }
    if (!KeyMapping || Keycode < KeyMapping->min_key_code || Keycode > KeyMapping->max_key_code)
        return NoSymbol;
    const int groups = XkbKeyNumGroups(KeyMapping, Keycode);
    if (groups == 0)
        return NoSymbol;
    // The key's unshifted symbol in the layout (group) of the moment.
    return XkbKeySymEntry(KeyMapping, Keycode, 0, XkbGroupForCoreState(State) % groups);
}

// The last X key event on the window, which SDL queues just before its own
// key event of it.
struct TXKey {
    bool Known = false;
    bool Press = false;
    unsigned Keycode = 0, State = 0;
};
TXKey LastXKey;

// A raw X key event that SDL passes by: one on the root during a hold, and
// the release on the window of a key that went down on the root (SDL never
// saw it go down and drops its release).
void DispatchRawKey(const XEvent& e)
{
    if (e.type != KeyPress && e.type != KeyRelease)
        return;
    ::Window id = 0;
    if (!XDisplayOf(Win, &id))
        return;
    XKeyEvent key = e.xkey;
    const unsigned code = key.keycode;
    if (key.window == id)
        LastXKey = TXKey{true, e.type == KeyPress, code, key.state};
    auto at = std::find(KeysDownOnRoot.begin(), KeysDownOnRoot.end(), code);
    bool deliver = false;
    if (key.window != id) {
        deliver = true;  // SDL looks only at events on its windows
        if (e.type == KeyPress && at == KeysDownOnRoot.end())
            KeysDownOnRoot.push_back(code);
        else if (e.type == KeyRelease && at != KeysDownOnRoot.end())
            KeysDownOnRoot.erase(at);
    } else if (at != KeysDownOnRoot.end()) {
        // SDL delivers a press of it from now on; a release it would drop.
        deliver = e.type == KeyRelease;
        KeysDownOnRoot.erase(at);
    }
    if (!deliver)
        return;
    const int vk = VirtualKeyOfKeysym(KeysymOf(key.display, code, key.state, e.type == KeyPress));
    bool shift = (key.state & ShiftMask) != 0, ctrl = (key.state & ControlMask) != 0;
    // The state is the one before the event; SDL's is after it.
    if (vk == VKEY_SHIFT)
        shift = e.type == KeyPress;
    if (vk == VKEY_CONTROL)
        ctrl = e.type == KeyPress;
    Trace(e.type == KeyPress ? "key on the root" : "key release on the root", vk);
    DeliverMove();  // a move comes before the input that followed it
    DeliverKey(e.type == KeyPress, vk, TShiftState{shift, ctrl});
}

int VirtualKey(SDL_Keycode k)
{
    if (k >= SDLK_a && k <= SDLK_z)
        return 'A' + (k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9)
        return '0' + (k - SDLK_0);
    if (k >= SDLK_F1 && k <= SDLK_F12)
        return 112 + (k - SDLK_F1);
    switch (k) {
    case SDLK_SPACE: return VKEY_SPACE;
    case SDLK_ESCAPE: return VKEY_ESCAPE;
    case SDLK_LEFT: return VKEY_LEFT;
    case SDLK_UP: return VKEY_UP;
    case SDLK_RIGHT: return VKEY_RIGHT;
    case SDLK_DOWN: return VKEY_DOWN;
    case SDLK_KP_PLUS: return VKEY_ADD;
    case SDLK_KP_MINUS: return VKEY_SUBTRACT;
    case SDLK_COMMA: return VKEY_OEM_COMMA;
    case SDLK_PERIOD: return VKEY_OEM_PERIOD;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VKEY_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VKEY_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return 18;
    case SDLK_RETURN: return 13;
    case SDLK_TAB: return 9;
    case SDLK_BACKSPACE: return 8;
    default: return 0;  // still delivered: its Shift and Ctrl state count
    }
}

// The pointer as the X server has it now, in screen pixels and in the
// window's client pixels. SDL's own record of it can be long out of date.
bool QueryPointer(int& ScreenX, int& ScreenY, int& ClientX, int& ClientY)
{
    ::Window id = 0, root = 0, child = 0;
    unsigned mask = 0;
    Display* d = XDisplayOf(Win, &id);
    return d && XQueryPointer(d, id, &root, &child, &ScreenX, &ScreenY, &ClientX, &ClientY, &mask) != 0;
}

// Hands a pending move to the program. With relative motion the position is
// the platform's own; otherwise it is the pointer's at this moment in the
// window as it is now, so a move that waited through a warp or a change of
// display state is not measured in the old frame.
void DeliverMove()
{
    if (!MovePending)
        return;
    MovePending = false;
    int sx = 0, sy = 0, x = MoveEventX, y = MoveEventY;
    if (RelativeLook) {
        x = LookX;
        y = LookY;
    } else if (QueryPointer(sx, sy, x, y)) {
        SDL_Rect b;
        DisplayBounds(b);
        LookX = sx - b.x;
        LookY = sy - b.y;
    }
    Trace("move to", x, y);
    if (Handlers.MouseMove)
        Handlers.MouseMove(x, y);
}

// The full-screen state with the cursor hidden: where mouse look runs.
bool LookState() { return Maximised && !Sizeable && !CursorVisible; }

// Relative motion with the pointer locked while mouse look runs, on Wayland
// natively and through XWayland: a Wayland client may not move the pointer,
// so the cursor wrap can only move the platform's own position; and
// XWayland's idea of the pointer is stale while it is over no X window, so
// the first position read inside would count as a huge move. On X11 itself
// the pointer is read and warped as it always was. Asked of a shown window,
// and asked afresh of a new one.
void ApplyPointerMode()
{
    const bool want = (NativeWayland || OnXWayland) && Win && Shown && LookState();
    if (want == RelativeLook)
        return;
    if (SDL_SetRelativeMouseMode(want ? SDL_TRUE : SDL_FALSE) != 0 && want) {
        std::fprintf(stderr, "quandor: no relative mouse motion: %s\n", SDL_GetError());
        return;
    }
    RelativeLook = want;
    RelativeWithPointer = false;
    LookRestX = LookRestY = 0;
    Trace("relative motion", want);
}

// The window has the keyboard: only then is pointer motion the player's look
// (a compositor may send motion over a visible window that lacks the focus).
bool HasKeyboardFocus() { return Win && (SDL_GetWindowFlags(Win) & SDL_WINDOW_INPUT_FOCUS) != 0; }

// Whole pixels of relative motion move the platform's own position.
void CountLook(double Dx, double Dy)
{
    LookRestX += Dx;
    LookRestY += Dy;
    const double x = std::trunc(LookRestX), y = std::trunc(LookRestY);
    LookRestX -= x;
    LookRestY -= y;
    LookX += static_cast<int>(x);
    LookY += static_cast<int>(y);
    Trace("look by", static_cast<long>(x), static_cast<long>(y));
    MovePending = true;
}

// Relative motion counts from the compositor's events natively, once they come.
bool RelativeEventsLook() { return NativeWayland && WaylandLook.Relative != nullptr; }

void OnRelativeMotion(void*, zwp_relative_pointer_v1*, uint32_t, uint32_t, wl_fixed_t, wl_fixed_t,
                      wl_fixed_t DxUnaccelerated, wl_fixed_t DyUnaccelerated)
{
    if (RelativeLook && HasKeyboardFocus())
        CountLook(wl_fixed_to_double(DxUnaccelerated), wl_fixed_to_double(DyUnaccelerated));
}

const zwp_relative_pointer_v1_listener RelativeListener = {OnRelativeMotion};

// A pointer of the program's own on the seat, while the seat has one, and
// its relative motion.
void OnSeatCapabilities(void*, wl_seat* Seat, uint32_t Capabilities)
{
    TWaylandLook& w = WaylandLook;
    const bool pointer = (Capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (pointer && !w.Pointer) {
        w.Pointer = wl_seat_get_pointer(Seat);
        if (w.Manager) {
            w.Relative = zwp_relative_pointer_manager_v1_get_relative_pointer(w.Manager, w.Pointer);
            zwp_relative_pointer_v1_add_listener(w.Relative, &RelativeListener, nullptr);
        }
    } else if (!pointer && w.Pointer) {
        if (w.Relative)
            zwp_relative_pointer_v1_destroy(w.Relative);
        wl_pointer_destroy(w.Pointer);
        w.Relative = nullptr;
        w.Pointer = nullptr;
    }
}

const wl_seat_listener SeatListener = {OnSeatCapabilities, nullptr};

void OnGlobal(void*, wl_registry* Registry, uint32_t Name, const char* Interface, uint32_t)
{
    TWaylandLook& w = WaylandLook;
    // Version 1 of each: all that is needed, and no event is sent that has no handler.
    if (std::strcmp(Interface, wl_seat_interface.name) == 0 && !w.Seat) {
        w.Seat = static_cast<wl_seat*>(wl_registry_bind(Registry, Name, &wl_seat_interface, 1));
        wl_seat_add_listener(w.Seat, &SeatListener, nullptr);
    } else if (std::strcmp(Interface, zwp_relative_pointer_manager_v1_interface.name) == 0 && !w.Manager) {
        w.Manager = static_cast<zwp_relative_pointer_manager_v1*>(
            wl_registry_bind(Registry, Name, &zwp_relative_pointer_manager_v1_interface, 1));
    }
}

void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

// Listens on SDL's connection to the compositor; the manager comes before the
// seat's pointer in the second round trip.
void ListenToRelativeMotion(SDL_Window* W)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (WaylandLook.Display || !W || !SDL_GetWindowWMInfo(W, &info) || info.subsystem != SDL_SYSWM_WAYLAND)
        return;
    TWaylandLook& w = WaylandLook;
    w.Display = info.info.wl.display;
    w.Queue = wl_display_create_queue(w.Display);
    auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(w.Display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), w.Queue);
    w.Registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    wl_registry_add_listener(w.Registry, &RegistryListener, nullptr);
    wl_display_roundtrip_queue(w.Display, w.Queue);
    wl_display_roundtrip_queue(w.Display, w.Queue);
    if (!w.Manager)
        std::fprintf(stderr, "quandor: the compositor has no relative pointer motion\n");
}

// Handles the relative motion that SDL has read from the compositor.
void ReadRelativeMotion()
{
    if (WaylandLook.Queue)
        wl_display_dispatch_queue_pending(WaylandLook.Display, WaylandLook.Queue);
}

// Raw motion counts through XWayland, once its connection listens.
bool RawLook() { return OnXWayland && RawDisplay != nullptr; }

// Listens to raw motion on a connection of its own to the window's X server:
// one that holds no grab gets each raw event once (the grabbing connection,
// SDL's in relative mode, gets it twice), from version 2.1 of the X input
// extension on.
void ListenToRawMotion(Display* Of)
{
    if (RawDisplay || !Of)
        return;
    Display* d = XOpenDisplay(DisplayString(Of));
    int event = 0, error = 0, major = 2, minor = 1;
    if (!d || !XQueryExtension(d, "XInputExtension", &XInputOpcode, &event, &error) ||
        XIQueryVersion(d, &major, &minor) != Success || major * 100 + minor < 201) {
        if (d)
            XCloseDisplay(d);
        std::fprintf(stderr, "quandor: no raw pointer motion on this X server\n");
        return;
    }
    unsigned char bits[XIMaskLen(XI_RawMotion)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    XFlush(d);
    RawDisplay = d;
}

// Counts the raw motion that has come (the first two axes, unaccelerated)
// while mouse look runs with the keyboard.
void ReadRawMotion()
{
    if (!RawDisplay)
        return;
    while (XPending(RawDisplay) > 0) {
        XEvent e;
        XNextEvent(RawDisplay, &e);
        if (e.type != GenericEvent || e.xcookie.extension != XInputOpcode || !XGetEventData(RawDisplay, &e.xcookie))
            continue;
        if (e.xcookie.evtype == XI_RawMotion) {
            const auto* raw = static_cast<const XIRawEvent*>(e.xcookie.data);
            double d[2] = {0, 0};
            const double* value = raw->raw_values;
            for (int axis = 0; axis < raw->valuators.mask_len * 8; ++axis)
                if (XIMaskIsSet(raw->valuators.mask, axis)) {
                    if (axis < 2)
                        d[axis] = *value;
                    ++value;
                }
            if (RelativeLook && RawLook() && !RelativeWithPointer) {
                // The compositor has the pointer over the window now: the
                // grab asked afresh has it confined there.
                SDL_SetRelativeMouseMode(SDL_FALSE);
                SDL_SetRelativeMouseMode(SDL_TRUE);
                RelativeWithPointer = true;
                Trace("relative motion asked again");
            }
            if (RelativeLook && RawLook() && HasKeyboardFocus())
                CountLook(d[0], d[1]);
        }
        XFreeEventData(RawDisplay, &e.xcookie);
    }
}

void DeliverPadKey(bool Down, int Key, TShiftState Shift)
{
    Trace(Down ? "key down" : "key up", Key);
    if (Down && Handlers.KeyDown)
        Handlers.KeyDown(Key, Shift);
    else if (!Down && Handlers.KeyUp)
        Handlers.KeyUp(Key, Shift);
}

// A keyboard's key: with the controller's Shift and Ctrl beside its own, and
// no release of a key that the controller still holds.
void DeliverKey(bool Down, int Key, TShiftState Shift)
{
    if (!PadPassKeyboardKey(Key, Down))
        return;
    const TShiftState pad = PadModifiers();
    DeliverPadKey(Down, Key, {Shift.Shift || pad.Shift, Shift.Ctrl || pad.Ctrl});
}

// The game controller that plays: the first one plugged in, until it goes;
// then the first of those still there.
SDL_GameController* Pad = nullptr;

void OpenFirstPad()
{
    for (int i = 0; !Pad && i < SDL_NumJoysticks(); ++i)
        if (SDL_IsGameController(i))
            Pad = SDL_GameControllerOpen(i);
    if (Pad)
        Trace("controller", SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(Pad)));
}

// The right stick moves the cursor as the mouse does, where mouse look runs,
// and the move is heard at once, before the tick.
void PadLook(int Dx, int Dy)
{
    if (!LookState() || !Shown)
        return;
    int x = 0, y = 0;
    PlatGetCursorPos(x, y);
    PlatSetCursorPos(x + Dx, y + Dy);
    DeliverMove();
}

void PollPad()
{
    TPadState s;
    if (Pad && SDL_GameControllerGetAttached(Pad)) {
        s.Connected = true;
        auto axis = [](SDL_GameControllerAxis A) { return SDL_GameControllerGetAxis(Pad, A) / 32767.0; };
        s.LeftX = axis(SDL_CONTROLLER_AXIS_LEFTX);
        s.LeftY = axis(SDL_CONTROLLER_AXIS_LEFTY);
        s.RightX = axis(SDL_CONTROLLER_AXIS_RIGHTX);
        s.RightY = axis(SDL_CONTROLLER_AXIS_RIGHTY);
        s.LeftTrigger = axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        s.RightTrigger = axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        const SDL_GameControllerButton buttons[PadButtonCount] = {
            SDL_CONTROLLER_BUTTON_A,         SDL_CONTROLLER_BUTTON_B,          SDL_CONTROLLER_BUTTON_X,
            SDL_CONTROLLER_BUTTON_Y,         SDL_CONTROLLER_BUTTON_BACK,       SDL_CONTROLLER_BUTTON_START,
            SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
            SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
            SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};
        for (int b = 0; b < PadButtonCount; ++b)
            s.Buttons[b] = SDL_GameControllerGetButton(Pad, buttons[b]) != 0;
    }
    const SDL_Keymod mod = SDL_GetModState();
    PadUpdate(s, NowMs(), {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0}, {DeliverPadKey, PadLook});
}

void PadDevice(const SDL_ControllerDeviceEvent& e)
{
    if (e.type == SDL_CONTROLLERDEVICEADDED && !Pad) {
        OpenFirstPad();
    } else if (e.type == SDL_CONTROLLERDEVICEREMOVED && Pad &&
               SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(Pad)) == e.which) {
        Trace("controller gone", e.which);
        SDL_GameControllerClose(Pad);
        Pad = nullptr;
        // What it held is let go of before another one plays.
        const SDL_Keymod mod = SDL_GetModState();
        PadUpdate(TPadState{}, NowMs(), {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0}, {DeliverPadKey, PadLook});
        OpenFirstPad();
    }
}

void Dispatch(const SDL_Event& ev)
{
    if (ev.type == SDL_WINDOWEVENT)
        Trace("window event", ev.window.event, ev.window.data1);
    if (ev.type == SDL_WINDOWEVENT && ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        Trace("client size", ev.window.data1, ev.window.data2);
    if (ev.type == SDL_SYSWMEVENT) {
        if (ev.syswm.msg && ev.syswm.msg->subsystem == SDL_SYSWM_X11) {
            const XEvent& x = ev.syswm.msg->msg.x11.event;
            if (x.type == DestroyNotify && WatchedWindow != 0 && x.xdestroywindow.window == WatchedWindow)
                LoseWindow();
            DispatchRawKey(x);
        }
        return;
    }
    if (ev.type == SDL_MOUSEMOTION) {
        Trace("motion at", ev.motion.x, ev.motion.y);
        Trace("motion by", ev.motion.xrel, ev.motion.yrel);
        if (RelativeLook && NativeWayland && !RelativeWithPointer) {
            // Asked again now that the seat surely has a pointer: asked while
            // it had none, SDL falls back to warping the pointer, which
            // Wayland refuses.
            SDL_SetRelativeMouseMode(SDL_FALSE);
            SDL_SetRelativeMouseMode(SDL_TRUE);
            RelativeWithPointer = true;
            Trace("relative motion asked again");
        }
        if (RelativeLook && !RawLook() && !RelativeEventsLook() && HasKeyboardFocus())
            CountLook(ev.motion.xrel, ev.motion.yrel);
        MovePending = true;
        MoveEventX = ev.motion.x;
        MoveEventY = ev.motion.y;
        return;
    }
    if (ev.type == SDL_CONTROLLERDEVICEADDED || ev.type == SDL_CONTROLLERDEVICEREMOVED) {
        PadDevice(ev.cdevice);
        return;
    }
    if (ev.type == SDL_JOYDEVICEADDED || ev.type == SDL_JOYDEVICEREMOVED || ev.type == SDL_CONTROLLERDEVICEREMAPPED)
        return;  // heard of as the controller events above
    DeliverMove();  // a move comes before the input that followed it
    switch (ev.type) {
    case SDL_QUIT:
        QuitRequested = true;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        TShiftState s{(ev.key.keysym.mod & KMOD_SHIFT) != 0, (ev.key.keysym.mod & KMOD_CTRL) != 0};
        int vk = VirtualKey(ev.key.keysym.sym);
        // On X11 the key is what the server's mapping says now.
        const bool down = ev.type == SDL_KEYDOWN;
        if (Display* d = XDisplayOf(Win); d && LastXKey.Known && LastXKey.Press == down) {
            const KeySym sym = KeysymOf(d, LastXKey.Keycode, LastXKey.State, down && !ev.key.repeat);
            if (sym != NoSymbol)
                vk = VirtualKeyOfKeysym(sym);
        }
        LastXKey.Known = false;
        DeliverKey(down, vk, s);
        break;
    }
    case SDL_WINDOWEVENT:
        if (!Win || ev.window.windowID != SDL_GetWindowID(Win))
            break;
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            QuitRequested = true;
            break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            // Smooth frames follow the refresh rate of the window's display.
            if (Smooth && CurrentContext)
                ConfigureSmooth();
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // A windowed size set from outside is the one to come back to.
            if (!Maximised && Sizeable && !WatchFittedFrame) {
                SDL_GetWindowSize(Win, &NormalRect.w, &NormalRect.h);
                NormalRectIsDesign = false;
                NormalRectIsUsers = true;
            }
            if (Handlers.Resize)
                Handlers.Resize();
            break;
        case SDL_WINDOWEVENT_MOVED:
            if (!Maximised && Sizeable && !WatchFittedFrame) {
                const TFrame f = CurrentFrame();
                SDL_GetWindowPosition(Win, &NormalRect.x, &NormalRect.y);
                NormalRect.x -= f.Left;
                NormalRect.y -= f.Top;
                NormalRectIsUsers = true;
            }
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            KeepKeyboard();  // SDL has just let go of it (see HoldKeyboard)
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            PaintPending = true;
            EraseBeforePaint = true;
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

}  // namespace

namespace {

// No display, no game: one line on what was tried and what to do, and a
// failed exit; nothing has been written yet.
[[noreturn]] void NoDisplay(const std::string& Tried)
{
    std::fprintf(stderr,
                 "quandor: no display: %s; start quandor on a desktop (over ssh with -X), or set DISPLAY or "
                 "WAYLAND_DISPLAY\n",
                 Tried.c_str());
    SDL_Quit();
    std::exit(1);
}

std::string EnvText(const char* Name)
{
    const char* v = std::getenv(Name);
    return v ? v : "";
}

// Before SDL looks for a display: with none named, or an X display that does
// not open and no Wayland one, there is nothing to show a window on (and
// SDL's search would end on drivers that show nothing).
void CheckDisplay()
{
    if (!EnvText("SDL_VIDEODRIVER").empty() || !EnvText("WAYLAND_DISPLAY").empty())
        return;
    const std::string x = EnvText("DISPLAY");
    if (x.empty())
        NoDisplay("neither DISPLAY (X) nor WAYLAND_DISPLAY is set");
    if (Display* d = XOpenDisplay(x.c_str()))
        XCloseDisplay(d);
    else
        NoDisplay("the X display \"" + x + "\" cannot be opened, and WAYLAND_DISPLAY is not set");
}

// Only a window on X or Wayland is a game the user can see: SDL's offscreen,
// dummy and console (KMS/DRM) drivers are refused.
void CheckVideoDriver(bool Started)
{
    const char* driver = Started ? SDL_GetCurrentVideoDriver() : nullptr;
    if (driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0))
        return;
    if (!Started)
        NoDisplay(std::string("no video driver started (") + SDL_GetError() + ")");
    if (EnvText("SDL_VIDEODRIVER").empty())
        NoDisplay("neither the X display \"" + EnvText("DISPLAY") + "\" nor the Wayland display \"" +
                  EnvText("WAYLAND_DISPLAY") + "\" could be opened");
    NoDisplay(std::string("SDL's \"") + driver + "\" video driver shows no window");
}

}  // namespace

void PlatInit()
{
    CheckDisplay();
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Installed first: SDL's own X error handler passes errors on to the one
    // it found, and puts that one back before it closes its connections.
    XSetErrorHandler(OnXError);
    // In a Wayland session the program runs through XWayland: SDL's native
    // driver has not passed the desktop tests under every compositor (see
    // the README). SDL_VIDEODRIVER chooses otherwise; without an X server
    // SDL picks what it finds.
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    const bool x11First = !(chosen && *chosen) && std::getenv("DISPLAY") && *std::getenv("DISPLAY");
    if (x11First)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0 && x11First) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
        SDL_Init(SDL_INIT_VIDEO);
    }
    CheckVideoDriver(SDL_WasInit(SDL_INIT_VIDEO) != 0);
    const char* driver = SDL_GetCurrentVideoDriver();
    NativeWayland = driver && std::string(driver) == "wayland";
    // Game controllers, plugged in now or later. Their state is read once a
    // tick, so their moves and presses do not wake the loop as events.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
        for (Uint32 t : {SDL_JOYAXISMOTION, SDL_JOYBALLMOTION, SDL_JOYHATMOTION, SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP,
                         SDL_CONTROLLERAXISMOTION, SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP,
                         SDL_CONTROLLERTOUCHPADDOWN, SDL_CONTROLLERTOUCHPADMOTION, SDL_CONTROLLERTOUCHPADUP,
                         SDL_CONTROLLERSENSORUPDATE, SDL_JOYBATTERYUPDATED})
            SDL_EventState(t, SDL_IGNORE);
    }
}

void PlatShutdown()
{
    if (RawDisplay)
        XCloseDisplay(RawDisplay);
    RawDisplay = nullptr;
    TWaylandLook& w = WaylandLook;
    if (w.Relative)
        zwp_relative_pointer_v1_destroy(w.Relative);
    if (w.Pointer)
        wl_pointer_destroy(w.Pointer);
    if (w.Manager)
        zwp_relative_pointer_manager_v1_destroy(w.Manager);
    if (w.Seat)
        wl_seat_destroy(w.Seat);
    if (w.Registry)
        wl_registry_destroy(w.Registry);
    if (w.Queue)
        wl_event_queue_destroy(w.Queue);
    w = TWaylandLook{};
    // SDL's tear-down of a window that is gone waits for its events for
    // ever: the process ends without it.
    if (WindowLost)
        return;
    if (Pad)
        SDL_GameControllerClose(Pad);
    Pad = nullptr;
    if (Win)
        SDL_DestroyWindow(Win);
    Win = nullptr;
    SDL_Quit();
}

void PlatCreateMainWindow(const char* Title, int, int, int Width, int Height)
{
    // The designed left and top are overridden: the window is centred when first shown.
    Caption = Title;
    DesignWidth = Width;
    DesignHeight = Height;
    Sizeable = true;
    Maximised = false;
    OnTop = false;
    CursorVisible = true;
}

void PlatSetHandlers(const TWindowHandlers& H) { Handlers = H; }

void PlatSetBorderSizeable(bool S)
{
    bool changed = S != Sizeable;
    Sizeable = S;
    ApplyPointerMode();  // off before the frame comes back
    // Under a window manager the window state that follows carries it out.
    if (Win && !Managed) {
        const TFrame before = CurrentFrame();
        SDL_SetWindowBordered(Win, S ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowResizable(Win, S ? SDL_TRUE : SDL_FALSE);
        if (changed && Shown)
            AwaitNewFrame(before);
    }
}

void PlatSetMaximised(bool M)
{
    Maximised = M;
    ApplyGeometry();
    ApplyPointerMode();
}

void PlatSetStayOnTop(bool T)
{
    OnTop = T;
    ApplyOnTop();
}

void PlatSetCursorVisible(bool V)
{
    const bool looked = LookState();
    CursorVisible = V;
    SDL_ShowCursor(V ? SDL_ENABLE : SDL_DISABLE);
    // Natively on Wayland mouse look starts in the middle of the screen,
    // wherever the pointer is: the position read next is the reference.
    if (NativeWayland && LookState() && !looked) {
        int w = 0, h = 0;
        PlatGetScreenSize(w, h);
        LookX = w / 2;
        LookY = h / 2;
    }
    ApplyPointerMode();
}

void PlatSetCaption(const char* Text)
{
    Caption = Text;
    if (Win)
        SDL_SetWindowTitle(Win, Text);
}

void PlatGetClientSize(int& Width, int& Height)
{
    Width = Height = 0;
    if (!Win)
        return;
    if (SDL_GetWindowFlags(Win) & SDL_WINDOW_MINIMIZED)
        return;  // a minimised window has no client area
    RealClientSize(Width, Height);
}

void PlatCloseWindow() { QuitRequested = true; }
bool PlatWindowLost() { return WindowLost; }
void PlatInvalidate() { PaintPending = true; }

namespace {

// The swap interval for the present mode: the retrace is waited for only
// with smooth frames that have a cap. True when the system took it.
bool ApplySwapInterval()
{
    const bool vsync = Smooth && SmoothCap != 0;
    return SDL_GL_SetSwapInterval(vsync ? 1 : 0) == 0 && vsync;
}

// The refresh rate of the window's display; 0 where it reports none.
int WindowRefreshHz()
{
    SDL_DisplayMode mode{};
    const int display = Win ? SDL_GetWindowDisplayIndex(Win) : 0;
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) != 0)
        return 0;
    return mode.refresh_rate;
}

void ConfigureSmooth()
{
    const bool vsync = CurrentContext ? ApplySwapInterval() : false;
    FrameLoopConfigure(WindowRefreshHz(), SmoothCap, vsync);
}

// One step of the smooth loop once input is served: a tick, a frame, or a
// wait for input until one of them is due.
void SmoothStep()
{
    const TLoopStep step = FrameLoopNext(NowUs());
    if (step.What == TLoopDue::Tick) {
        PollPad();  // the controller's input comes before the tick
        if (QuitRequested)
            return;
        if (Handlers.Timer)
            Handlers.Timer();
        FrameLoopTicked(NowUs());
        return;
    }
    if (step.What == TLoopDue::Frame) {
        PaintPending = false;
        EraseBeforePaint = false;
        if (Handlers.Paint)
            Handlers.Paint();
        FrameLoopPresented(NowUs());
        return;
    }
    const uint64_t now = NowUs();
    if (step.UntilUs > now) {
        // Whole milliseconds, rounded up: waking early would only spin.
        const uint64_t ms = (step.UntilUs - now + 999) / 1000;
        SDL_Event ev;
        if (SDL_WaitEventTimeout(&ev, static_cast<int>(ms > 1000 ? 1000 : ms)))
            Dispatch(ev);
    }
}

}  // namespace

void PlatRunMessageLoop() noexcept
{
    // Ended before it began (a signal while the error box was up).
    if (QuitRequested)
        return;
    if (!Win)
        MakeNativeWindow(0);
    Shown = true;
    SDL_ShowWindow(Win);
    ApplyGeometry();
    ApplyOnTop();
    SDL_RaiseWindow(Win);
    SDL_SetWindowInputFocus(Win);
    ApplyPointerMode();
    while (!QuitRequested) {
        SDL_Event ev;
        ReadRawMotion();
        ReadRelativeMotion();
        while (!QuitRequested && SDL_PollEvent(&ev))
            Dispatch(ev);
        CheckWindowThere();
        if (!QuitRequested)
            DeliverMove();
        if (QuitRequested)
            break;
        SettleWindowed();
        LetGoOfKeyboardWhenSettled();
        if (Smooth && TimerEnabled) {
            SmoothStep();
            continue;
        }
        if (PaintPending) {
            PaintPending = false;
            // While the timer runs the paint handler draws whole frames at its
            // own pace; otherwise nothing would, so the black background is
            // put back where the window was uncovered.
            if (EraseBeforePaint && !TimerEnabled)
                EraseBackground();
            EraseBeforePaint = false;
            if (Handlers.Paint)
                Handlers.Paint();
            continue;
        }
        if (TimerEnabled) {
            int32_t wait = static_cast<int32_t>(NextTimerDue - NowMs());
            if (wait <= 0) {
                // Due: one timer message, however late; they never queue up.
                NextTimerDue = NowMs() + TimerInterval;
                PollPad();  // the controller's input comes before the tick
                if (QuitRequested)
                    break;
                if (Handlers.Timer)
                    Handlers.Timer();
                continue;
            }
            if (SDL_WaitEventTimeout(&ev, wait))
                Dispatch(ev);
        } else if (SDL_WaitEvent(&ev)) {
            Dispatch(ev);
        }
    }
}

void PlatSetTimer(bool Enabled, unsigned IntervalMs)
{
    if (Enabled && !TimerEnabled) {
        NextTimerDue = NowMs() + IntervalMs;
        FrameLoopStart(NowUs(), uint64_t{IntervalMs} * 1000u);
    }
    TimerEnabled = Enabled;
    TimerInterval = IntervalMs;
}

uint32_t PlatTickCount() { return NowMs(); }

uint32_t PlatClockSeed()
{
    // Tests that need one world every run name its seed.
    static const char* fixed = std::getenv("QUANDOR_TEST_CLOCK_SEED");
    if (fixed && *fixed)
        return static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10));
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

void PlatSleep(unsigned Ms)
{
    timespec ts{static_cast<time_t>(Ms / 1000), static_cast<long>(Ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

void PlatYield() { sched_yield(); }

// Relative to the window's monitor: in full-screen that is the client area.
// With relative motion, or where no pointer can be asked (natively on
// Wayland), the platform's own position.
void PlatGetCursorPos(int& X, int& Y)
{
    int sx = 0, sy = 0, cx = 0, cy = 0;
    if (!RelativeLook && !NativeWayland && QueryPointer(sx, sy, cx, cy)) {
        SDL_Rect b;
        DisplayBounds(b);
        LookX = sx - b.x;
        LookY = sy - b.y;
    } else if (!RelativeLook && !NativeWayland) {
        SDL_GetGlobalMouseState(&sx, &sy);
        SDL_Rect b;
        DisplayBounds(b);
        LookX = sx - b.x;
        LookY = sy - b.y;
    }
    X = LookX;
    Y = LookY;
}

// The warp is a move of its own, delivered like any other: at the pointer's
// position then, so it differs from the warp's target only by later moves.
// With relative motion it moves the platform's own position only.
void PlatSetCursorPos(int X, int Y)
{
    LookX = X;
    LookY = Y;
    if (!RelativeLook && !NativeWayland) {
        SDL_Rect b;
        DisplayBounds(b);
        SDL_WarpMouseGlobal(b.x + X, b.y + Y);
    }
    MovePending = true;
    MoveEventX = X;
    MoveEventY = Y;
}

void PlatGetScreenSize(int& Width, int& Height)
{
    SDL_Rect b;
    DisplayBounds(b);
    Width = b.w;
    Height = b.h;
}

TDeviceContext PlatGetDC()
{
    if (!Win)
        MakeNativeWindow(0);
    return Win;
}

int PlatChoosePixelFormat(TDeviceContext, const TPixelFormatRequest& Request)
{
    for (const auto& candidate : FallbackChain(Request)) {
        for (size_t i = 0; i < Formats.size(); ++i)
            if (SameFormat(Formats[i], candidate))
                return static_cast<int>(i) + 1;
        if (FormatWorks(candidate)) {
            Formats.push_back(candidate);
            return static_cast<int>(Formats.size());
        }
    }
    return 0;
}

void PlatSetPixelFormat(TDeviceContext, int Format, const TPixelFormatRequest&)
{
    if (Format != WindowFormat)
        MakeNativeWindow(Format);
}

TRenderContext PlatCreateContext(TDeviceContext DC)
{
    if (!DC || !Win || WindowFormat == 0)
        return nullptr;
    SDL_GLContext c = SDL_GL_CreateContext(Win);
    if (!c)
        std::fprintf(stderr, "quandor: %s\n", SDL_GetError());
    return c;
}

void PlatMakeCurrent(TDeviceContext DC, TRenderContext RC)
{
    if (!Win)
        return;
    SDL_GL_MakeCurrent(Win, DC ? static_cast<SDL_GLContext>(RC) : nullptr);
    CurrentContext = DC ? static_cast<SDL_GLContext>(RC) : nullptr;
    // Presenting waits for the retrace only with smooth frames.
    if (CurrentContext)
        ConfigureSmooth();
}

bool PlatSetSmoothFrames(bool On, int Cap)
{
    if (On && !Smooth) {
        // The ticks go on in their rhythm: the next one is due when the
        // pacing would have let the next frame be shown.
        const int32_t left = static_cast<int32_t>(NextTimerDue - NowMs());
        FrameLoopStart(NowUs(), left > 0 ? uint64_t(left) * 1000u : 0);
    }
    Smooth = On;
    SmoothCap = Cap;
    if (CurrentContext)
        ConfigureSmooth();
    return true;
}

uint64_t PlatMicroseconds() { return NowUs(); }

void PlatDeleteContext(TRenderContext RC)
{
    if (RC)
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(RC));
    if (RC == CurrentContext)
        CurrentContext = nullptr;
}

void PlatReleaseDC(TDeviceContext) {}

void PlatSwapBuffers(TDeviceContext DC)
{
    if (DC && Win && CurrentContext)
        SDL_GL_SwapWindow(Win);
}

std::vector<std::string> PlatCommandLine(int Argc, char** Argv)
{
    return std::vector<std::string>(Argv + (Argc > 0 ? 1 : 0), Argv + (Argc > 0 ? Argc : 0));
}

std::string PlatPicturesFolder(std::string& Why)
{
    // HOME, else the account's home folder.
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = getpwuid(getuid());
        home = pw && pw->pw_dir && *pw->pw_dir ? pw->pw_dir : nullptr;
    }
    if (!home)
        Why = "HOME is not set";
    const TXdgEnvironment env{std::getenv("XDG_PICTURES_DIR"), std::getenv("XDG_CONFIG_HOME"), home};
    return XdgPicturesFolder(env, [](const std::string& Path) -> std::optional<std::string> {
        std::ifstream in(Path, std::ios::binary);
        if (!in)
            return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    });
}

// The text goes to standard error too, for a program started from a terminal.
namespace {

volatile sig_atomic_t SignalDuringBox = 0;

// SIGTERM or SIGINT while the error box is up: SDL shows the box from a
// process of its own (and, when that one fails, from another: zenity) and
// waits for it, deaf to the quit it would post; so every child of the main
// thread is ended, now and every 100 ms until SDL gives up (async-signal-safe
// calls only).
void OnSignalDuringBox(int Signal)
{
    if (Signal != SIGALRM && !SignalDuringBox) {
        SignalDuringBox = 1;
        itimerval every{{0, 100000}, {0, 100000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    if (!SignalDuringBox)
        return;
    char path[64] = "/proc/self/task/";
    size_t n = std::strlen(path);
    char digits[16];
    int d = 0;
    for (pid_t p = getpid(); p > 0 && d < 16; p /= 10)
        digits[d++] = static_cast<char>('0' + p % 10);
    while (d > 0)
        path[n++] = digits[--d];
    std::memcpy(path + n, "/children", 10);
    const int fd = open(path, O_RDONLY);
    if (fd < 0)
        return;
    char buf[256];
    const ssize_t got = read(fd, buf, sizeof buf - 1);
    close(fd);
    pid_t child = 0;
    for (ssize_t i = 0; i <= got; ++i) {
        if (i < got && buf[i] >= '0' && buf[i] <= '9') {
            child = child * 10 + (buf[i] - '0');
        } else {
            if (child > 0)
                kill(child, SIGKILL);
            child = 0;
        }
    }
}

}  // namespace

void PlatErrorBox(const char* Title, const char* Text)
{
    std::fprintf(stderr, "quandor: %s\n", Text);
    std::fflush(stderr);
    // While the box is up, SIGTERM and SIGINT close it and end the program,
    // as they end a game; a signal the program was started ignoring stays so.
    struct sigaction ours {}, oldInt {}, oldTerm {};
    ours.sa_handler = OnSignalDuringBox;
    ours.sa_flags = SA_RESTART;
    sigemptyset(&ours.sa_mask);
    struct sigaction oldAlarm {};
    SignalDuringBox = 0;
    sigaction(SIGALRM, &ours, &oldAlarm);
    sigaction(SIGINT, &ours, &oldInt);
    sigaction(SIGTERM, &ours, &oldTerm);
    if (oldInt.sa_handler == SIG_IGN)
        sigaction(SIGINT, &oldInt, nullptr);
    if (oldTerm.sa_handler == SIG_IGN)
        sigaction(SIGTERM, &oldTerm, nullptr);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, Title, Text, nullptr);
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &oldAlarm, nullptr);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGTERM, &oldTerm, nullptr);
    if (SignalDuringBox)
        QuitRequested = true;
}

// Called by the entry first of all: a desktop program has its streams.
void PlatStartOutput() {}

// Called for the usage, the version, errors before the window and the
// timedemo's result: a Linux user reads them where the program was started.
void PlatTell(TTellKind Kind, const char*, const std::string& Text)
{
    std::FILE* stream = Kind == TTellKind::Error ? stderr : stdout;
    std::fputs(Text.c_str(), stream);
    std::fflush(stream);
}
