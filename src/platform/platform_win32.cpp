// Windows backend on Win32, GDI and WGL. One top-level window of a private
// class; its device context is its own (CS_OWNDC), so the pixel format set on
// it once lasts as long as the window, and the display state is changed on the
// same window by its styles and bounds.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <shlobj.h>
#include <xinput.h>
#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/pad_map.h"
#include "platform/platform.h"
#include "platform/frame_loop.h"
#include "platform/win32_text.h"

namespace {

// A procedure looked up by name, as the type it has.
template <typename T>
T Procedure(PROC P)
{
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(P));
}

const char* const ClassName = "QuandorMainWindow";

TWindowHandlers Handlers{};
HINSTANCE Instance = nullptr;
HWND Wnd = nullptr;
HCURSOR Arrow = nullptr;
std::string Caption;
int DesignWidth = 365, DesignHeight = 315;

// Display state as last set, applied to the native window when it is made.
bool Sizeable = true;
bool Maximised = false;
bool OnTop = false;
bool CursorVisible = true;

bool Shown = false;
bool QuitRequested = false;
bool TimerEnabled = false;
// Smooth frames: on, and the cap they were asked for.
bool Smooth = false;
int SmoothCap = -1;
void SmoothStep(bool MayWait);
void ConfigureSmooth();
HMONITOR SmoothMonitor = nullptr;  // the monitor whose refresh rate smooth frames follow
unsigned TimerInterval = 10;
const UINT_PTR TimerId = 1;
bool TimerPeriodSet = false;

// Outer bounds of the windowed state, kept while full-screen; empty until the
// designed bounds are first placed. Until the user moves or sizes the window
// they are the designed ones, centred on the window's monitor.
RECT NormalRect{0, 0, 0, 0};
bool NormalRectIsUsers = false;

// A window manager (under Wine, say) may answer a state change late with the
// bounds of the state before. For a second after a change, bounds that differ
// from the state's are put right again, a few times at most; after that a
// windowed place and size set from outside is the one to come back to.
const UINT RefitMessage = WM_APP + 1;
bool Applying = false;
DWORD SettleUntil = 0;
int RefitsLeft = 0;

const DWORD WindowedStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
const DWORD FullScreenStyle = WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;

// The monitor the window is on (the primary one before the window exists),
// in physical pixels.
RECT MonitorRect()
{
    HMONITOR m = Wnd ? MonitorFromWindow(Wnd, MONITOR_DEFAULTTONEAREST)
                     : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    if (m && GetMonitorInfoA(m, &mi))
        return mi.rcMonitor;
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

// The designed outer bounds, centred on the window's monitor, while the
// window has no bounds of its own.
void DefaultNormalRect()
{
    if (NormalRectIsUsers)
        return;
    RECT m = MonitorRect();
    NormalRect.left = m.left + (m.right - m.left - DesignWidth) / 2;
    NormalRect.top = m.top + (m.bottom - m.top - DesignHeight) / 2;
    NormalRect.right = NormalRect.left + DesignWidth;
    NormalRect.bottom = NormalRect.top + DesignHeight;
}

// The windowed bounds the window has now; maximised or minimised by the user,
// the ones the system keeps for its restore (in workspace coordinates: from
// the work area of its monitor).
void KeepNormalBounds()
{
    RECT now;
    if (IsZoomed(Wnd) || IsIconic(Wnd)) {
        WINDOWPLACEMENT wp{};
        wp.length = sizeof(wp);
        if (!GetWindowPlacement(Wnd, &wp))
            return;
        now = wp.rcNormalPosition;
        MONITORINFO mi{};
        mi.cbSize = sizeof(mi);
        if (GetMonitorInfoA(MonitorFromRect(&now, MONITOR_DEFAULTTONEAREST), &mi))
            OffsetRect(&now, mi.rcWork.left - mi.rcMonitor.left, mi.rcWork.top - mi.rcMonitor.top);
    } else if (!GetWindowRect(Wnd, &now)) {
        return;
    }
    if (!EqualRect(&now, &NormalRect)) {
        NormalRect = now;
        NormalRectIsUsers = true;
    }
}

DWORD StyleFor(bool S)
{
    return (S ? WindowedStyle : FullScreenStyle) | (Shown ? WS_VISIBLE : 0);
}

void StartSettling()
{
    SettleUntil = timeGetTime() + 1000;
    RefitsLeft = 10;
}

bool Settling()
{
    return RefitsLeft > 0 && static_cast<int32_t>(SettleUntil - timeGetTime()) > 0;
}

// Places and sizes the window for the current state: full-screen covers the
// whole monitor (taskbar included), windowed takes the kept outer bounds.
void ApplyGeometry()
{
    if (!Wnd)
        return;
    struct TApplying {
        TApplying() { Applying = true; }
        ~TApplying() { Applying = false; }
    } applying;
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
    if (Maximised && !Sizeable) {
        if (IsZoomed(Wnd) || IsIconic(Wnd))
            ShowWindow(Wnd, Shown ? SW_SHOWNOACTIVATE : SW_HIDE);
        RECT m = MonitorRect();
        SetWindowPos(Wnd, nullptr, m.left, m.top, m.right - m.left, m.bottom - m.top, flags);
    } else if (Maximised) {
        if (Shown)
            ShowWindow(Wnd, SW_MAXIMIZE);
    } else {
        if (IsZoomed(Wnd) || IsIconic(Wnd))
            ShowWindow(Wnd, Shown ? SW_RESTORE : SW_HIDE);
        DefaultNormalRect();
        SetWindowPos(Wnd, nullptr, NormalRect.left, NormalRect.top, NormalRect.right - NormalRect.left,
                     NormalRect.bottom - NormalRect.top, flags);
    }
}

// Shows the cursor state of the window now, when the cursor is over it.
void RefreshCursor()
{
    POINT p;
    if (Wnd && GetCursorPos(&p) && WindowFromPoint(p) == Wnd)
        SetCursor(CursorVisible ? Arrow : nullptr);
}

// Game controllers through XInput, loaded when first asked for, so that a
// system without it plays as before. The first controller found plays until
// it goes; the slots are searched again about once a second while none does
// (asking an empty slot is slow on some systems).
using TXInputGetState = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);
TXInputGetState XInputState = nullptr;
bool XInputLooked = false;
int PadSlot = -1;
DWORD NextPadSearch = 0;

