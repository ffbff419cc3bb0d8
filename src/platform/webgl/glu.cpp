// The three GLU functions the game calls, on the GL 1.1 layer's matrices.
#include <GL/gl.h>
#include <GL/glu.h>

#include <cmath>

extern "C" {

void gluPerspective(GLdouble Fovy, GLdouble Aspect, GLdouble Near, GLdouble Far)
{
    // Fovy is the full vertical angle in degrees, so half of it goes into the cotangent: 90 gives
    // 45 degrees and a scale of 1.
    const double radians = Fovy / 2 * M_PI / 180;
    const double depth = Far - Near;
    const double sine = std::sin(radians);
    // A degenerate frustum leaves the matrix as it is.
    if (depth == 0 || sine == 0 || Aspect == 0)
        return;
    const double cotangent = std::cos(radians) / sine;
    GLdouble m[16] = {};
    m[0] = cotangent / Aspect;
    m[5] = cotangent;
    // Column-major: m[11] puts -z into w, and m[10] with m[14] take -Near to -1 and -Far to 1
    // after the divide. With Near 1 and Far 3 they are -2 and -3, so z = -3 gives 3 / 3 = 1.
    m[10] = -(Far + Near) / depth;
    m[11] = -1;
    m[14] = -2 * Near * Far / depth;
    glMultMatrixd(m);
}

void gluLookAt(GLdouble EyeX, GLdouble EyeY, GLdouble EyeZ, GLdouble CenterX, GLdouble CenterY, GLdouble CenterZ,
               GLdouble UpX, GLdouble UpY, GLdouble UpZ)
{
    // In single precision, as the matrices are.
    float f[3] = {static_cast<float>(CenterX - EyeX), static_cast<float>(CenterY - EyeY),
                  static_cast<float>(CenterZ - EyeZ)};
    float up[3] = {static_cast<float>(UpX), static_cast<float>(UpY), static_cast<float>(UpZ)};
    auto normalise = [](float* v) {
        const float r = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // A zero vector stays zero, which avoids a division that would give NaN.
        if (r == 0.0f)
            return;
        v[0] /= r;
        v[1] /= r;
        v[2] /= r;
    };
    auto cross = [](const float* a, const float* b, float* r) {
        r[0] = a[1] * b[2] - a[2] * b[1];
        r[1] = a[2] * b[0] - a[0] * b[2];
        r[2] = a[0] * b[1] - a[1] * b[0];
    };
    normalise(f);
    float s[3], u[3];
    cross(f, up, s);
    // Up need not be perpendicular to f, so s can be shorter than 1; u then needs no normalising.
    normalise(s);
    cross(s, f, u);
    GLfloat m[16] = {};
    // The axes fill the rows, which turns world directions into eye space.
    m[0] = s[0];
    m[4] = s[1];
    m[8] = s[2];
    m[1] = u[0];
    m[5] = u[1];
    m[9] = u[2];
    m[2] = -f[0];
    m[6] = -f[1];
    m[10] = -f[2];
    m[15] = 1;
    glMultMatrixf(m);
    // Multiplied in last, so it acts on vertices first: the eye moves to the origin before the
    // rotation.
    glTranslated(-EyeX, -EyeY, -EyeZ);
}

void gluOrtho2D(GLdouble Left, GLdouble Right, GLdouble Bottom, GLdouble Top)
{
    glOrtho(Left, Right, Bottom, Top, -1, 1);
}

}  // extern "C"
