// The sky: fixed random points above the maze's rectangle, widened by about
// 50 units on every side.
#include "common/random.h"
#include "maze/maze.h"
#include "maze/overlays.h"

void GenerateStars()
{
    const double width = MapColCount * 2.0 + 100.0;
    const double depth = MapRowCount * 2.0 + 100.0;
    for (TVec3& star : Stars) {
        // Three draws per star, strictly in the order x, y, z.
        double rx = RandomReal();
        double ry = RandomReal();
        double rz = RandomReal();
        star = {rx * width - 50.0, ry * 10.0 + 30.0, rz * depth - 50.0};
    }
}