void LoadXInput()
{
    XInputLooked = true;
    for (const wchar_t* name : {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll"})
        if (HMODULE m = LoadLibraryW(name)) {
            XInputState = Procedure<TXInputGetState>(GetProcAddress(m, "XInputGetState"));
            if (XInputState)
                return;
            FreeLibrary(m);
        }
}

bool ReadPad(XINPUT_STATE& X)
{
    if (!XInputLooked)
        LoadXInput();
    if (!XInputState)
        return false;
    const DWORD now = timeGetTime();
    if (PadSlot >= 0) {
        if (XInputState(static_cast<DWORD>(PadSlot), &X) == ERROR_SUCCESS)
            return true;
        // Gone: what it held is let go of now, and another one may play
        // from the next tick.
        PadSlot = -1;
        NextPadSearch = now;
        return false;
    }
    if (static_cast<int32_t>(now - NextPadSearch) < 0)
        return false;
    NextPadSearch = now + 1000;
    for (DWORD slot = 0; slot < XUSER_MAX_COUNT; ++slot)
        if (XInputState(slot, &X) == ERROR_SUCCESS) {
            PadSlot = static_cast<int>(slot);
            return true;
        }
    return false;
}

void PadKey(bool Down, int Key, TShiftState Shift)
{
    if (Down && Handlers.KeyDown)
        Handlers.KeyDown(Key, Shift);
    else if (!Down && Handlers.KeyUp)
        Handlers.KeyUp(Key, Shift);
}

// The right stick moves the cursor where mouse look runs; the move arrives
// as a WM_MOUSEMOVE, as the look's own warps do.
void PadLook(int Dx, int Dy)
{
    if (!Maximised || Sizeable || CursorVisible)
        return;
    POINT p{0, 0};
    if (GetCursorPos(&p))
        SetCursorPos(p.x + Dx, p.y + Dy);
}

// Before each tick. A window in the background hears nothing of the
// controller: what it held is let go of.
void PollPad()
{
    TPadState s;
    XINPUT_STATE x{};
    if (ReadPad(x) && GetForegroundWindow() == Wnd) {
        const XINPUT_GAMEPAD& g = x.Gamepad;
        s.Connected = true;
        // XInput's y grows upward.
        s.LeftX = g.sThumbLX / 32767.0;
        s.LeftY = -g.sThumbLY / 32767.0;
        s.RightX = g.sThumbRX / 32767.0;
        s.RightY = -g.sThumbRY / 32767.0;
        s.LeftTrigger = g.bLeftTrigger / 255.0;
        s.RightTrigger = g.bRightTrigger / 255.0;
        const WORD bits[PadButtonCount] = {
            XINPUT_GAMEPAD_A,          XINPUT_GAMEPAD_B,         XINPUT_GAMEPAD_X,
            XINPUT_GAMEPAD_Y,          XINPUT_GAMEPAD_BACK,      XINPUT_GAMEPAD_START,
            XINPUT_GAMEPAD_LEFT_THUMB, XINPUT_GAMEPAD_RIGHT_THUMB, XINPUT_GAMEPAD_LEFT_SHOULDER,
            XINPUT_GAMEPAD_RIGHT_SHOULDER, XINPUT_GAMEPAD_DPAD_UP, XINPUT_GAMEPAD_DPAD_DOWN,
            XINPUT_GAMEPAD_DPAD_LEFT,  XINPUT_GAMEPAD_DPAD_RIGHT};
        for (int b = 0; b < PadButtonCount; ++b)
            s.Buttons[b] = (g.wButtons & bits[b]) != 0;
    }
    const TShiftState keyboard{(GetKeyState(VK_SHIFT) & 0x8000) != 0, (GetKeyState(VK_CONTROL) & 0x8000) != 0};
    PadUpdate(s, timeGetTime(), keyboard, {PadKey, PadLook});
}

// The timer handler, the controller's input first; the tick is not run once
// that input has ended the game.
void RunTimer()
{
    const bool quitting = QuitRequested;
    PollPad();
    if (TimerEnabled && QuitRequested == quitting && Handlers.Timer)
        Handlers.Timer();
}

LRESULT CALLBACK WindowProc(HWND W, UINT Msg, WPARAM WParam, LPARAM LParam)
{
    switch (Msg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
        // The key state of GetKeyState is the one of this message.
        // The controller's Shift and Ctrl count beside the keyboard's, and a
        // key it still holds is not let go of.
        const TShiftState pad = PadModifiers();
        TShiftState s{(GetKeyState(VK_SHIFT) & 0x8000) != 0 || pad.Shift,
                      (GetKeyState(VK_CONTROL) & 0x8000) != 0 || pad.Ctrl};
        const int key = static_cast<int>(WParam);
        const bool down = Msg == WM_KEYDOWN || Msg == WM_SYSKEYDOWN;
        if (PadPassKeyboardKey(key, down))
            PadKey(down, key, s);
        // F10 is a system key whose release would enter menu mode; it is ours.
        // Other system keys go on to the default handling, so Alt+F4 closes.
        if (Msg == WM_SYSKEYDOWN || Msg == WM_SYSKEYUP) {
            if (key == VK_F10)
                return 0;
            break;
        }
        return 0;
    }
    case WM_MOUSEMOVE: {
        // Windows keeps one pending move. Its position is the pointer's now, in
        // the window as it is now, so a move that waited through a warp or a
        // change of display state is not measured in the old frame.
        POINT p{static_cast<short>(LOWORD(LParam)), static_cast<short>(HIWORD(LParam))};
        POINT now;
        if (GetCursorPos(&now) && ScreenToClient(W, &now))
            p = now;
        if (Handlers.MouseMove)
            Handlers.MouseMove(p.x, p.y);
        return 0;
    }
    case WM_SETCURSOR:
        if (LOWORD(LParam) == HTCLIENT) {
            SetCursor(CursorVisible ? Arrow : nullptr);
            return TRUE;
        }
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(W, &ps);
        // Smooth frames come by themselves, the next one soon.
        if (Handlers.Paint && !(Smooth && TimerEnabled))
            Handlers.Paint();
        EndPaint(W, &ps);
        return 0;
    }
    case WM_ERASEBKGND:
        // While the timer runs the paint handler draws whole frames at its own
        // pace; otherwise the class's black brush fills what was uncovered.
        if (TimerEnabled)
            return 1;
        break;
    case WM_SIZE:
        if (Handlers.Resize)
            Handlers.Resize();
        return 0;
    case WM_WINDOWPOSCHANGED: {
        const LRESULT r = DefWindowProcA(W, Msg, WParam, LParam);  // WM_SIZE and WM_MOVE
        // Smooth frames follow the refresh rate of the monitor the window is on.
        if (Smooth && wglGetCurrentContext() && MonitorFromWindow(W, MONITOR_DEFAULTTONEAREST) != SmoothMonitor)
            ConfigureSmooth();
        if (Applying || !Shown || IsIconic(W) || IsZoomed(W) || (Maximised && Sizeable))
            return r;
        RECT now;
        GetWindowRect(W, &now);
        const bool full = Maximised && !Sizeable;
        const RECT want = full ? MonitorRect() : NormalRect;
        if (EqualRect(&now, &want))
            return r;
        if (Settling()) {
            --RefitsLeft;
            PostMessageA(W, RefitMessage, 0, 0);
        } else if (!full) {
            NormalRect = now;
            NormalRectIsUsers = true;
        }
        return r;
    }
    case RefitMessage:
        ApplyGeometry();
        return 0;
    case WM_TIMER:
        if (WParam == TimerId && TimerEnabled && Smooth) {
            // With smooth frames the loop runs the ticks; the timer still
            // comes while a move or a size of the window holds the loop in
            // the system's.
            SmoothStep(false);
        } else if (WParam == TimerId && TimerEnabled) {
            RunTimer();
        }
        return 0;
    case WM_DPICHANGED:
        // The windowed state takes the bounds the system suggests for the new
        // scale; full-screen covers its monitor again.
        if (!Maximised || Sizeable) {
            const RECT* r = reinterpret_cast<const RECT*>(LParam);
            NormalRect = *r;
            NormalRectIsUsers = true;
            SetWindowPos(W, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        } else {
            ApplyGeometry();
        }
        return 0;
    case WM_DISPLAYCHANGE:
        if (Maximised && !Sizeable)
            ApplyGeometry();
        // Smooth frames follow the display's new refresh rate.
        if (Smooth && wglGetCurrentContext())
            ConfigureSmooth();
        break;
    case WM_CLOSE:
        // The loop ends; the window goes after the program's own tear-down.
        QuitRequested = true;
        return 0;
    case WM_DESTROY:
        QuitRequested = true;
        return 0;
    case WM_ENDSESSION:
        // Logging off or shutting down ends the program after this message:
        // the router's port mapping goes now.
        if (WParam)
            PlatPortMapStop();
        return 0;
    default:
        break;
    }
    return DefWindowProcA(W, Msg, WParam, LParam);
}

// The caption as UTF-16 straight to the default handling: through the ANSI
// window procedure it would lose what the ANSI code page lacks.
void ShowCaption()
{
    if (Wnd)
        DefWindowProcW(Wnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(WideText(Caption).c_str()));
}

void MakeNativeWindow()
{
    if (Wnd)
        return;
    DefaultNormalRect();
    Wnd = CreateWindowExA(0, ClassName, Caption.c_str(), StyleFor(Sizeable), NormalRect.left, NormalRect.top,
                          NormalRect.right - NormalRect.left, NormalRect.bottom - NormalRect.top, nullptr, nullptr,
                          Instance, nullptr);
    if (!Wnd)
        return;
    ShowCaption();
    ApplyGeometry();
    SetWindowPos(Wnd, OnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (TimerEnabled)
        SetTimer(Wnd, TimerId, TimerInterval, nullptr);
}

// Physical pixels everywhere, so that full-screen covers the real pixels of a
// scaled display. Looked up by name: older systems lack the newer calls.
void BecomeDpiAware()
{
    HMODULE user = GetModuleHandleA("user32.dll");
    using TSetContext = BOOL(WINAPI*)(HANDLE);
    using TSetAware = BOOL(WINAPI*)();
    auto setContext = Procedure<TSetContext>(GetProcAddress(user, "SetProcessDpiAwarenessContext"));
    if (setContext && setContext(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4))))  // per monitor, v2
        return;
    auto setAware = Procedure<TSetAware>(GetProcAddress(user, "SetProcessDPIAware"));
    if (setAware)
        setAware();
}

