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
