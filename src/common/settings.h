// Program-wide settings and constants shared by every subsystem.
#pragma once

#include <cstdint>

extern int32_t ViewMode;   // 1 first person, 2 third person, 3 top view; 0 before start-up
extern bool FogOn;         // fog wanted (key F)
extern bool Textured;      // patterned wall textures (key B)
extern bool MirrorFloor;   // reflective floor (key W)
extern bool ShowMap;       // overhead map overlay (key M)
extern bool FullScreen;    // true exactly while the main window has no border

extern float StepLength;   // length of a default travel direction is StepLength / 2
extern float TurnStep;     // radians per tick of a turn at momentum 1

// The main window's caption; a demo or network game adds its state after it.
constexpr const char* FormCaption = "Quandor";

// Rounds to the nearest integer, exact halves to the even neighbour.
int64_t RoundHalfEven(double v);

// Back to the values before start-up (all zero or false).
void ResetCommonGlobals();
