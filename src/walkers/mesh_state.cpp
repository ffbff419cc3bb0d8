// The four mesh grids.
#include "walkers/meshes.h"

TGrid BallGrid;
TGrid TubeGrid;
TGrid BallGridCoarse;
TGrid TubeGridCoarse;

// Empties the grids; DrawGrid then draws nothing until BuildGrid fills them again.
void ResetMeshGlobals()
{
    BallGrid.clear();
    TubeGrid.clear();
    BallGridCoarse.clear();
    TubeGridCoarse.clear();
}
