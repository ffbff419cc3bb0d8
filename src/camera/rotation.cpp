// Vector length, quaternion product, rotation about an axis and headings.
#include <cmath>
#include <numbers>

#include "camera/camera.h"
#include "common/maths.h"

double VecLength(const TVec3& v)
{
    return std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z);
}

TQuat QuatMultiply(const TQuat& p, const TQuat& q)
{
    TQuat r;
    r.w = p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z;
    r.x = p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y;
    r.y = p.w * q.y + p.y * q.w + p.z * q.x - p.x * q.z;
    r.z = p.w * q.z + p.z * q.w + p.x * q.y - p.y * q.x;
    return r;
}

void RotateAboutAxis(TVec3& v, const TVec3& axis, double angle)
{
    // q v q-bar with q = (cos h, sin h * unit axis), h half the angle. A zero
    // axis leaves q = (cos h, 0, 0, 0), which scales v by cos^2 h.
    const double h = angle * std::numbers::pi / 360.0;
    double s, c;
    SinCos(h, s, c);
    const double n = VecLength(axis);
    TVec3 a = axis;
    if (n > 0) {
        a.X *= s / n;
        a.Y *= s / n;
        a.Z *= s / n;
    }
    const TQuat q{c, a.X, a.Y, a.Z};
    const TQuat qBar{c, -a.X, -a.Y, -a.Z};
    const TQuat r = QuatMultiply(QuatMultiply(q, TQuat{0, v.X, v.Y, v.Z}), qBar);
    v = {r.x, r.y, r.z};
}

double HeadingDegrees(double x, double z)
{
    // Angle from +x toward +z; the x < 0 half is shifted by pi so that the
    // result runs from -90 to just under 270 and (-1, 0) is 180, never -180.
    double a;
    if (x != 0)
        a = Atan(z / x);
    else
        a = z >= 0 ? std::numbers::pi / 2 : -std::numbers::pi / 2;
    if (x < 0)
        a += std::numbers::pi;
    return a * 180.0 / std::numbers::pi;
}
