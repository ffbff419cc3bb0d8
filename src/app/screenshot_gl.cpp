// The screenshot's drawing part: the frame just drawn, read back from the
// buffer it was drawn into before that buffer is presented.

#include <GL/gl.h>

#include <algorithm>
#include <cstddef>

#include "app/screenshot.h"

void CaptureScreenshot()
{
    // A frame read back before and not yet handed on is written first.
    if (!ScreenshotPending || ScreenshotCaptured)
        return;
    ScreenshotPending = false;
    ScreenshotCaptured = true;

    // The area the frame was drawn in: the last viewport, the whole client area.
    GLint view[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, view);
    TPicture& p = ScreenshotPicture;
    p.Width = view[2];
    p.Height = view[3];
    p.Rgb.clear();
    if (p.Width <= 0 || p.Height <= 0)
        return;

    // The buffer being drawn into (the back one when double-buffered); the
    // state read here is put back, so the frame goes on as if never read.
    GLint drawBuffer = GL_BACK, readBuffer = GL_BACK, alignment = 4;
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glReadBuffer(static_cast<GLenum>(drawBuffer));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const size_t w = static_cast<size_t>(p.Width), h = static_cast<size_t>(p.Height);
    std::vector<uint8_t> rgb(w * h * 3);
    glReadPixels(view[0], view[1], p.Width, p.Height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glReadBuffer(static_cast<GLenum>(readBuffer));

    // OpenGL's rows run from the bottom, the picture's from the top.
    p.Rgb.resize(rgb.size());
    for (size_t y = 0; y < h; ++y)
        std::copy(rgb.begin() + static_cast<std::ptrdiff_t>((h - 1 - y) * w * 3),
                  rgb.begin() + static_cast<std::ptrdiff_t>((h - y) * w * 3),
                  p.Rgb.begin() + static_cast<std::ptrdiff_t>(y * w * 3));
}
