// A platform without a window for the long-run program: a fixed screen, a
// cursor that stays where it is put, and a fixed clock seed. Nothing draws.
#include "platform/platform.h"

namespace {

// The only state kept here, shared by PlatGetCursorPos and PlatSetCursorPos. It starts at the
// middle of the 1280 by 720 screen reported below. The long run's script reads the position, adds
// its mouse move and writes the sum back, so a position has to last from one tick to the next.
int CursorX = 640, CursorY = 360;

}  // namespace

void PlatInit() {}
void PlatShutdown() {}
void PlatCreateMainWindow(const char*, int, int, int, int) {}
void PlatSetHandlers(const TWindowHandlers&) {}
void PlatSetBorderSizeable(bool) {}
void PlatSetMaximised(bool) {}
void PlatSetStayOnTop(bool) {}
void PlatSetCursorVisible(bool) {}
void PlatGetClientSize(int& Width, int& Height)
{
    Width = 1280;
    Height = 720;
}
void PlatCloseWindow() {}
void PlatInvalidate() {}
bool PlatWindowLost() { return false; }
// Returns at once: the long run steps its ticks from its own loop in main, so no messages or timer
// are needed to drive it.
void PlatRunMessageLoop() noexcept {}
void PlatSetTimer(bool, unsigned) {}
// Time stands still, so the difference of two readings is 0 however fast the machine runs.
uint32_t PlatTickCount()
{
    return 0;
}
uint32_t PlatClockSeed()
{
    return 0;
}
void PlatSleep(unsigned) {}
void PlatYield() {}
void PlatGetCursorPos(int& X, int& Y)
{
    X = CursorX;
    Y = CursorY;
}
// Stored as given, without clamping to the screen: from X 640, a move of -700 would read back as
// -60.
void PlatSetCursorPos(int X, int Y)
{
    CursorX = X;
    CursorY = Y;
}
// The same size as PlatGetClientSize gives, so a switch between window and full screen changes no
// dimensions.
void PlatGetScreenSize(int& Width, int& Height)
{
    Width = 1280;
    Height = 720;
}
// The null handle can be passed on to the functions below, which ignore their arguments.
TDeviceContext PlatGetDC()
{
    return nullptr;
}
int PlatChoosePixelFormat(TDeviceContext, const TPixelFormatRequest&)
{
    return 0;
}
void PlatSetPixelFormat(TDeviceContext, int, const TPixelFormatRequest&) {}
TRenderContext PlatCreateContext(TDeviceContext)
{
    return nullptr;
}
void PlatMakeCurrent(TDeviceContext, TRenderContext) {}
void PlatDeleteContext(TRenderContext) {}
void PlatReleaseDC(TDeviceContext) {}
void PlatSwapBuffers(TDeviceContext) {}
bool PlatSetSmoothFrames(bool, int) { return false; }
uint64_t PlatMicroseconds() { return 0; }
void PlatErrorBox(const char*, const char*) {}
void PlatSetCaption(const char*) {}
std::string PlatPicturesFolder(std::string&)
{
    return {};
}
void PlatStartOutput() {}
void PlatTell(TTellKind, const char*, const std::string&) {}
std::vector<std::string> PlatCommandLine(int, char**)
{
    return {};
}
int PlatNetListen(const std::string&, uint16_t, std::string& Error)
{
    Error = "no network here";
    return 0;
}
int PlatNetAccept(int, std::string&, std::string&)
{
    return 0;
}
int PlatNetConnect(const std::string&, uint16_t, std::string& Error)
{
    Error = "no network here";
    return 0;
}
// Fails with -1 and a reason, where PlatNetConnect fails with 0.
int PlatNetConnectDone(int, std::string& Error)
{
    Error = "no network here";
    return -1;
}
bool PlatNetConnectRefused(int) { return false; }
TNetResult PlatNetSend(int, const void*, size_t)
{
    return {TNetStatus::Failed, 0, "no network here"};
}
// The buffer is left unwritten, and the count of 0 agrees with that.
TNetResult PlatNetReceive(int, void*, size_t)
{
    return {TNetStatus::Failed, 0, "no network here"};
}
int PlatNetDatagramListen(const std::string&, uint16_t, std::string& Error)
{
    Error = "no network here";
    return 0;
}
int PlatNetDatagramToPeer(int, TNetAddress&, std::string& Error)
{
    Error = "no network here";
    return 0;
}
TNetResult PlatNetSendTo(int, const TNetAddress&, const void*, size_t)
{
    return {TNetStatus::Failed, 0, "no network here"};
}
TNetResult PlatNetReceiveFrom(int, TNetAddress&, void*, size_t)
{
    return {TNetStatus::Failed, 0, "no network here"};
}
void PlatNetClose(int) {}
void PlatNetEndStreams(const std::vector<int>&, uint32_t) {}
// False means that the buffer was not filled, so its contents must not be used.
bool PlatRandomBytes(void*, size_t)
{
    return false;
}
std::string PlatStateFolder()
{
    return {};
}
void PlatPortMapStart(uint16_t, uint32_t) {}
TPortMapState PlatPortMapState()
{
    return {};
}
void PlatPortMapStop() {}