PIXELFORMATDESCRIPTOR Descriptor(const TPixelFormatRequest& r)
{
    PIXELFORMATDESCRIPTOR pfd;
    std::memset(&pfd, 0, sizeof(pfd));
    pfd.nSize = sizeof(pfd);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_GENERIC_FORMAT | PFD_GENERIC_ACCELERATED;
    if (r.DoubleBuffer)
        pfd.dwFlags |= PFD_DOUBLEBUFFER | PFD_SWAP_COPY;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = static_cast<BYTE>(r.ColorBits);
    pfd.cRedBits = static_cast<BYTE>(r.RedBits);
    pfd.cRedShift = 16;
    pfd.cGreenBits = static_cast<BYTE>(r.GreenBits);
    pfd.cGreenShift = 8;
    pfd.cBlueBits = static_cast<BYTE>(r.BlueBits);
    pfd.cBlueShift = 0;
    pfd.cAlphaBits = static_cast<BYTE>(r.AlphaBits);
    pfd.cAccumBits = static_cast<BYTE>(r.AccumBits);
    pfd.cAccumRedBits = static_cast<BYTE>(r.AccumRedBits);
    pfd.cAccumGreenBits = static_cast<BYTE>(r.AccumGreenBits);
    pfd.cAccumBlueBits = static_cast<BYTE>(r.AccumBlueBits);
    pfd.cAccumAlphaBits = static_cast<BYTE>(r.AccumAlphaBits);
    pfd.cDepthBits = static_cast<BYTE>(r.DepthBits);
    pfd.cStencilBits = static_cast<BYTE>(r.StencilBits);
    pfd.iLayerType = PFD_MAIN_PLANE;
    return pfd;
}

