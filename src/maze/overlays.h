// The sky of stars, the overhead map and the compass.
#pragma once

#include "common/types.h"

enum : int { StarCount = 200 };

extern TVec3 Stars[StarCount];

// Fills Stars over the maze's rectangle; called once by start-up after BuildMaze.
void GenerateStars();

// Called by FormPaint after the walkers, every frame, not in the mirror pass.
void DrawStars();
void DrawOverheadMap();  // when ShowMap
void DrawMapCells();     // used by DrawOverheadMap
void DrawCompass();      // when not ShowMap and in the top view

void ResetOverlayGlobals();
