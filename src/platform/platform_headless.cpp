// Headless backend: no display. The window is a record, time is a scripted
// millisecond counter, input comes from a queue, and OpenGL is Mesa's
// offscreen software renderer drawing into memory.

#include <GL/osmesa.h>

#include <cstdio>
#include <deque>
#include <vector>

#include "platform/frame_loop.h"
#include "platform/headless.h"

namespace {

struct TEvent {
    enum Kind { KeyDown, KeyUp, MouseMove } Kind;
    int A, B;
    TShiftState Shift;
};

struct THeadlessContext {
    OSMesaContext Mesa;
};

TWindowHandlers Handlers{};
THeadlessWindow Window{};
int ClientWidth = 1280, ClientHeight = 720;
int ScreenWidth = 1280, ScreenHeight = 720;
// The window's monitor on the desktop; the cursor is kept in desktop pixels.
int MonitorX = 0, MonitorY = 0;
int NormalWidth = 365, NormalHeight = 315;
int CursorX = 640, CursorY = 360;
uint32_t Tick = 100000;
uint32_t Seed = 1;
uint32_t NextTimerDue = 0;
bool PaintPending = false;
bool CloseRequested = false;
bool Smooth = false;
// Input that has happened but that the loop has not got to yet. A move in it
// stands for every move of its run; it is delivered at the pointer's position
// when the loop gets to it, as the desktop backend does.
std::deque<TEvent> Queue;
bool MovePending = false;  // a run of moves, or a warp, not yet delivered
std::vector<uint32_t> PresentTicks;
std::vector<std::string> ErrorTexts;
std::string PicturesFolder;
int Format = 0;
std::vector<uint8_t> BackBuffer;
std::vector<uint8_t> FrontBuffer;
THeadlessContext* Current = nullptr;

void BindCurrent()
{
    if (!Current)
        return;
    BackBuffer.resize(static_cast<size_t>(ClientWidth > 0 ? ClientWidth : 1) *
                      (ClientHeight > 0 ? ClientHeight : 1) * 4);
    OSMesaMakeCurrent(Current->Mesa, BackBuffer.data(), GL_UNSIGNED_BYTE,
                      ClientWidth > 0 ? ClientWidth : 1, ClientHeight > 0 ? ClientHeight : 1);
}

void MakeNative()
{
    Window.NativeMade = true;
}

void DeliverMove()
{
    if (!MovePending)
        return;
    MovePending = false;
    if (Handlers.MouseMove)
        Handlers.MouseMove(CursorX - MonitorX, CursorY - MonitorY);
}

// The controller, as the desktop backend has it: read before each timer
// message; its keys go out as the keyboard's, with the keyboard's modifiers.
TPadState Pad;
TShiftState KeyboardMods{false, false};

void PadKey(bool Down, int Key, TShiftState Shift)
{
    if (Down && Handlers.KeyDown)
        Handlers.KeyDown(Key, Shift);
    else if (!Down && Handlers.KeyUp)
        Handlers.KeyUp(Key, Shift);
}

void PadLook(int Dx, int Dy)
{
    if (!Window.Maximised || Window.Sizeable || Window.CursorVisible)
        return;  // mouse look runs only full-screen with the cursor hidden
    CursorX += Dx;
    CursorY += Dy;
    MovePending = true;
    DeliverMove();
}

void KeyboardKey(bool Down, const TEvent& E)
{
    KeyboardMods = E.Shift;
    if (!PadPassKeyboardKey(E.A, Down))
        return;
    const TShiftState pad = PadModifiers();
    PadKey(Down, E.A, {E.Shift.Shift || pad.Shift, E.Shift.Ctrl || pad.Ctrl});
}

// Serves one message the way the desktop loop does; false when nothing was due.
bool ServeOne(bool& ServedTimer)
{
    ServedTimer = false;
    while (!Queue.empty() && Queue.front().Kind == TEvent::MouseMove) {
        Queue.pop_front();
        MovePending = true;
    }
    if (!Queue.empty()) {
        // A move comes before the input that followed it.
        if (MovePending) {
            DeliverMove();
            return true;
        }
        TEvent e = Queue.front();
        Queue.pop_front();
        switch (e.Kind) {
        case TEvent::KeyDown:
            KeyboardKey(true, e);
            break;
        case TEvent::KeyUp:
            KeyboardKey(false, e);
            break;
        case TEvent::MouseMove:
            break;  // runs of moves were taken off above
        }
        return true;
    }
    if (MovePending) {
        DeliverMove();
        return true;
    }
    if (Smooth && Window.TimerEnabled) {
        // The desktop's smooth loop on the scripted clock, which drawing
        // does not move: time passes only while the loop waits.
        const uint64_t now = PlatMicroseconds();
        const TLoopStep step = FrameLoopNext(now);
        if (step.What == TLoopDue::Tick) {
            ServedTimer = true;
            PadUpdate(Pad, Tick, KeyboardMods, {PadKey, PadLook});
            if (CloseRequested)
                return true;
            if (Handlers.Timer)
                Handlers.Timer();
            FrameLoopTicked(now);
        } else if (step.What == TLoopDue::Frame) {
            PaintPending = false;
            if (Handlers.Paint)
                Handlers.Paint();
            // Without a cap a frame stands for a millisecond, so that time
            // still reaches the next tick.
            if (FrameLoop.FramePeriodUs == 0)
                Tick += 1;
            FrameLoopPresented(PlatMicroseconds());
        } else {
            Tick += static_cast<uint32_t>((step.UntilUs - now + 999) / 1000);
        }
        return true;
    }
    if (PaintPending) {
        PaintPending = false;
        if (Handlers.Paint)
            Handlers.Paint();
        return true;
    }
    if (Window.TimerEnabled) {
        if (static_cast<int32_t>(Tick - NextTimerDue) < 0)
            Tick = NextTimerDue;  // nothing else to do: time passes until the timer is due
        NextTimerDue = Tick + Window.TimerInterval;
        ServedTimer = true;
        PadUpdate(Pad, Tick, KeyboardMods, {PadKey, PadLook});
        if (CloseRequested)
            return true;
        if (Handlers.Timer)
            Handlers.Timer();
        return true;
    }
    return false;
}

}  // namespace