// Presenting waits for the retrace only with smooth frames that have a cap,
// where the driver lets us choose. True when it then waits.
bool ApplySwapInterval(HDC DC)
{
    const bool vsync = Smooth && SmoothCap != 0;
    using TExtensions = const char*(WINAPI*)(HDC);
    using TSwapInterval = BOOL(WINAPI*)(int);
    std::string names;
    if (auto arb = Procedure<TExtensions>(wglGetProcAddress("wglGetExtensionsStringARB"))) {
        if (const char* s = arb(DC))
            names = s;
    } else if (auto ext = Procedure<TExtensions>(wglGetProcAddress("wglGetExtensionsStringEXT"))) {
        if (const char* s = ext(DC))
            names = s;
    }
    if (names.find("WGL_EXT_swap_control") == std::string::npos)
        return false;
    if (auto set = Procedure<TSwapInterval>(wglGetProcAddress("wglSwapIntervalEXT")))
        return set(vsync ? 1 : 0) && vsync;
    return false;
}

// The refresh rate of the window's monitor; 0 where it reports none (0 and 1
// stand for the hardware's default).
int WindowRefreshHz()
{
    HMONITOR m = Wnd ? MonitorFromWindow(Wnd, MONITOR_DEFAULTTONEAREST)
                     : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFOEXA mi{};
    mi.cbSize = sizeof(mi);
    DEVMODEA mode{};
    mode.dmSize = sizeof(mode);
    if (!m || !GetMonitorInfoA(m, &mi) || !EnumDisplaySettingsA(mi.szDevice, ENUM_CURRENT_SETTINGS, &mode))
        return 0;
    return mode.dmDisplayFrequency > 1 ? static_cast<int>(mode.dmDisplayFrequency) : 0;
}

