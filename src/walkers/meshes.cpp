// Building of the ball and tube point grids; no drawing here.
#include "walkers/meshes.h"

#include <cmath>
#include <numbers>

#include "common/maths.h"

void BuildGrid(TGrid& Grid, TShape Shape, int n, double Radius)
{
    // A negative band count has no rows to build.
    if (n < 0) {
        Grid.clear();
        return;
    }
    Grid.assign(n + 1, std::vector<TVec3>(2 * n + 1));

    // Latitude and longitude grow by repeated addition, so the last point of
    // a row lands on longitude 2 pi only up to rounding.
    const double step = std::numbers::pi / n;
    double lat = -std::numbers::pi / 2;
    for (int i = 0; i <= n; ++i) {
        double lon = 0.0;
        for (int j = 0; j <= 2 * n; ++j) {
            TVec3& p = Grid[i][j];
            if (Shape == TShape::Ball) {
                double sinLon, cosLon, sinLat, cosLat;
                SinCos(lon, sinLon, cosLon);
                SinCos(lat, sinLat, cosLat);
                p.X = sinLon * Radius * cosLat;
                p.Y = sinLat * Radius;
                p.Z = cosLon * Radius * cosLat;
            } else {
                // The tube hangs from its top ring: heights run from -2r to 0.
                p.X = Sin(lon) * Radius;
                p.Y = Sin(lat) * Radius - Radius;
                p.Z = Cos(lon) * Radius;
            }
            lon += step;
        }
        lat += step;
    }
}
