// Browser backend: the page's canvas is the window, WebGL under the GL 1.1
// layer (webgl/) is its OpenGL, and the browser's animation frames run the
// message loop. The page's script (web/index.html) hands input over through
// the Web* calls below and shows what the window asks of it.
//
// The main thread never blocks. The loop waits for each animation frame by
// giving the browser control (Asyncify suspends the loop, only the loop); a
// pacing wait (PlatSleep, PlatYield) moves the game's clock ahead instead of
// sleeping, and the loop serves nothing more until the animation frames
// have caught up with that clock, within half a display frame.

#include <emscripten.h>
#include <emscripten/html5_webgl.h>

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/webgl/gl11.h"

// Gives the browser control until its next animation frame (web/library.js);
// it throws nothing, so the loop calls it directly and Asyncify sees the call.
extern "C" double PageNextFrame() noexcept;

namespace {

struct TEvent {
    enum Kind { KeyDown, KeyUp, Resize } Kind;
    int Key;
    TShiftState Shift;
};

TWindowHandlers Handlers{};
bool QuitRequested = false;
bool PaintPending = false;
bool TimerEnabled = false;
unsigned TimerInterval = 10;
double NextTimerDue = 0;
std::deque<TEvent> Queue;

// The window's state as the game set it.
bool Maximised = false, Sizeable = true, CursorVisible = true;
int ClientW = 365, ClientH = 315;

// Mouse look on relative motion: the platform's own cursor position, moved by
// every motion and put anywhere by a set.
bool MovePending = false;
int LookX = 0, LookY = 0;

// The clock: real time, or later where a pacing wait moved it ahead.
double Floor = 0;
double LastFrameAt = 0, FrameInterval = 1000.0 / 60.0;

EMSCRIPTEN_WEBGL_CONTEXT_HANDLE Context = 0;
bool ContextMade = false;

double RealMs() { return emscripten_get_now(); }
double ClockMs() { return std::fmax(RealMs(), Floor); }

EM_JS(void, PageSetWindow, (int Maximised, int CursorVisible), {
    if (window.QuandorPage) QuandorPage.setWindow(!!Maximised, !!CursorVisible);
});
EM_JS(void, PageCanvasSize, (int* W, int* H), {
    const c = document.getElementById('canvas');
    HEAP32[W >> 2] = c.width;
    HEAP32[H >> 2] = c.height;
});
EM_JS(void, PageScreenSize, (int* W, int* H), {
    HEAP32[W >> 2] = window.innerWidth;
    HEAP32[H >> 2] = window.innerHeight;
});
EM_JS(void, PageCaption, (const char* Text), { document.title = UTF8ToString(Text); });
EM_JS(void, PageErrorBox, (const char* Title, const char* Text), {
    if (window.QuandorPage) QuandorPage.errorBox(UTF8ToString(Title), UTF8ToString(Text));
});
EM_JS(void, PageTell, (int Error, const char* Text), {
    if (window.QuandorPage) QuandorPage.tell(!!Error, UTF8ToString(Text));
});
EM_JS(void, PageFramePresented, (), {
    if (window.QuandorPage) QuandorPage.framePresented();
});
EM_JS(void, PageEnded, (), {
    if (window.QuandorPage) QuandorPage.ended();
});

void ReadClientSize()
{
    PageCanvasSize(&ClientW, &ClientH);
}

void DeliverMove()
{
    if (!MovePending)
        return;
    MovePending = false;
    if (Handlers.MouseMove)
        Handlers.MouseMove(LookX, LookY);
}

// One piece of queued input; false when none is waiting.
bool DeliverInput()
{
    if (Queue.empty()) {
        if (!MovePending)
            return false;
        DeliverMove();
        return true;
    }
    if (MovePending) {
        DeliverMove();  // a move comes before the input that followed it
        return true;
    }
    const TEvent e = Queue.front();
    Queue.pop_front();
    switch (e.Kind) {
    case TEvent::KeyDown:
        if (Handlers.KeyDown)
            Handlers.KeyDown(e.Key, e.Shift);
        break;
    case TEvent::KeyUp:
        if (Handlers.KeyUp)
            Handlers.KeyUp(e.Key, e.Shift);
        break;
    case TEvent::Resize:
        ReadClientSize();
        if (Handlers.Resize)
            Handlers.Resize();
        break;
    }
    return true;
}

// Serves what is due at this animation frame: input, then a pending paint,
// then a due timer, as the desktop loop does; one paint at most, and nothing
// while a pacing wait has the clock ahead of this frame by more than half
// a display frame.
void ServeFrame()
{
    bool painted = false;
    for (int guard = 0; guard < 10000 && !QuitRequested; ++guard) {
        if (Floor - RealMs() > FrameInterval / 2)
            return;
        if (DeliverInput())
            continue;
        if (PaintPending) {
            if (painted)
                return;
            PaintPending = false;
            painted = true;
            if (Handlers.Paint)
                Handlers.Paint();
            continue;
        }
        if (TimerEnabled && ClockMs() >= NextTimerDue) {
            // Due: one timer message, however late; they never queue up.
            NextTimerDue = ClockMs() + TimerInterval;
            if (Handlers.Timer)
                Handlers.Timer();
            continue;
        }
        return;
    }
}

}  // namespace