void ConfigureSmooth()
{
    SmoothMonitor = Wnd ? MonitorFromWindow(Wnd, MONITOR_DEFAULTTONEAREST) : nullptr;
    HDC dc = wglGetCurrentDC();
    FrameLoopConfigure(WindowRefreshHz(), SmoothCap, dc ? ApplySwapInterval(dc) : false);
}

uint64_t NowUs()
{
    static LARGE_INTEGER frequency{};
    if (frequency.QuadPart == 0)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const uint64_t f = static_cast<uint64_t>(frequency.QuadPart);
    const uint64_t n = static_cast<uint64_t>(now.QuadPart);
    return n / f * 1000000u + n % f * 1000000u / f;
}

// One step of the smooth loop once the waiting messages are dispatched: a
// tick, a frame, or (MayWait) a wait for a message until one of them is due.
void SmoothStep(bool MayWait)
{
    const TLoopStep step = FrameLoopNext(NowUs());
    if (step.What == TLoopDue::Tick) {
        RunTimer();
        FrameLoopTicked(NowUs());
    } else if (step.What == TLoopDue::Frame) {
        // The frame covers the whole client area: a pending repaint is served.
        if (Wnd)
            ValidateRect(Wnd, nullptr);
        if (Handlers.Paint)
            Handlers.Paint();
        FrameLoopPresented(NowUs());
    } else if (MayWait) {
        const uint64_t now = NowUs();
        if (step.UntilUs > now) {
            const uint64_t ms = (step.UntilUs - now + 999) / 1000;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(ms > 1000 ? 1000 : ms), QS_ALLINPUT);
        }
    }
}

}  // namespace

// Called by the program entry first of all.
void PlatInit()
{
    BecomeDpiAware();
    // Sleeps and timers to the millisecond, not to the system's 15.6 ms.
    TimerPeriodSet = timeBeginPeriod(1) == TIMERR_NOERROR;
    Instance = GetModuleHandleA(nullptr);
    Arrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(wc);
    wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = Instance;
    wc.hCursor = Arrow;
    wc.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = ClassName;
    RegisterClassExA(&wc);
}

// Called by the program entry last of all, after FormDestroy.
void PlatShutdown()
{
    if (Wnd) {
        HWND w = Wnd;
        Wnd = nullptr;
        DestroyWindow(w);
    }
    UnregisterClassA(ClassName, Instance);
    if (TimerPeriodSet)
        timeEndPeriod(1);
    TimerPeriodSet = false;
}

// Called by the program entry; the designed left and top are overridden: the
// window is centred when first shown.
void PlatCreateMainWindow(const char* Title, int, int, int Width, int Height)
{
    Caption = Title;
    DesignWidth = Width;
    DesignHeight = Height;
    Sizeable = true;
    Maximised = false;
    OnTop = false;
    CursorVisible = true;
}

// Called by the program entry before FormCreate.
void PlatSetHandlers(const TWindowHandlers& H) { Handlers = H; }

// Called by the screenshot's report and when it ends.
void PlatSetCaption(const char* Text)
{
    Caption = Text;
    ShowCaption();
}

