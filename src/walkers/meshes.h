// Ball and tube meshes from which the figures are built.
#pragma once

#include <vector>

#include "common/types.h"

// Rows 0..n from bottom to top, each of 2n + 1 points around the y axis.
using TGrid = std::vector<std::vector<TVec3>>;

enum class TShape { Ball, Tube };

extern TGrid BallGrid;        // n = 5, radius 17/208
extern TGrid TubeGrid;        // n = 5, radius 17/104
extern TGrid BallGridCoarse;  // n = 2
extern TGrid TubeGridCoarse;  // n = 2

// Sizes Grid to n + 1 rows of 2n + 1 points and fills it; called by start-up.
void BuildGrid(TGrid& Grid, TShape Shape, int n, double Radius);

// Draw the fine (FullDetail) or coarse grid as lit quads; used by DrawWalker.
void DrawBall(bool FullDetail);
void DrawTube(bool FullDetail);

void ResetMeshGlobals();
