// Captures what a drawing sends to GL as triangles in world coordinates, via
// GL feedback mode under an orthographic box, so that drawing tests can count
// and locate the pieces without reading pixels.
#pragma once

#include <GL/gl.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "common/types.h"

struct TFbTriangle {
    TVec3 V[3];
    TColor4 Color[3];
};

// Draws with an identity model-view matrix inside the box Center +- Half on
// every axis (which must hold the whole drawing, so nothing is clipped) and
// returns the triangles in drawing order. The driver may split a quad into
// two triangles, so every polygon is fanned into triangles here.
inline std::vector<TFbTriangle> CaptureTriangles(const std::function<void()>& Draw,
                                                 const TVec3& Center, double Half)
{
    const int size = 256;
    std::vector<GLfloat> buf(400000);
    glViewport(0, 0, size, size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(Center.X - Half, Center.X + Half, Center.Y - Half, Center.Y + Half,
            -(Center.Z + Half), -(Center.Z - Half));
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glFeedbackBuffer(static_cast<GLsizei>(buf.size()), GL_3D_COLOR, buf.data());
    glRenderMode(GL_FEEDBACK);
    Draw();
    const int count = glRenderMode(GL_RENDER);
    EXPECT_GE(count, 0) << "feedback buffer overflow";

    // Window coordinates back to the world box.
    auto vertex = [&](const GLfloat* f, TVec3& v, TColor4& c) {
        v.X = Center.X - Half + f[0] / size * 2 * Half;
        v.Y = Center.Y - Half + f[1] / size * 2 * Half;
        v.Z = Center.Z - (2.0 * f[2] - 1.0) * Half;
        c = {f[3], f[4], f[5], f[6]};
    };
    const int stride = 7;
    std::vector<TFbTriangle> out;
    int i = 0;
    while (i < count) {
        const int token = static_cast<int>(buf[i++]);
        if (token == GL_POLYGON_TOKEN) {
            const int n = static_cast<int>(buf[i++]);
            std::vector<TVec3> vs(n);
            std::vector<TColor4> cs(n);
            for (int k = 0; k < n; ++k)
                vertex(&buf[i + k * stride], vs[k], cs[k]);
            i += n * stride;
            for (int k = 1; k + 1 < n; ++k)
                out.push_back({{vs[0], vs[k], vs[k + 1]}, {cs[0], cs[k], cs[k + 1]}});
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 1;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            i += 2 * stride;
        } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN ||
                   token == GL_DRAW_PIXEL_TOKEN || token == GL_COPY_PIXEL_TOKEN) {
            i += stride;
        } else {
            ADD_FAILURE() << "unknown feedback token " << token;
            break;
        }
    }
    return out;
}

// Mean of all vertices of triangles [First, First + Count).
inline TVec3 Centroid(const std::vector<TFbTriangle>& T, size_t First, size_t Count)
{
    TVec3 c{0, 0, 0};
    for (size_t t = First; t < First + Count; ++t)
        for (const TVec3& v : T[t].V) {
            c.X += v.X;
            c.Y += v.Y;
            c.Z += v.Z;
        }
    const double n = 3.0 * static_cast<double>(Count);
    return {c.X / n, c.Y / n, c.Z / n};
}
