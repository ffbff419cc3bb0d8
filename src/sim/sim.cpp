// The simulation tick and the saved state.
#include "sim/sim.h"

#include <cstring>

#include "camera/camera.h"
#include "common/random.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "maze/maze_draw.h"
#include "maze/textures.h"
#include "motion/motion.h"
#include "sim/frame_record.h"

// Advances the game by one tick and copies its state between the globals and a TSimState. SimTick
// works on the globals directly and ends by saving a frame record under the current DemoTick,
// which the caller raises afterwards. SaveSimState and RestoreSimState are mirror images, the
// latter leaving the camera and view settings to RestoreSimView, so a new state field needs a line
// on both sides.
uint32_t DemoTick = 0;

bool SimTick()
{
    // Ease the eye height toward the player's rest height, never past it.
    double g = Walkers[LocalWalker].GroundY;
    // Steps are a fixed 0.05, and one that would overshoot is not taken, so the eye can rest
    // slightly off its goal: from 0.60 toward 0.68 it goes to 0.65 and stays.
    double e = EyeHeight;
    if (e < g && e + 0.05 <= g)
        EyeHeight = static_cast<float>(e + 0.05);
    else if (e > g && e - 0.05 >= g)
        EyeHeight = static_cast<float>(e - 0.05);

    // Returning here means no walker steps and no frame record is saved.
    if (MapMissing)
        return false;

    for (int i = 0; i < WalkerCount; ++i)
        StepWalker(i);

    // Eased outward, unclamped: the distance may end up to 15 above the target.
    if (CamDistance < CamDistanceTarget)
        CamDistance += 15;

    // Done before the save, so that the recorded ChaseEye is the one already cleared.
    if (ViewMode == 2)
        ClearChaseEye();
    SaveFrameRecord();
    return true;
}

void SaveSimState(TSimState& S)
{
    S.Tick = DemoTick;
    S.Seed = RandSeed;
    for (int i = 0; i < MaxWalkers; ++i) {
        S.Walker[i] = Walkers[i];
        S.WalkerIsPlayer[i] = WalkerIsPlayer[i];
    }
    S.WalkerCount = WalkerCount;
    S.LocalWalker = LocalWalker;

    S.WorldUp = WorldUp;
    S.CamUp = CamUp;
    S.CamSide = CamSide;
    S.CamForward = CamForward;
    S.ChaseEye = ChaseEye;
    std::memcpy(S.WindowedUp, WindowedUp, sizeof S.WindowedUp);
    std::memcpy(S.LookTarget, LookTarget, sizeof S.LookTarget);
    S.Pitch = Pitch;
    S.PitchLimit = PitchLimit;
    S.CamDistance = CamDistance;
    S.CamDistanceTarget = CamDistanceTarget;
    S.ForwardLength = ForwardLength;
    S.EyeHeight = EyeHeight;
    S.TopViewHeight = TopViewHeight;
    S.FogStart = FogStart;
    S.FogEnd = FogEnd;
    S.LastMouseX = LastMouseX;
    S.LastMouseY = LastMouseY;

    S.ViewMode = ViewMode;
    S.FogOn = FogOn;
    S.Textured = Textured;
    S.MirrorFloor = MirrorFloor;
    S.ShowMap = ShowMap;
    S.FullScreen = FullScreen;
    S.StepLength = StepLength;
    S.TurnStep = TurnStep;
    S.FloorAlpha = FloorAlpha;
    // Palette counts from 1 and the saved array from 0: colour 1 goes to slot 0, colour 12 to slot
    // 11.
    for (int i = 1; i <= 12; ++i)
        S.Palette[i - 1] = Palette[i];
    std::memcpy(S.LightPosition, LightPosition, sizeof S.LightPosition);
    std::memcpy(S.SpotDirection, SpotDirection, sizeof S.SpotDirection);
}

void RestoreSimView(const TSimState& S)
{
    // Unlike RestoreSimState, this leaves the walkers, seed, tick, look target, light, palette and
    // step sizes alone.
    WorldUp = S.WorldUp;
    CamUp = S.CamUp;
    CamSide = S.CamSide;
    CamForward = S.CamForward;
    ChaseEye = S.ChaseEye;
    std::memcpy(WindowedUp, S.WindowedUp, sizeof S.WindowedUp);
    Pitch = S.Pitch;
    PitchLimit = S.PitchLimit;
    CamDistance = S.CamDistance;
    CamDistanceTarget = S.CamDistanceTarget;
    ForwardLength = S.ForwardLength;
    EyeHeight = S.EyeHeight;
    TopViewHeight = S.TopViewHeight;
    FogStart = S.FogStart;
    FogEnd = S.FogEnd;
    LastMouseX = S.LastMouseX;
    LastMouseY = S.LastMouseY;

    ViewMode = S.ViewMode;
    FogOn = S.FogOn;
    Textured = S.Textured;
    MirrorFloor = S.MirrorFloor;
    ShowMap = S.ShowMap;
    FullScreen = S.FullScreen;
    FloorAlpha = S.FloorAlpha;
}

void RestoreSimState(const TSimState& S)
{
    // The frame records are not part of the state. FrameRecordsBlendable rejects them unless the
    // restored tick directly follows the last one recorded.
    DemoTick = S.Tick;
    RandSeed = S.Seed;
    for (int i = 0; i < MaxWalkers; ++i) {
        Walkers[i] = S.Walker[i];
        WalkerIsPlayer[i] = S.WalkerIsPlayer[i];
    }
    WalkerCount = S.WalkerCount;
    LocalWalker = S.LocalWalker;

    RestoreSimView(S);
    std::memcpy(LookTarget, S.LookTarget, sizeof S.LookTarget);
    StepLength = S.StepLength;
    TurnStep = S.TurnStep;
    for (int i = 1; i <= 12; ++i)
        Palette[i] = S.Palette[i - 1];
    std::memcpy(LightPosition, S.LightPosition, sizeof S.LightPosition);
    std::memcpy(SpotDirection, S.SpotDirection, sizeof S.SpotDirection);

    // Visibility is derived rather than saved, so it is worked out again once the walkers and
    // LocalWalker are back. Without a maze there are no cells to update.
    if (!MapMissing && CellCount > 0)
        UpdateVisibility();
}

void ResetSimGlobals()
{
    DemoTick = 0;
    ResetFrameRecords();
}
