// The volume that drawn geometry can reach on screen, taken from the GL
// matrices, so that drawing can skip what lies wholly outside it. No GL here
// except in view_volume_gl.cpp.
#pragma once

struct TViewVolume {
    // Six half-spaces a.x + b.y + c.z + d >= 0 in the coordinates sent to GL,
    // each a little wider than the clip volume so that rounding never drops
    // anything that might reach a pixel.
    double Planes[6][4];
    // The volume's eight corners in the same coordinates.
    double Corners[8][3];
};

// An axis-aligned box in the coordinates sent to GL.
struct TBox {
    double Min[3];
    double Max[3];
};

// Builds the volume from the product projection x model-view (column-major,
// as GL stores it) and the viewport's size in pixels. False when the product
// cannot be inverted or is not finite: then nothing may be skipped.
bool MakeViewVolume(const double ProjModel[16], int ViewportWidth, int ViewportHeight, TViewVolume& Volume);

// True only when the box lies wholly outside the volume. A box with a value
// that is not a number never counts as outside.
bool BoxOutside(const TViewVolume& Volume, const TBox& Box);

// The bounding rectangle, over the two other axes (in increasing axis order),
// of the part of the volume whose coordinate on Axis lies in [Low, High].
// False when that part is empty.
bool SlabBounds(const TViewVolume& Volume, int Axis, double Low, double High, TBox& Bounds);

// Reads the current projection and model-view matrices and the viewport from
// GL. False (nothing may be skipped) when the volume cannot be built.
bool CaptureViewVolume(TViewVolume& Volume);

// Which faces GL's face culling drops, told from where the eye stands, so that
// drawing can leave them out. A planar polygon faces the eye (turns
// counter-clockwise on screen) when the eye lies on the side of its plane that
// the right-handed normal of its vertex order points to, or the other side
// under a mirroring model-view.
struct TFaceCull {
    bool Active = false;  // false: nothing may be left out
    double Eye[3] = {};   // the eye in the coordinates sent to GL
    double Sign = 1.0;    // -1 when the model-view mirrors
    bool Front = false;   // counter-clockwise faces are dropped
    bool Back = false;    // clockwise faces are dropped
};

// Builds the test from the projection and model-view (column-major, as GL
// stores them) and GL's culling state. Inactive unless culling is on, the
// projection is a perspective seen from the eye's origin that keeps the turn
// of polygons, and the model-view is a rigid motion, possibly mirrored.
bool MakeFaceCull(const double Proj[16], const double Model[16], bool Enabled, bool CullFront, bool CullBack,
                  TFaceCull& Cull);

// True only when GL surely drops the polygon through point P whose vertex
// order turns about Normal (unit length): the eye stands on the dropped side
// of its plane, far enough from it that rounding cannot turn the polygon over.
bool FaceCulled(const TFaceCull& Cull, const double Normal[3], const double P[3]);

// Reads the matrices and the culling state from GL (front faces must be the
// counter-clockwise ones). False (nothing may be left out) when inactive.
bool CaptureFaceCull(TFaceCull& Cull);
