// The simulation: one tick of it without GL, its tick count, and its whole
// state as one value that can be saved and put back.
#pragma once

#include <cstdint>

#include "common/types.h"
#include "walkers/walker.h"

extern uint32_t DemoTick;  // ticks completed since start-up

// One tick: the eye eases toward the player's rest height, every walker
// steps, the third-person camera eases outward and its eye is cleared of
// the walls. False, after the easing only, when no maze was built: the
// game then ends. Does not count the tick; the caller does.
bool SimTick();

// Everything a tick reads or changes, and the settings that steer it: the
// walkers, the random seed, the camera and the view settings, the palette,
// the light, and the tick count. The maze itself never changes after
// start-up and is not part of it.
struct TSimState {
    uint32_t Tick;
    uint32_t Seed;
    TWalker Walker[MaxWalkers];
    int32_t WalkerCount;
    int32_t LocalWalker;
    bool WalkerIsPlayer[MaxWalkers];

    TVec3 WorldUp, CamUp, CamSide, CamForward, ChaseEye;
    float WindowedUp[3], LookTarget[3];
    double Pitch, PitchLimit, CamDistance, CamDistanceTarget, ForwardLength;
    float EyeHeight, TopViewHeight, FogStart, FogEnd;
    int32_t LastMouseX, LastMouseY;

    int32_t ViewMode;
    bool FogOn, Textured, MirrorFloor, ShowMap, FullScreen;
    float StepLength, TurnStep;
    double FloorAlpha;
    TColor4 Palette[12];
    float LightPosition[4], SpotDirection[3];
};

void SaveSimState(TSimState& State);
// Puts a saved state back; the cells in view follow the restored player.
void RestoreSimState(const TSimState& State);

void ResetSimGlobals();