// Called by the F10 switch, the Esc exit and start-up, first of the pieces.
void PlatSetBorderSizeable(bool S)
{
    if (Wnd && S == Sizeable)
        return;
    // Leaving the windowed state: its bounds are the ones to come back to.
    if (Wnd && Sizeable && !S && !Maximised)
        KeepNormalBounds();
    Sizeable = S;
    if (!Wnd)
        return;
    StartSettling();
    SetWindowLongPtrA(Wnd, GWL_STYLE, static_cast<LONG_PTR>(StyleFor(S)));
    SetWindowPos(Wnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Called by the F10 switch, the Esc exit and start-up, after the border.
void PlatSetMaximised(bool M)
{
    Maximised = M;
    StartSettling();
    ApplyGeometry();
}

// Called by the F10 switch, the Esc exit and start-up, after the window state.
void PlatSetStayOnTop(bool T)
{
    OnTop = T;
    if (Wnd)
        SetWindowPos(Wnd, T ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Called by the F10 switch, the Esc exit and start-up, last of the pieces.
void PlatSetCursorVisible(bool V)
{
    CursorVisible = V;
    RefreshCursor();
}

// Called by FormResize and ResetTo2D.
void PlatGetClientSize(int& Width, int& Height)
{
    Width = Height = 0;
    RECT r;
    if (!Wnd || IsIconic(Wnd) || !GetClientRect(Wnd, &r))
        return;  // a minimised window has no client area
    Width = r.right - r.left;
    Height = r.bottom - r.top;
}

// Called by the Esc exit and the first tick of a missing map.
void PlatCloseWindow() { QuitRequested = true; }
// Only the program itself destroys its window on Windows.
bool PlatWindowLost() { return false; }

// Called by FormResize; the background is not erased.
void PlatInvalidate()
{
    if (Wnd)
        InvalidateRect(Wnd, nullptr, FALSE);
}

// Called by the program entry. Windows itself keeps the order: input as it
// arrives, then a pending WM_PAINT, then WM_TIMER, which never queues up.
void PlatRunMessageLoop() noexcept
{
    MakeNativeWindow();
    if (!Wnd)
        return;
    Shown = true;
    StartSettling();
    ShowWindow(Wnd, Maximised && Sizeable ? SW_SHOWMAXIMIZED : SW_SHOW);
    ApplyGeometry();
    // The sizes the window took while hidden came before the timer ran and
    // were ignored; the size it is shown at is news to the resize handler.
    if (Handlers.Resize)
        Handlers.Resize();
    SetForegroundWindow(Wnd);
    SetFocus(Wnd);
    RefreshCursor();
    while (!QuitRequested) {
        MSG m;
        if (Smooth && TimerEnabled) {
            bool quit = false;
            while (!QuitRequested && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
                if (m.message == WM_QUIT) {
                    quit = true;
                    break;
                }
                TranslateMessage(&m);
                DispatchMessageA(&m);
            }
            if (quit)
                break;
            if (!QuitRequested && Smooth && TimerEnabled)
                SmoothStep(true);
            continue;
        }
        if (GetMessageA(&m, nullptr, 0, 0) <= 0)
            break;
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

// Called for Timer1's Enabled changes; enabling starts a full interval.
void PlatSetTimer(bool Enabled, unsigned IntervalMs)
{
    const bool restart = Enabled && (!TimerEnabled || IntervalMs != TimerInterval);
    TimerEnabled = Enabled;
    TimerInterval = IntervalMs;
    if (Enabled && restart)
        FrameLoopStart(NowUs(), uint64_t{IntervalMs} * 1000u);
    if (!Wnd)
        return;
    if (!Enabled)
        KillTimer(Wnd, TimerId);
    else if (restart)
        SetTimer(Wnd, TimerId, IntervalMs, nullptr);
}

// Called by the pacing: moves in 1 ms steps (GetTickCount moves in ~16 ms).
uint32_t PlatTickCount() { return timeGetTime(); }

// Called through Randomize.
uint32_t PlatClockSeed() { return timeGetTime(); }

// Called by the pacing before it polls.
void PlatSleep(unsigned Ms) { Sleep(Ms); }

// Called by the pacing while it polls.
void PlatYield() { SwitchToThread(); }

// Called by mouse look, start-up and the F10 switch: relative to the window's
// monitor, which may lie left of or above the primary one (negative origin).
void PlatGetCursorPos(int& X, int& Y)
{
    POINT p{0, 0};
    GetCursorPos(&p);
    const RECT m = MonitorRect();
    X = p.x - m.left;
    Y = p.y - m.top;
}

// Called by mouse look; the move it produces arrives as a WM_MOUSEMOVE.
void PlatSetCursorPos(int X, int Y)
{
    const RECT m = MonitorRect();
    SetCursorPos(m.left + X, m.top + Y);
}

// Called by mouse look: the monitor that full-screen covers.
void PlatGetScreenSize(int& Width, int& Height)
{
    RECT m = MonitorRect();
    Width = m.right - m.left;
    Height = m.bottom - m.top;
}

// Called by CreateRenderContext; makes the native window on first need.
TDeviceContext PlatGetDC()
{
    MakeNativeWindow();
    return Wnd ? GetDC(Wnd) : nullptr;
}

// Called by SetupPixelFormat.
int PlatChoosePixelFormat(TDeviceContext DC, const TPixelFormatRequest& Request)
{
    if (!DC)
        return 0;
    PIXELFORMATDESCRIPTOR pfd = Descriptor(Request);
    return ChoosePixelFormat(static_cast<HDC>(DC), &pfd);
}

// Called by SetupPixelFormat. A window takes a pixel format only once: on a
// rebuild the format already set is kept.
void PlatSetPixelFormat(TDeviceContext DC, int Format, const TPixelFormatRequest& Request)
{
    HDC dc = static_cast<HDC>(DC);
    if (!dc || Format <= 0 || GetPixelFormat(dc) != 0)
        return;
    PIXELFORMATDESCRIPTOR pfd = Descriptor(Request);
    SetPixelFormat(dc, Format, &pfd);
}

// Called by CreateRenderContext.
TRenderContext PlatCreateContext(TDeviceContext DC)
{
    return DC ? wglCreateContext(static_cast<HDC>(DC)) : nullptr;
}

// Called by CreateRenderContext and DestroyRenderContext (with nullptrs).
void PlatMakeCurrent(TDeviceContext DC, TRenderContext RC)
{
    HDC dc = static_cast<HDC>(DC);
    HGLRC rc = static_cast<HGLRC>(RC);
    if (!dc || !rc) {
        wglMakeCurrent(nullptr, nullptr);
        return;
    }
    if (wglMakeCurrent(dc, rc))
        ConfigureSmooth();
}

bool PlatSetSmoothFrames(bool On, int Cap)
{
    // The ticks go on in their rhythm: the next one is due at once.
    if (On && !Smooth && TimerEnabled)
        FrameLoopStart(NowUs(), 0);
    Smooth = On;
    SmoothCap = Cap;
    if (wglGetCurrentContext())
        ConfigureSmooth();
    return true;
}

uint64_t PlatMicroseconds() { return NowUs(); }

// Called by DestroyRenderContext.
void PlatDeleteContext(TRenderContext RC)
{
    if (RC)
        wglDeleteContext(static_cast<HGLRC>(RC));
}

// Called by DestroyRenderContext.
void PlatReleaseDC(TDeviceContext DC)
{
    if (DC && Wnd)
        ReleaseDC(Wnd, static_cast<HDC>(DC));
}

// Called by FormPaint after the pacing.
void PlatSwapBuffers(TDeviceContext DC)
{
    if (DC && wglGetCurrentContext())
        SwapBuffers(static_cast<HDC>(DC));
}

// Called by the screenshot: the Pictures known folder, made when it is
// missing (a fresh account, or one whose folder was deleted).
std::string PlatPicturesFolder(std::string& Why)
{
    PWSTR path = nullptr;
    std::string out;
    const HRESULT r = SHGetKnownFolderPath(FOLDERID_Pictures, KF_FLAG_CREATE, nullptr, &path);
    if (SUCCEEDED(r) && path)
        out = Utf8Text(path);
    CoTaskMemFree(path);
    if (out.empty()) {
        wchar_t* text = nullptr;
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(r), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
        Why = text ? Utf8Text(text) : "error " + std::to_string(static_cast<unsigned long>(r));
        LocalFree(text);
        while (!Why.empty() && (Why.back() == '\n' || Why.back() == '\r' || Why.back() == '.'))
            Why.pop_back();
    }
    return out;
}

// main's arguments are in the ANSI code page; the wide command line holds the
// names as typed or dropped on the program, so it is the one taken.
std::vector<std::string> PlatCommandLine(int Argc, char** Argv)
{
    std::vector<std::string> args;
    int n = 0;
    LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wargv) {
        for (int i = 1; i < Argc; ++i)
            args.emplace_back(Argv[i]);
        return args;
    }
    for (int i = 1; i < n; ++i)
        args.push_back(Utf8Text(wargv[i]));
    LocalFree(wargv);
    return args;
}

// Called by FormCreate when start-up fails; Text names the file and the
// system's reason.
void PlatErrorBox(const char* Title, const char* Text)
{
    HWND owner = Wnd && IsWindowVisible(Wnd) ? Wnd : nullptr;
    MessageBoxW(owner, WideText(Text).c_str(), WideText(Title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

namespace {

// Where standard output or error goes: a file or pipe the program was given,
// the console it was started from, or nowhere (started from Explorer, or by
// "start", which hands a windowed program no handles).
enum class TSink { None, Stream, Console };
TSink OutSink = TSink::None, ErrSink = TSink::None;

TSink SinkOf(DWORD Which)
{
    HANDLE h = GetStdHandle(Which);
    if (!h || h == INVALID_HANDLE_VALUE)
        return TSink::None;
    DWORD mode = 0;
    if (GetConsoleMode(h, &mode))
        return TSink::Console;
    return GetFileType(h) == FILE_TYPE_UNKNOWN ? TSink::None : TSink::Stream;
}

// UTF-16 to the console, whatever its code page; false when there is none.
bool WriteConsoleText(const std::string& Text)
{
    HANDLE h = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const std::wstring w = WideText(Text);
    DWORD written = 0;
    const bool ok = WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &written, nullptr) != 0;
    CloseHandle(h);
    return ok;
}

}  // namespace

// Called by the entry first of all. A windowed program gets no console; one
// started from a console writes to it, as a console program would.
void PlatStartOutput()
{
    OutSink = SinkOf(STD_OUTPUT_HANDLE);
    ErrSink = SinkOf(STD_ERROR_HANDLE);
    if ((OutSink == TSink::None || ErrSink == TSink::None) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (OutSink == TSink::None && std::freopen("CONOUT$", "w", stdout))
            OutSink = TSink::Console;
        if (ErrSink == TSink::None && std::freopen("CONOUT$", "w", stderr))
            ErrSink = TSink::Console;
    }
}

namespace {

// A box of our own for words in columns (the usage): a dialog whose text is
// a read-only edit control in a fixed-width font, so that the columns line
// up, and whose OK button takes Enter and Esc. Its text is control 0xFFFF,
// as in a message box.
constexpr int TextBoxTextId = 0xFFFF;

struct TTextBox {
    std::wstring Text;  // CR LF line ends
    HFONT Font = nullptr;
};

INT_PTR CALLBACK TextBoxProc(HWND Box, UINT Message, WPARAM W, LPARAM L)
{
    switch (Message) {
    case WM_INITDIALOG: {
        auto* box = reinterpret_cast<TTextBox*>(L);
        HDC dc = GetDC(Box);
        const int height = -MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72);
        box->Font = CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"Consolas");
        HGDIOBJ old = SelectObject(dc, box->Font);
        // The text's size in this font, line by line.
        int width = 0, lines = 0;
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        size_t at = 0;
        while (at <= box->Text.size()) {
            size_t end = box->Text.find(L"\r\n", at);
            if (end == std::wstring::npos)
                end = box->Text.size();
            SIZE size{};
            GetTextExtentPoint32W(dc, box->Text.c_str() + at, static_cast<int>(end - at), &size);
            width = std::max<int>(width, size.cx);
            ++lines;
            at = end + 2;
        }
        SelectObject(dc, old);
        ReleaseDC(Box, dc);
        const int margin = tm.tmAveCharWidth * 2, lineHeight = tm.tmHeight;
        const int textW = width + 8, textH = lines * lineHeight + 4;
        const int buttonW = tm.tmAveCharWidth * 12, buttonH = lineHeight * 2;
        HWND text = CreateWindowExW(0, L"EDIT", box->Text.c_str(),
                                    WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL, margin, margin,
                                    textW, textH, Box, reinterpret_cast<HMENU>(static_cast<INT_PTR>(TextBoxTextId)),
                                    Instance, nullptr);
        SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(box->Font), FALSE);
        SendMessageW(text, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
        const int clientW = textW + 2 * margin, clientH = margin + textH + margin + buttonH + margin;
        HWND ok = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                  clientW - margin - buttonW, clientH - margin - buttonH, buttonW, buttonH, Box,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), Instance, nullptr);
        SendMessageW(ok, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        // The client area that holds them, in the middle of the screen.
        RECT r{0, 0, clientW, clientH};
        AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(Box, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(Box, GWL_EXSTYLE)));
        const int outerW = r.right - r.left, outerH = r.bottom - r.top;
        SetWindowPos(Box, nullptr, (GetSystemMetrics(SM_CXSCREEN) - outerW) / 2,
                     (GetSystemMetrics(SM_CYSCREEN) - outerH) / 2, outerW, outerH, SWP_NOZORDER);
        SetForegroundWindow(Box);
        SetFocus(ok);
        return FALSE;  // the focus is set
    }
    case WM_CTLCOLORSTATIC:
        // The read-only text on the dialog's own background.
        SetBkMode(reinterpret_cast<HDC>(W), TRANSPARENT);
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_COMMAND:
        if (LOWORD(W) == IDOK || LOWORD(W) == IDCANCEL) {
            EndDialog(Box, 0);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

void ShowTextBox(HWND Owner, const std::string& Title, const std::string& Text)
{
    TTextBox box;
    for (wchar_t c : WideText(Text)) {
        if (c == L'\n')
            box.Text += L'\r';
        box.Text += c;
    }
    // A dialog template with no controls of its own: style, no menu, the
    // dialog class, the title; words aligned as the system wants them.
    std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    auto* head = reinterpret_cast<DLGTEMPLATE*>(t.data());
    head->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFOREGROUND;
    t.push_back(0);  // no menu
    t.push_back(0);  // the dialog class
    for (wchar_t c : WideText(Title))
        t.push_back(static_cast<WORD>(c));
    t.push_back(0);
    DialogBoxIndirectParamW(Instance, reinterpret_cast<DLGTEMPLATE*>(t.data()), Owner, TextBoxProc,
                            reinterpret_cast<LPARAM>(&box));
    if (box.Font)
        DeleteObject(box.Font);
}

}  // namespace

// Called for the usage, the version, errors before the window and the
// timedemo's result.
void PlatTell(TTellKind Kind, const char* Title, const std::string& Text)
{
    const bool error = Kind == TTellKind::Error;
    std::FILE* stream = error ? stderr : stdout;
    const TSink sink = error ? ErrSink : OutSink;
    if (sink == TSink::Console) {
        std::fflush(stream);
        if (WriteConsoleText(Text))
            return;
    }
    if (sink != TSink::None) {
        std::fputs(Text.c_str(), stream);
        std::fflush(stream);
        return;
    }
    std::string shown = Text;
    while (!shown.empty() && shown.back() == '\n')
        shown.pop_back();
    HWND owner = Wnd && IsWindowVisible(Wnd) ? Wnd : nullptr;
    // Words in columns (the usage) keep them in a fixed-width font.
    if (shown.find('\n') != std::string::npos && shown.find("usage: ") != std::string::npos) {
        ShowTextBox(owner, Title, shown);
        return;
    }
    MessageBoxW(owner, WideText(shown).c_str(), WideText(Title).c_str(),
                MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION) | MB_SETFOREGROUND);
}
