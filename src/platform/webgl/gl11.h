// The GL 1.1 layer over WebGL 1: what the browser backend calls around the
// game's own gl* and glu* calls, which this layer answers.
//
// The layer keeps GL 1.1's state itself (matrix stacks, the current normal,
// colour and texture coordinate, light 0, the material, fog, enables). Each
// glBegin/glEnd is turned into triangles, lines or points in eye space and
// gathered into batches of equal state; the batches of a frame are sent to
// WebGL when the frame is presented or read back, so the canvas changes only
// then.
#pragma once

#include <cstdint>

// Compiles the layer's shader in the WebGL context current now; false, with
// Why, when it cannot.
bool Gl11Start(const char*& Why);
// The state of a fresh GL context: defaults, no textures, nothing pending.
void Gl11Reset();
// Draws everything gathered since the last call into the canvas.
void Gl11Execute();
// Counts since the start, for measurements: batches and vertices sent.
struct TGl11Counts {
    uint64_t Batches;
    uint64_t Vertices;
    uint64_t Executions;
};
TGl11Counts Gl11Counts();
