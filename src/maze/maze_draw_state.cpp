// Globals of the maze drawing and of light 0.
#include "maze/draw_index.h"
#include "maze/maze_draw.h"

// Holds the values shared by the maze drawing and puts them, DrawIndex included, back to their
// defaults.
double TexRepeat = 0.0;
double PillarTexStep = 0.0;
double FloorAlpha = 0.0;
TPillarPoint PillarRing[51];
// The fourth component, 1, makes this a positional light, not a directional one.
float LightPosition[4] = {2.0f, 2.0f, 2.0f, 1.0f};
float SpotDirection[3] = {0.0f, 0.0f, 0.0f};
// When true, DrawMapCells draws every cell without testing it against the view volume.
bool DrawEverything = false;

void ResetMazeDrawGlobals()
{
    TexRepeat = 0.0;
    PillarTexStep = 0.0;
    FloorAlpha = 0.0;
    for (auto& p : PillarRing)
        p = {};
    LightPosition[0] = LightPosition[1] = LightPosition[2] = 2.0f;
    LightPosition[3] = 1.0f;
    SpotDirection[0] = SpotDirection[1] = SpotDirection[2] = 0.0f;
    DrawEverything = false;
    DrawIndex = TDrawIndex{};
}
