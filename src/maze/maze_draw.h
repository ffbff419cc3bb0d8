// Drawing of the maze and the set-up of light 0.
#pragma once

#include "common/types.h"

struct TPillarPoint {
    double S, C;    // x and z offset of ring point k from the pillar's axis
    double NX, NZ;  // outward normal of the segment k-1..k (k >= 1), not normalised
};

extern double TexRepeat;      // 6.0 patterned, else 1.0; set by DrawMaze
extern double PillarTexStep;  // TexRepeat / 50 * 2
extern double FloorAlpha;     // floor opacity while the reflective floor is on
extern TPillarPoint PillarRing[51];
extern float LightPosition[4];  // light 0, positional; x and z follow the player
extern float SpotDirection[3];

// Draws the frame the plain way: every cell, block, figure and map square as
// if all of them could be seen, blending on throughout and the depth buffer
// cleared alone; a reference for checking that what is skipped or drawn
// faster never changes a pixel. No key sets it.
extern bool DrawEverything;

// Fills PillarRing; called once by start-up.
void BuildPillarRing();

// Sets up and enables light 0; called just before the maze and each walker
// are drawn, so the position goes through the current model-view matrix.
void SetupLight();
void DisableLight();

// Draws every (visible, outside the top view) cell and block. Called by
// FormPaint in the main pass and in the mirror pass.
void DrawMaze();
void DrawCell(int CellNumber);
void DrawPillar(int CellNumber, double X, double Z);
void DrawBlockTop(int BlockNumber);

void ResetMazeDrawGlobals();
