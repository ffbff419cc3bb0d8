// A current offscreen OpenGL context of a given size for drawing tests.
#pragma once

#include "platform/headless.h"

// The constructor resets the shared headless backend, so a second instance would disturb one still
// alive. The context must be current before any GL call.
struct TTestGLContext {
    TDeviceContext DC = nullptr;
    TRenderContext RC = nullptr;

    TTestGLContext(int Width = 256, int Height = 256)
    {
        HeadlessReset();
        HeadlessSetClientSize(Width, Height);
        DC = PlatGetDC();
        TPixelFormatRequest req{true, 32, 8, 8, 8, 8, 0, 0, 0, 0, 0, 24, 8};
        PlatSetPixelFormat(DC, PlatChoosePixelFormat(DC, req), req);
        RC = PlatCreateContext(DC);
        PlatMakeCurrent(DC, RC);
    }
    ~TTestGLContext()
    {
        // Unbind first, so that the context is not current when deleted.
        PlatMakeCurrent(nullptr, nullptr);
        PlatDeleteContext(RC);
        PlatReleaseDC(DC);
    }
    // A copy would release the same handles twice.
    TTestGLContext(const TTestGLContext&) = delete;
    TTestGLContext& operator=(const TTestGLContext&) = delete;
};