void HeadlessReset()
{
    if (Current) {
        OSMesaDestroyContext(Current->Mesa);
        delete Current;
        Current = nullptr;
    }
    Handlers = {};
    Window = {};
    Pad = TPadState{};
    KeyboardMods = {false, false};
    PadReset();
    ClientWidth = 1280;
    ClientHeight = 720;
    ScreenWidth = 1280;
    ScreenHeight = 720;
    MonitorX = MonitorY = 0;
    CursorX = 640;
    CursorY = 360;
    Tick = 100000;
    Seed = 1;
    NextTimerDue = 0;
    PaintPending = false;
    CloseRequested = false;
    Smooth = false;
    ResetFrameLoop();
    Queue.clear();
    MovePending = false;
    PresentTicks.clear();
    ErrorTexts.clear();
    PicturesFolder.clear();
    Format = 0;
    FrontBuffer.clear();
}

void HeadlessSetClientSize(int Width, int Height)
{
    ClientWidth = Width;
    ClientHeight = Height;
    BindCurrent();
    if (Handlers.Resize && Window.NativeMade)
        Handlers.Resize();
}

void HeadlessSetScreenSize(int Width, int Height)
{
    ScreenWidth = Width;
    ScreenHeight = Height;
}

void HeadlessSetMonitorOrigin(int X, int Y)
{
    MonitorX = X;
    MonitorY = Y;
}

void HeadlessCursor(int& X, int& Y)
{
    X = CursorX;
    Y = CursorY;
}

