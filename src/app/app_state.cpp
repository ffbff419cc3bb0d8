// The main window and the frame pacing's tick counts.
#include "app/frmgl.h"
#include "app/screenshot.h"

TfrmGL* frmGL = nullptr;
uint32_t FrameTick = 0;
uint32_t LastFrameTick = 0;
bool SmoothFrames = false;
int SmoothFpsCap = -1;
bool SmoothRunning = false;

TMapSource MapSource;

void ResetAppGlobals()
{
    MapSource = TMapSource{};
    FrameTick = 0;
    LastFrameTick = 0;
    SmoothFrames = false;
    SmoothFpsCap = -1;
    SmoothRunning = false;
    ResetScreenshotGlobals();
}
