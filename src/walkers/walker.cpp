// Start-up defaults of the walkers and the horizontal touch test.
#include <cmath>

#include "common/random.h"
#include "common/settings.h"
#include "walkers/walker.h"

void InitWalkers()
{
    WalkerCount = MaxWalkers;
    for (int w = 0; w < MaxWalkers; ++w) {
        TWalker& k = Walkers[w];
        k = TWalker{};
        k.Pos = {0.0, 0.68, 0.0};
        k.Move = {0.0, 0.0, static_cast<double>(StepLength) / 2.0};
        k.Side = {0.0, 0.0};
        k.Face = {k.Move.X, k.Move.Z};
        k.SwingRate = 5.0;
        k.SpreadRate = 5.0;
        k.GroundY = 0.68;
        k.Mode = 0;
        k.CellIndex = 0;
        for (bool& key : k.Keys)
            key = false;
        for (double& gain : k.Momentum)
            gain = 1.0;
        // Every walker makes its twelve draws, the player too, so the bots'
        // colours do not depend on the player's.
        for (int part = 1; part <= 4; ++part) {
            double r = RandomReal();
            double g = RandomReal();
            double b = RandomReal();
            k.PartColor[part] = {r, g, b, 1.0};
        }
        if (w == 0) {
            k.PartColor[1] = {1.0, 0.0, 0.0, 1.0};  // head red
            k.PartColor[2] = {0.0, 0.0, 1.0, 1.0};  // torso blue
            k.PartColor[3] = {0.0, 1.0, 0.0, 1.0};  // limbs green
            k.PartColor[4] = {1.0, 1.0, 0.0, 1.0};  // hands and feet yellow
        }
    }
}

bool WalkersTouch(int a, int b)
{
    if (a < 0 || b < 0 || a >= MaxWalkers || b >= MaxWalkers)
        return false;
    const TVec3& p = Walkers[a].Pos;
    const TVec3& q = Walkers[b].Pos;
    double dx = p.X - q.X, dz = p.Z - q.Z;
    double d = std::sqrt(dx * dx + dz * dz);
    return d <= 17.0 / 65.0;
}