void HeadlessSetTick(uint32_t T) { Tick = T; }
void HeadlessAdvance(uint32_t Ms) { Tick += Ms; }
void HeadlessSetClockSeed(uint32_t S) { Seed = S; }
void HeadlessSetPicturesFolder(const std::string& Folder) { PicturesFolder = Folder; }

void HeadlessKeyDown(int Key, TShiftState Shift) { Queue.push_back({TEvent::KeyDown, Key, 0, Shift}); }
void HeadlessKeyUp(int Key, TShiftState Shift) { Queue.push_back({TEvent::KeyUp, Key, 0, Shift}); }
void HeadlessMouseMove(int X, int Y)
{
    CursorX = X;
    CursorY = Y;
    if (Queue.empty() || Queue.back().Kind != TEvent::MouseMove)
        Queue.push_back({TEvent::MouseMove, 0, 0, {false, false}});  // the cursor holds the position
}

int HeadlessRun(int MaxTimers)
{
    if (!Window.Shown) {
        MakeNative();
        Window.Shown = true;
    }
    int served = 0;
    while (!CloseRequested && served < MaxTimers) {
        bool timer = false;
        if (!ServeOne(timer))
            break;
        if (timer)
            ++served;
    }
    if (CloseRequested)
        Window.Closed = true;
    return served;
}

int HeadlessRunFrames(int Frames)
{
    const size_t from = PresentTicks.size();
    bool timer = false;
    while (!CloseRequested && PresentTicks.size() < from + static_cast<size_t>(Frames) && ServeOne(timer)) {
    }
    if (CloseRequested)
        Window.Closed = true;
    return static_cast<int>(PresentTicks.size() - from);
}

const THeadlessWindow& HeadlessWindow() { return Window; }
const std::vector<uint32_t>& HeadlessPresentTicks() { return PresentTicks; }
const std::vector<std::string>& HeadlessErrorTexts() { return ErrorTexts; }
const std::vector<uint8_t>& HeadlessFrontBuffer() { return FrontBuffer; }

