// The pillar ring shared by the pillar drawing and the overhead map. No GL.
#include <cmath>
#include <numbers>

#include "common/maths.h"
#include "maze/maze_draw.h"

void BuildPillarRing()
{
    // 51 points on a circle of radius 0.95 (the last repeats the first), each
    // with the outward normal of the segment that ends there.
    for (int k = 0; k <= 50; ++k) {
        double a = 2.0 * k * std::numbers::pi / 50.0;
        double s, c;
        SinCos(a, s, c);
        PillarRing[k].S = s * 0.95;
        PillarRing[k].C = c * 0.95;
        if (k >= 1) {
            PillarRing[k].NX = -(PillarRing[k].C - PillarRing[k - 1].C);
            PillarRing[k].NZ = PillarRing[k].S - PillarRing[k - 1].S;
        } else {
            PillarRing[k].NX = 0.0;
            PillarRing[k].NZ = 0.0;
        }
    }
}
