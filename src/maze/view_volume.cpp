// The view volume as half-spaces and corners, and the tests that drawing uses
// to skip geometry that cannot reach the screen. No GL.
#include "maze/view_volume.h"

#include <algorithm>
#include <cmath>

namespace {

// Element (row, col) of a column-major 4 x 4 matrix.
double At(const double m[16], int row, int col)
{
    return m[col * 4 + row];
}

// Inverse of a 4 x 4 matrix by Gauss-Jordan elimination with partial pivoting.
bool Invert(const double m[16], double inv[16])
{
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = At(m, r, c);
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        if (!(std::fabs(a[pivot][c]) > 1e-300))
            return false;
        if (pivot != c)
            for (int k = 0; k < 8; ++k)
                std::swap(a[c][k], a[pivot][k]);
        const double p = a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            const double f = a[r][c];
            for (int k = 0; k < 8; ++k)
                a[r][k] -= f * a[c][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            inv[c * 4 + r] = a[r][c + 4];
    return true;
}

// Rounding of what GL computes in single precision, and of the coordinates it
// receives, in units of the box's coordinates.
double Pad(const TBox& b)
{
    double big = 0.0;
    for (int i = 0; i < 3; ++i)
        big = std::max({big, std::fabs(b.Min[i]), std::fabs(b.Max[i])});
    return 0.01 + 1e-5 * big;
}

}  // namespace

bool MakeViewVolume(const double ProjModel[16], int ViewportWidth, int ViewportHeight, TViewVolume& Volume)
{
    if (ViewportWidth <= 0 || ViewportHeight <= 0)
        return false;
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(ProjModel[i]))
            return false;
    // Four pixels beyond each edge of the window, and a sliver beyond the near
    // and far planes.
    const double grow[3] = {1.0 + 8.0 / ViewportWidth, 1.0 + 8.0 / ViewportHeight, 1.0 + 1e-5};
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            // grow * w - x >= 0 and grow * w + x >= 0, as rows of the matrix.
            double* p = Volume.Planes[axis * 2 + side];
            const double sign = side == 0 ? -1.0 : 1.0;
            for (int c = 0; c < 4; ++c)
                p[c] = grow[axis] * At(ProjModel, 3, c) + sign * At(ProjModel, axis, c);
        }
    double inv[16];
    if (!Invert(ProjModel, inv))
        return false;
    for (int k = 0; k < 8; ++k) {
        const double n[4] = {(k & 1 ? 1 : -1) * grow[0], (k & 2 ? 1 : -1) * grow[1], (k & 4 ? 1 : -1) * grow[2], 1.0};
        double v[4];
        for (int r = 0; r < 4; ++r)
            v[r] = At(inv, r, 0) * n[0] + At(inv, r, 1) * n[1] + At(inv, r, 2) * n[2] + At(inv, r, 3) * n[3];
        // A corner at or behind the eye plane means the matrix is not a view.
        if (!(v[3] > 0.0) || !std::isfinite(v[3]))
            return false;
        for (int i = 0; i < 3; ++i) {
            Volume.Corners[k][i] = v[i] / v[3];
            if (!std::isfinite(Volume.Corners[k][i]))
                return false;
        }
    }
    return true;
}

bool BoxOutside(const TViewVolume& Volume, const TBox& Box)
{
    for (int i = 0; i < 3; ++i)
        if (!(Box.Min[i] <= Box.Max[i]))
            return false;
    const double pad = Pad(Box);
    for (const auto& p : Volume.Planes) {
        // The box corner farthest inside this half-space.
        double best = p[3];
        for (int i = 0; i < 3; ++i)
            best += p[i] * (p[i] >= 0 ? Box.Max[i] + pad : Box.Min[i] - pad);
        if (best < 0.0)
            return true;
    }
    return false;
}