// ---- the page's calls ----

extern "C" {

EMSCRIPTEN_KEEPALIVE void WebKey(int Down, int Key, int Shift, int Ctrl)
{
    Queue.push_back({Down ? TEvent::KeyDown : TEvent::KeyUp, Key, {Shift != 0, Ctrl != 0}});
}

EMSCRIPTEN_KEEPALIVE void WebMotion(int DX, int DY)
{
    LookX += DX;
    LookY += DY;
    MovePending = true;
}

EMSCRIPTEN_KEEPALIVE void WebResized() { Queue.push_back({TEvent::Resize, 0, {false, false}}); }

// Ends the game as closing its window would.
EMSCRIPTEN_KEEPALIVE void WebQuit() { QuitRequested = true; }

// Batches, vertices and frames sent to WebGL so far, for measurements.
EMSCRIPTEN_KEEPALIVE double WebGlCount(int Which)
{
    const TGl11Counts c = Gl11Counts();
    return static_cast<double>(Which == 0 ? c.Batches : Which == 1 ? c.Vertices : c.Executions);
}

}  // extern "C"

// ---- the platform contract ----

void PlatInit()
{
    Handlers = {};
    QuitRequested = false;
    PaintPending = false;
    TimerEnabled = false;
    Queue.clear();
    MovePending = false;
    Maximised = false;
    Sizeable = true;
    CursorVisible = true;
    Floor = 0;
}

void PlatShutdown() { PageEnded(); }

void PlatCreateMainWindow(const char* Caption, int, int, int, int) { PageCaption(Caption); }
void PlatSetHandlers(const TWindowHandlers& H) { Handlers = H; }

void PlatSetBorderSizeable(bool S) { Sizeable = S; }

// Full-screen is the page's whole area, and the browser's full-screen where
// the browser grants it; windowed is a window-sized canvas in the page.
void PlatSetMaximised(bool M)
{
    Maximised = M;
    PageSetWindow(Maximised, CursorVisible);
    ReadClientSize();
}

void PlatSetStayOnTop(bool) {}

void PlatSetCursorVisible(bool V)
{
    CursorVisible = V;
    PageSetWindow(Maximised, CursorVisible);
}

void PlatSetCaption(const char* Text) { PageCaption(Text); }

void PlatGetClientSize(int& Width, int& Height)
{
    Width = ClientW;
    Height = ClientH;
}

void PlatCloseWindow() { QuitRequested = true; }
void PlatInvalidate() { PaintPending = true; }

// A page's canvas is not destroyed from outside while the game runs.
bool PlatWindowLost() { return false; }

void PlatRunMessageLoop() noexcept
{
    ReadClientSize();
    LastFrameAt = RealMs();
    while (!QuitRequested) {
        PageNextFrame();
        const double now = RealMs();
        // Half a display frame, measured, is how early a frame may be served.
        FrameInterval = std::fmin(std::fmax(now - LastFrameAt, 4.0), 34.0);
        LastFrameAt = now;
        ServeFrame();
    }
}

