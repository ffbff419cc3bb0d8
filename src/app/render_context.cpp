// The OpenGL rendering context of the main window and its six textures.

#include <GL/gl.h>

#include "app/frmgl.h"
#include "maze/textures.h"

TPixelFormatRequest PixelFormatRequest()
{
    // Double-buffered RGBA, 8 bits a channel, 32-bit depth, 8-bit stencil,
    // 64-bit accumulation; the platform takes the closest format it has.
    TPixelFormatRequest r{};
    r.DoubleBuffer = true;
    r.ColorBits = 32;
    r.RedBits = r.GreenBits = r.BlueBits = r.AlphaBits = 8;
    r.AccumBits = 64;
    r.AccumRedBits = r.AccumGreenBits = r.AccumBlueBits = r.AccumAlphaBits = 16;
    r.DepthBits = 32;
    r.StencilBits = 8;
    return r;
}

void SetupPixelFormat(TDeviceContext DC)
{
    TPixelFormatRequest r = PixelFormatRequest();
    PlatSetPixelFormat(DC, PlatChoosePixelFormat(DC, r), r);
}

void CreateRenderContext()
{
    frmGL->DeviceContext = PlatGetDC();
    SetupPixelFormat(frmGL->DeviceContext);
    frmGL->RenderContext = PlatCreateContext(frmGL->DeviceContext);
    PlatMakeCurrent(frmGL->DeviceContext, frmGL->RenderContext);
    glClearColor(0, 0, 0, 1);
    CreateTextures();
}

void DestroyRenderContext()
{
    // Each step acts only on what exists, so a window that never had a
    // context is torn down without harm.
    if (frmGL->RenderContext)
        DeleteTextures();
    PlatMakeCurrent(nullptr, nullptr);
    PlatDeleteContext(frmGL->RenderContext);
    frmGL->RenderContext = nullptr;
    PlatReleaseDC(frmGL->DeviceContext);
    frmGL->DeviceContext = nullptr;
}

void RebuildRenderContext()
{
    DestroyRenderContext();
    CreateRenderContext();
    frmGL->FormResize();
}