bool SlabBounds(const TViewVolume& Volume, int Axis, double Low, double High, TBox& Bounds)
{
    bool any = false;
    auto add = [&](const double* v) {
        if (!any) {
            for (int i = 0; i < 3; ++i)
                Bounds.Min[i] = Bounds.Max[i] = v[i];
            any = true;
            return;
        }
        for (int i = 0; i < 3; ++i) {
            Bounds.Min[i] = std::min(Bounds.Min[i], v[i]);
            Bounds.Max[i] = std::max(Bounds.Max[i], v[i]);
        }
    };
    // The part of the volume inside the slab has as corners the volume's own
    // corners inside it and the points where the volume's edges cross the slab.
    for (int k = 0; k < 8; ++k) {
        const double* c = Volume.Corners[k];
        if (c[Axis] >= Low && c[Axis] <= High)
            add(c);
        for (int bit = 1; bit < 8; bit <<= 1) {
            if (k & bit)
                continue;
            const double* d = Volume.Corners[k | bit];
            for (double s : {Low, High}) {
                if ((c[Axis] - s) * (d[Axis] - s) >= 0.0)
                    continue;
                const double t = (s - c[Axis]) / (d[Axis] - c[Axis]);
                double v[3];
                for (int i = 0; i < 3; ++i)
                    v[i] = c[i] + t * (d[i] - c[i]);
                v[Axis] = s;
                add(v);
            }
        }
    }
    if (!any)
        return false;
    // Report the two other axes in order in Min/Max[0..1].
    TBox out{};
    int j = 0;
    for (int i = 0; i < 3; ++i) {
        if (i == Axis)
            continue;
        out.Min[j] = Bounds.Min[i];
        out.Max[j] = Bounds.Max[i];
        ++j;
    }
    out.Min[2] = Low;
    out.Max[2] = High;
    Bounds = out;
    return true;
}

bool MakeFaceCull(const double Proj[16], const double Model[16], bool Enabled, bool CullFront, bool CullBack,
                  TFaceCull& Cull)
{
    Cull = TFaceCull{};
    if (!Enabled || !(CullFront || CullBack))
        return false;
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(Proj[i]) || !std::isfinite(Model[i]))
            return false;
    // Clip w = -z and x, y taken from x, y and z alone: every point is seen
    // along its ray from the origin, and a positive 2 x 2 part keeps the turn.
    if (At(Proj, 3, 0) != 0.0 || At(Proj, 3, 1) != 0.0 || At(Proj, 3, 2) != -1.0 || At(Proj, 3, 3) != 0.0)
        return false;
    if (At(Proj, 0, 3) != 0.0 || At(Proj, 1, 3) != 0.0)
        return false;
    if (!(At(Proj, 0, 0) * At(Proj, 1, 1) - At(Proj, 0, 1) * At(Proj, 1, 0) > 0.0))
        return false;
    // A rigid model-view: rows orthonormal, last row (0, 0, 0, 1).
    if (At(Model, 3, 0) != 0.0 || At(Model, 3, 1) != 0.0 || At(Model, 3, 2) != 0.0 || At(Model, 3, 3) != 1.0)
        return false;
    for (int r = 0; r < 3; ++r)
        for (int s = 0; s < 3; ++s) {
            double dot = 0.0;
            for (int c = 0; c < 3; ++c)
                dot += At(Model, r, c) * At(Model, s, c);
            if (std::fabs(dot - (r == s ? 1.0 : 0.0)) > 1e-4)
                return false;
        }
    const double det = At(Model, 0, 0) * (At(Model, 1, 1) * At(Model, 2, 2) - At(Model, 1, 2) * At(Model, 2, 1)) -
                       At(Model, 0, 1) * (At(Model, 1, 0) * At(Model, 2, 2) - At(Model, 1, 2) * At(Model, 2, 0)) +
                       At(Model, 0, 2) * (At(Model, 1, 0) * At(Model, 2, 1) - At(Model, 1, 1) * At(Model, 2, 0));
    // The eye, the origin of eye space, taken back: the transpose undoes the turn.
    for (int c = 0; c < 3; ++c) {
        double e = 0.0;
        for (int r = 0; r < 3; ++r)
            e -= At(Model, r, c) * At(Model, r, 3);
        Cull.Eye[c] = e;
    }
    Cull.Sign = det < 0.0 ? -1.0 : 1.0;
    Cull.Front = CullFront;
    Cull.Back = CullBack;
    Cull.Active = true;
    return true;
}

bool FaceCulled(const TFaceCull& Cull, const double Normal[3], const double P[3])
{
    if (!Cull.Active)
        return false;
    // Signed distance of the eye from the plane, positive on the side that
    // sees the polygon counter-clockwise.
    double d = 0.0;
    for (int i = 0; i < 3; ++i)
        d += Normal[i] * (Cull.Eye[i] - P[i]);
    d *= Cull.Sign;
    // Closer than this, a polygon far off is a sliver whose turn rounding
    // could decide.
    const double margin = 0.05;
    return (Cull.Front && d > margin) || (Cull.Back && d < -margin);
}
