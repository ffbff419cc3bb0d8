// The sky of stars, the overhead map and the compass.
#pragma once

#include "common/types.h"

enum : int { StarCount = 200 };

extern TVec3 Stars[StarCount];

// Fills Stars over the maze's rectangle; called once by start-up after BuildMaze.
void GenerateStars();

// The flat state of the overlays and of the end of every frame: no depth test,
// fog, lighting or culling; an 80 units high system centred on the window,
// as wide as the window's aspect. Blending stays on. Used by ResetTo2D too.
void SetFlatState();

// Called by FormPaint after the walkers, every frame, not in the mirror pass.
void DrawStars();
void DrawOverheadMap();  // when ShowMap
void DrawMapCells();     // used by DrawOverheadMap
void DrawCompass();      // when not ShowMap and in the top view

void ResetOverlayGlobals();
