// Helpers of the maze drawing tests: GL feedback capture, turning window
// coordinates back into world or overlay coordinates, and putting the
// triangles that GL makes of one polygon back together.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

struct TFbVertex {
    double X, Y, Z;     // window coordinates as fed back
    double R, G, B, A;  // colour, when the feedback type has it
    double S, T;        // texture coordinate, when the type has it
};

struct TFbItem {
    GLenum Token;  // GL_POINT_TOKEN, GL_LINE_TOKEN, GL_POLYGON_TOKEN, ...
    std::vector<TFbVertex> V;
};

// Runs Draw in feedback mode and parses what GL fed back.
inline std::vector<TFbItem> CaptureFeedback(GLenum Type, const std::function<void()>& Draw)
{
    static std::vector<GLfloat> buf(1 << 20);
    glFeedbackBuffer(static_cast<GLsizei>(buf.size()), Type, buf.data());
    glRenderMode(GL_FEEDBACK);
    Draw();
    const GLint n = glRenderMode(GL_RENDER);
    EXPECT_GE(n, 0) << "feedback buffer overflow";
    const bool has3 = Type != GL_2D;
    const bool hasColor = Type == GL_3D_COLOR || Type == GL_3D_COLOR_TEXTURE || Type == GL_4D_COLOR_TEXTURE;
    const bool hasTex = Type == GL_3D_COLOR_TEXTURE || Type == GL_4D_COLOR_TEXTURE;
    GLint i = 0;
    auto vertex = [&]() {
        TFbVertex v{};
        v.X = buf[i++];
        v.Y = buf[i++];
        if (has3)
            v.Z = buf[i++];
        if (Type == GL_4D_COLOR_TEXTURE)
            ++i;
        if (hasColor) {
            v.R = buf[i++];
            v.G = buf[i++];
            v.B = buf[i++];
            v.A = buf[i++];
        }
        if (hasTex) {
            v.S = buf[i++];
            v.T = buf[i++];
            i += 2;
        }
        return v;
    };
    std::vector<TFbItem> items;
    while (i < n) {
        TFbItem item{static_cast<GLenum>(buf[i++]), {}};
        int count = 0;
        switch (item.Token) {
        case GL_POINT_TOKEN:
        case GL_BITMAP_TOKEN:
        case GL_DRAW_PIXEL_TOKEN:
        case GL_COPY_PIXEL_TOKEN:
            count = 1;
            break;
        case GL_LINE_TOKEN:
        case GL_LINE_RESET_TOKEN:
            count = 2;
            break;
        case GL_POLYGON_TOKEN:
            count = static_cast<int>(buf[i++]);
            break;
        case GL_PASS_THROUGH_TOKEN:
            ++i;
            break;
        default:
            ADD_FAILURE() << "unknown feedback token " << item.Token;
            return items;
        }
        for (int k = 0; k < count; ++k)
            item.V.push_back(vertex());
        items.push_back(item);
    }
    return items;
}

inline int CountTokens(const std::vector<TFbItem>& items, GLenum token)
{
    int n = 0;
    for (const auto& it : items)
        n += it.Token == token;
    return n;
}

// Puts the consecutive triangles items[first .. first+count-1] of one convex
// polygon back into one cyclic vertex list: each triangle shares an edge with
// what is built so far, in the opposite direction, and its third vertex goes
// into that edge.
inline std::vector<TFbVertex> MergeTriangles(const std::vector<TFbItem>& items, size_t first, size_t count)
{
    auto same = [](const TFbVertex& a, const TFbVertex& b) {
        return std::abs(a.X - b.X) < 1e-3 && std::abs(a.Y - b.Y) < 1e-3 && std::abs(a.Z - b.Z) < 1e-5;
    };
    std::vector<TFbVertex> poly = items.at(first).V;
    std::vector<bool> used(count, false);
    used[0] = true;
    for (size_t round = 1; round < count; ++round) {
        bool merged = false;
        for (size_t t = 1; t < count && !merged; ++t) {
            if (used[t])
                continue;
            const auto& tri = items.at(first + t).V;
            for (size_t e = 0; e < 3 && !merged; ++e) {
                const TFbVertex& p = tri[e];
                const TFbVertex& q = tri[(e + 1) % 3];
                for (size_t j = 0; j < poly.size(); ++j) {
                    // poly has q -> p where the triangle has p -> q
                    if (same(poly[j], q) && same(poly[(j + 1) % poly.size()], p)) {
                        poly.insert(poly.begin() + static_cast<long>(j + 1), tri[(e + 2) % 3]);
                        used[t] = merged = true;
                        break;
                    }
                }
            }
        }
        if (!merged) {
            ADD_FAILURE() << "triangles at " << first << " do not make one polygon";
            break;
        }
    }
    return poly;
}

// A square viewport W x W with glOrtho(-L, L) on all three axes and an
// identity model-view, so that window coordinates map straight back.
struct TWorldOrtho {
    int W;
    double L;

    void Apply() const
    {
        glViewport(0, 0, W, W);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-L, L, -L, L, -L, L);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    // World coordinates of a fed-back vertex (depth range 0..1, z toward the eye).
    void ToWorld(const TFbVertex& v, double& x, double& y, double& z) const
    {
        x = (v.X / (W / 2.0) - 1.0) * L;
        y = (v.Y / (W / 2.0) - 1.0) * L;
        z = -(2.0 * v.Z - 1.0) * L;
    }
};

// Overlay coordinates (80 units high, centred) of a fed-back window point.
inline void ToOverlay(const TFbVertex& v, int W, int H, double& x, double& y)
{
    x = (v.X / (W / 2.0) - 1.0) * 40.0 * W / H;
    y = (v.Y / (H / 2.0) - 1.0) * 40.0;
}
