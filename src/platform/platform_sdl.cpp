// Desktop backend on SDL2 (X11 first). The native window is made on first
// need; its OpenGL visual is fixed when it is made, so setting a pixel format
// that differs from the window's remakes the window (still hidden at start-up).

#include <SDL.h>
#include <GL/gl.h>

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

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
bool QuitRequested = false;
bool PaintPending = false;
bool EraseBeforePaint = false;
bool TimerEnabled = false;
unsigned TimerInterval = 10;
uint32_t NextTimerDue = 0;

// Client rectangle of the windowed state, kept while full-screen.
SDL_Rect NormalRect{0, 0, 0, 0};
bool NormalRectKnown = false;
// NormalRect is still the designed size, not yet made smaller by a frame.
bool NormalRectIsDesign = false;
// The frame (top, left, bottom, right) the designed size was last fitted to,
// and until when a late change of it is fitted again: a window manager may
// report its title bar in steps after the window is framed.
struct TFrame {
    int Top = 0, Left = 0, Bottom = 0, Right = 0;
    bool operator==(const TFrame&) const = default;
};
TFrame FittedFrame;
bool WatchFittedFrame = false;
uint32_t WatchFittedUntil = 0;

// Pixel formats found so far; a format number is its index + 1, 0 is none.
std::vector<TPixelFormatRequest> Formats;
int WindowFormat = 0;
SDL_GLContext CurrentContext = nullptr;

uint32_t NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                                 static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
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

// The designed bounds are the outer ones: once a window manager's frame is
// known, the client area is made smaller by it, centred as before.
void FitDesignToFrame()
{
    const TFrame f = CurrentFrame();
    if (!NormalRectIsDesign || f.Top + f.Left + f.Bottom + f.Right <= 0)
        return;
    SDL_Rect b;
    DisplayBounds(b);
    NormalRect.w = std::max(1, DesignWidth - f.Left - f.Right);
    NormalRect.h = std::max(1, DesignHeight - f.Top - f.Bottom);
    NormalRect.x = b.x + (b.w - DesignWidth) / 2 + f.Left;
    NormalRect.y = b.y + (b.h - DesignHeight) / 2 + f.Top;
    NormalRectIsDesign = false;
    FittedFrame = f;
    WatchFittedFrame = true;
    WatchFittedUntil = NowMs() + 1000;
}

// Places and sizes the window for the current state. Without a window manager
// maximising does nothing, so full-screen is the display's bounds set by hand.
void ApplyGeometry()
{
    if (!Win)
        return;
    if (Maximised && !Sizeable) {
        SDL_Rect b;
        DisplayBounds(b);
        SDL_SetWindowPosition(Win, b.x, b.y);
        SDL_SetWindowSize(Win, b.w, b.h);
    } else if (Maximised) {
        SDL_MaximizeWindow(Win);
    } else {
        DefaultNormalRect();
        FitDesignToFrame();
        SDL_RestoreWindow(Win);
        SDL_SetWindowSize(Win, NormalRect.w, NormalRect.h);
        SDL_SetWindowPosition(Win, NormalRect.x, NormalRect.y);
    }
}

// Fits the designed bounds again when the frame they were fitted to has
// changed since, as long as the window is still windowed at that size.
void RefitToLateFrame()
{
    if (!WatchFittedFrame || !Win)
        return;
    int w = 0, h = 0;
    SDL_GetWindowSize(Win, &w, &h);
    if (static_cast<int32_t>(NowMs() - WatchFittedUntil) > 0 || Maximised || !Sizeable || w != NormalRect.w ||
        h != NormalRect.h) {
        WatchFittedFrame = false;
        return;
    }
    if (CurrentFrame() == FittedFrame)
        return;
    NormalRectIsDesign = true;
    ApplyGeometry();
}

void MakeNativeWindow(int Format)
{
    if (Win) {
        SDL_DestroyWindow(Win);
        Win = nullptr;
    }
    Uint32 flags = Shown ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (Format > 0) {
        SetGLAttributes(Formats[Format - 1]);
        flags |= SDL_WINDOW_OPENGL;
    }
    flags |= Sizeable ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_BORDERLESS;
    if (OnTop)
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    DefaultNormalRect();
    Win = SDL_CreateWindow(Caption.c_str(), NormalRect.x, NormalRect.y, NormalRect.w, NormalRect.h, flags);
    if (!Win && Format > 0) {
        std::fprintf(stderr, "quandor: %s\n", SDL_GetError());
        Format = 0;
        Win = SDL_CreateWindow(Caption.c_str(), NormalRect.x, NormalRect.y, NormalRect.w, NormalRect.h,
                               flags & ~SDL_WINDOW_OPENGL);
    }
    WindowFormat = Format;
    ApplyGeometry();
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
    } else if (SDL_Surface* s = SDL_GetWindowSurface(Win)) {
        SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
        SDL_UpdateWindowSurface(Win);
    }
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

