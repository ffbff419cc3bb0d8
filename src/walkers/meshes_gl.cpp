// Drawing of the ball and tube grids as lit quads.
#include <GL/gl.h>

#include <cstddef>

#include "walkers/meshes.h"

namespace {

// One quad per grid cell, counter-clockwise seen from outside; its normal is
// the cell's upper corner of greater longitude read as a direction.
void DrawGrid(const TGrid& P)
{
    // A grid that was never built (or has no bands) draws nothing.
    const int n = static_cast<int>(P.size()) - 1;
    if (n < 1)
        return;
    for (const auto& row : P)
        if (row.size() < static_cast<std::size_t>(2 * n + 1))
            return;
    auto vertex = [](const TVec3& v) {
        glVertex3f(static_cast<float>(v.X), static_cast<float>(v.Y), static_cast<float>(v.Z));
    };
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= 2 * n; ++j) {
            glBegin(GL_QUADS);
            const TVec3& nv = P[i][j];
            glNormal3f(static_cast<float>(nv.X), static_cast<float>(nv.Y), static_cast<float>(nv.Z));
            vertex(P[i - 1][j - 1]);
            vertex(P[i - 1][j]);
            vertex(P[i][j]);
            vertex(P[i][j - 1]);
            glEnd();
        }
    }
}

}  // namespace

void DrawBall(bool FullDetail)
{
    DrawGrid(FullDetail ? BallGrid : BallGridCoarse);
}

void DrawTube(bool FullDetail)
{
    DrawGrid(FullDetail ? TubeGrid : TubeGridCoarse);
}