void PlatSetTimer(bool Enabled, unsigned IntervalMs)
{
    if (Enabled && !TimerEnabled)
        NextTimerDue = ClockMs() + IntervalMs;
    TimerEnabled = Enabled;
    TimerInterval = IntervalMs;
}

uint32_t PlatTickCount() { return static_cast<uint32_t>(static_cast<uint64_t>(ClockMs())); }

// The page keeps the paced frames: the browser's animation frame paces them.
bool PlatSetSmoothFrames(bool, int) { return false; }
uint64_t PlatMicroseconds() { return static_cast<uint64_t>(ClockMs() * 1000.0); }

uint32_t PlatClockSeed()
{
    // Tests that need one world every run name its seed.
    const char* fixed = std::getenv("QUANDOR_TEST_CLOCK_SEED");
    if (fixed && *fixed)
        return static_cast<uint32_t>(std::strtoul(fixed, nullptr, 10));
    return static_cast<uint32_t>(static_cast<uint64_t>(emscripten_date_now()));
}

// Time passes without blocking: the clock moves ahead, and the loop waits
// for the animation frames to catch up with it.
void PlatSleep(unsigned Ms) { Floor = ClockMs() + Ms; }
void PlatYield() { Floor = ClockMs() + 1; }

void PlatGetCursorPos(int& X, int& Y)
{
    X = LookX;
    Y = LookY;
}

void PlatSetCursorPos(int X, int Y)
{
    LookX = X;
    LookY = Y;
    MovePending = true;
}

void PlatGetScreenSize(int& Width, int& Height) { PageScreenSize(&Width, &Height); }

TDeviceContext PlatGetDC()
{
    static int canvas = 0;
    return &canvas;
}

int PlatChoosePixelFormat(TDeviceContext, const TPixelFormatRequest&) { return 1; }
void PlatSetPixelFormat(TDeviceContext, int, const TPixelFormatRequest&) {}

// One WebGL context for the page; a new GL context is the layer's state made new.
TRenderContext PlatCreateContext(TDeviceContext DC)
{
    if (!DC)
        return nullptr;
    if (!ContextMade) {
        EmscriptenWebGLContextAttributes a;
        emscripten_webgl_init_context_attributes(&a);
        a.alpha = false;
        a.depth = true;
        a.stencil = true;
        a.antialias = false;
        a.premultipliedAlpha = false;
        a.preserveDrawingBuffer = false;
        a.majorVersion = 1;
        Context = emscripten_webgl_create_context("#canvas", &a);
        if (Context <= 0)
            return nullptr;
        emscripten_webgl_make_context_current(Context);
        const char* why = "";
        if (!Gl11Start(why)) {
            std::fprintf(stderr, "quandor: WebGL: %s\n", why);
            return nullptr;
        }
        ContextMade = true;
    }
    Gl11Reset();
    return &Context;
}

void PlatMakeCurrent(TDeviceContext, TRenderContext) {}
void PlatDeleteContext(TRenderContext RC)
{
    if (RC)
        Gl11Reset();
}
void PlatReleaseDC(TDeviceContext) {}

void PlatSwapBuffers(TDeviceContext DC)
{
    if (!DC || !ContextMade)
        return;
    Gl11Execute();
    PageFramePresented();
}

std::vector<std::string> PlatCommandLine(int Argc, char** Argv)
{
    return std::vector<std::string>(Argv + (Argc > 0 ? 1 : 0), Argv + (Argc > 0 ? Argc : 0));
}

std::string PlatPicturesFolder(std::string& Why)
{
    Why = "the page saves no pictures; the browser can";
    return "";
}

void PlatErrorBox(const char* Title, const char* Text) { PageErrorBox(Title, Text); }

void PlatStartOutput() {}

void PlatTell(TTellKind Kind, const char*, const std::string& Text) { PageTell(Kind == TTellKind::Error, Text.c_str()); }

bool PlatRandomBytes(void* Data, size_t Size)
{
    auto* p = static_cast<uint8_t*>(Data);
    while (Size > 0) {
        const size_t n = Size < 256 ? Size : 256;
        if (getentropy(p, n) != 0)
            return false;
        p += n;
        Size -= n;
    }
    return true;
}

std::string PlatStateFolder() { return "/home/web_user/.local/state/quandor"; }