void Dispatch(const SDL_Event& ev)
{
    switch (ev.type) {
    case SDL_QUIT:
        QuitRequested = true;
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        TShiftState s{(ev.key.keysym.mod & KMOD_SHIFT) != 0, (ev.key.keysym.mod & KMOD_CTRL) != 0};
        int vk = VirtualKey(ev.key.keysym.sym);
        if (ev.type == SDL_KEYDOWN && Handlers.KeyDown)
            Handlers.KeyDown(vk, s);
        else if (ev.type == SDL_KEYUP && Handlers.KeyUp)
            Handlers.KeyUp(vk, s);
        break;
    }
    case SDL_MOUSEMOTION:
        if (Handlers.MouseMove)
            Handlers.MouseMove(ev.motion.x, ev.motion.y);
        break;
    case SDL_WINDOWEVENT:
        if (!Win || ev.window.windowID != SDL_GetWindowID(Win))
            break;
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            QuitRequested = true;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // A windowed size set from outside is the one to come back to.
            if (!Maximised && Sizeable) {
                SDL_GetWindowSize(Win, &NormalRect.w, &NormalRect.h);
                NormalRectIsDesign = false;
            }
            if (Handlers.Resize)
                Handlers.Resize();
            break;
        case SDL_WINDOWEVENT_MOVED:
            if (!Maximised && Sizeable)
                SDL_GetWindowPosition(Win, &NormalRect.x, &NormalRect.y);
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

void PlatInit()
{
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        std::fprintf(stderr, "quandor: %s\n", SDL_GetError());
}

void PlatShutdown()
{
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

namespace {

// A window manager re-frames the window a moment after its border changes.
// SDL places a window by the top-left of its frame, from the frame sizes it
// last heard of, so placing it before the news arrives puts it off by the old
// frame (full-screen not at 0, 0; the windowed state creeping by the frame on
// every switch). Waits, with events pumped and left queued, until the frame
// sizes change. Without a window manager they never do: after one wait that
// timed out there are no more waits.
bool FrameSizesChange = true;

void AwaitNewFrame(const TFrame& Before)
{
    if (!FrameSizesChange)
        return;
    uint32_t until = NowMs() + 250;
    while (static_cast<int32_t>(until - NowMs()) > 0) {
        SDL_PumpEvents();
        if (CurrentFrame() != Before)
            return;
        SDL_Delay(5);
    }
    FrameSizesChange = false;
}

}  // namespace

void PlatSetBorderSizeable(bool S)
{
    bool changed = S != Sizeable;
    Sizeable = S;
    if (Win) {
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
}

void PlatSetStayOnTop(bool T)
{
    OnTop = T;
    if (Win)
        SDL_SetWindowAlwaysOnTop(Win, T ? SDL_TRUE : SDL_FALSE);
}

void PlatSetCursorVisible(bool V)
{
    CursorVisible = V;
    SDL_ShowCursor(V ? SDL_ENABLE : SDL_DISABLE);
}

void PlatGetClientSize(int& Width, int& Height)
{
    Width = Height = 0;
    if (!Win)
        return;
    if (SDL_GetWindowFlags(Win) & SDL_WINDOW_MINIMIZED)
        return;  // a minimised window has no client area
    SDL_GetWindowSize(Win, &Width, &Height);
}

void PlatCloseWindow() { QuitRequested = true; }
void PlatInvalidate() { PaintPending = true; }

void PlatRunMessageLoop()
{
    if (!Win)
        MakeNativeWindow(0);
    Shown = true;
    SDL_ShowWindow(Win);
    ApplyGeometry();
    SDL_RaiseWindow(Win);
    SDL_SetWindowInputFocus(Win);
    while (!QuitRequested) {
        SDL_Event ev;
        while (!QuitRequested && SDL_PollEvent(&ev))
            Dispatch(ev);
        if (QuitRequested)
            break;
        RefitToLateFrame();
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
    if (Enabled && !TimerEnabled)
        NextTimerDue = NowMs() + IntervalMs;
    TimerEnabled = Enabled;
    TimerInterval = IntervalMs;
}

uint32_t PlatTickCount() { return NowMs(); }

uint32_t PlatClockSeed()
{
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

void PlatGetCursorPos(int& X, int& Y) { SDL_GetGlobalMouseState(&X, &Y); }
void PlatSetCursorPos(int X, int Y) { SDL_WarpMouseGlobal(X, Y); }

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
    if (CurrentContext)
        SDL_GL_SetSwapInterval(0);  // presenting never waits for the retrace
}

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

void PlatErrorBox(const char* Title, const char* Text)
{
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, Title, Text, nullptr) != 0)
        std::fprintf(stderr, "%s: %s\n", Title, Text);
}