uint32_t HeadlessPixel(int X, int Y)
{
    if (X < 0 || Y < 0 || X >= ClientWidth || Y >= ClientHeight || BackBuffer.empty())
        return 0;
    const uint8_t* p = &BackBuffer[(static_cast<size_t>(Y) * ClientWidth + X) * 4];
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// ---- the platform contract ----

void PlatInit() {}
void PlatShutdown() {}

void PlatCreateMainWindow(const char* Caption, int Left, int Top, int Width, int Height)
{
    Window.Caption = Caption;
    Window.Left = Left;
    Window.Top = Top;
    Window.Width = Width;
    Window.Height = Height;
    NormalWidth = Width;
    NormalHeight = Height;
    Window.Sizeable = true;
    Window.CursorVisible = true;
}

void PlatSetHandlers(const TWindowHandlers& H) { Handlers = H; }

void PlatSetBorderSizeable(bool Sizeable) { Window.Sizeable = Sizeable; }

void PlatSetMaximised(bool Maximised)
{
    // Full-screen covers the monitor; the normal state gets the designed
    // bounds back, centred on it.
    Window.Maximised = Maximised;
    if (Maximised) {
        Window.Left = MonitorX;
        Window.Top = MonitorY;
        Window.Width = ScreenWidth;
        Window.Height = ScreenHeight;
    } else {
        Window.Width = NormalWidth;
        Window.Height = NormalHeight;
        Window.Left = MonitorX + (ScreenWidth - NormalWidth) / 2;
        Window.Top = MonitorY + (ScreenHeight - NormalHeight) / 2;
    }
}

void PlatSetStayOnTop(bool OnTop) { Window.OnTop = OnTop; }
void PlatSetCursorVisible(bool Visible) { Window.CursorVisible = Visible; }

void PlatSetCaption(const char* Text) { Window.Caption = Text; }

void PlatGetClientSize(int& Width, int& Height)
{
    Width = ClientWidth;
    Height = ClientHeight;
}

void PlatCloseWindow() { CloseRequested = true; }
bool PlatWindowLost() { return false; }
void PlatInvalidate() { PaintPending = true; }

void PlatRunMessageLoop() noexcept
{
    // Bounded so that a test that forgets to close the window cannot hang.
    HeadlessRun(1000000);
}

void PlatSetTimer(bool Enabled, unsigned IntervalMs)
{
    if (Enabled && !Window.TimerEnabled) {
        NextTimerDue = Tick + IntervalMs;
        FrameLoopStart(PlatMicroseconds(), uint64_t{IntervalMs} * 1000u);
    }
    Window.TimerEnabled = Enabled;
    Window.TimerInterval = IntervalMs;
}

uint32_t PlatTickCount() { return Tick; }
uint32_t PlatClockSeed() { return Seed; }
void PlatSleep(unsigned Ms) { Tick += Ms; }
// The scripted clock stands for real time: a moment of polling is a millisecond.
void PlatYield() { Tick += 1; }

void HeadlessPad(const TPadState& State) { Pad = State; }

void PlatGetCursorPos(int& X, int& Y)
{
    X = CursorX - MonitorX;
    Y = CursorY - MonitorY;
}

// The warp is a move of its own, delivered next like any other.
void PlatSetCursorPos(int X, int Y)
{
    CursorX = MonitorX + X;
    CursorY = MonitorY + Y;
    MovePending = true;
}

void PlatGetScreenSize(int& Width, int& Height)
{
    Width = ScreenWidth;
    Height = ScreenHeight;
}

TDeviceContext PlatGetDC()
{
    MakeNative();
    return &Window;
}

int PlatChoosePixelFormat(TDeviceContext, const TPixelFormatRequest&) { return 1; }
void PlatSetPixelFormat(TDeviceContext, int F, const TPixelFormatRequest&) { Format = F; }

TRenderContext PlatCreateContext(TDeviceContext DC)
{
    if (!DC)
        return nullptr;
    OSMesaContext m = OSMesaCreateContextExt(OSMESA_RGBA, 24, 8, 16, nullptr);
    if (!m)
        return nullptr;
    return new THeadlessContext{m};
}

void PlatMakeCurrent(TDeviceContext DC, TRenderContext RC)
{
    if (!DC || !RC) {
        Current = nullptr;
        OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
        return;
    }
    Current = static_cast<THeadlessContext*>(RC);
    BindCurrent();
}

void PlatDeleteContext(TRenderContext RC)
{
    if (!RC)
        return;
    auto* c = static_cast<THeadlessContext*>(RC);
    if (c == Current)
        Current = nullptr;
    OSMesaDestroyContext(c->Mesa);
    delete c;
}

void PlatReleaseDC(TDeviceContext) {}

void PlatSwapBuffers(TDeviceContext DC)
{
    if (!DC || !Current)
        return;
    glFinish();
    FrontBuffer = BackBuffer;
    PresentTicks.push_back(Tick);
}

bool PlatSetSmoothFrames(bool On, int Cap)
{
    if (On && !Smooth) {
        const int32_t left = static_cast<int32_t>(NextTimerDue - Tick);
        FrameLoopStart(PlatMicroseconds(), left > 0 ? uint64_t(left) * 1000u : 0);
    }
    Smooth = On;
    FrameLoopConfigure(0, Cap, false);
    return true;
}

// The scripted clock in microseconds.
uint64_t PlatMicroseconds() { return uint64_t{Tick} * 1000u; }

std::string PlatPicturesFolder(std::string&) { return PicturesFolder; }

void PlatErrorBox(const char*, const char* Text) { ErrorTexts.push_back(Text); }

std::vector<std::string> PlatCommandLine(int Argc, char** Argv)
{
    return std::vector<std::string>(Argv + (Argc > 0 ? 1 : 0), Argv + (Argc > 0 ? Argc : 0));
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
