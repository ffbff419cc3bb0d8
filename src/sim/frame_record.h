// What a frame needs to draw the game between two ticks: every walker's pose
// and the camera as a tick left them. The tick saves one record at its end;
// a smooth frame blends the last two and draws the blend.
#pragma once

#include <cstdint>

#include "common/types.h"
#include "walkers/walker.h"

struct TWalkerPose {
    TVec3 Pos;
    TVec3 Move;
    TVecXZ Face;
    double SwingAngle, SpreadAngle;
};

struct TFrameRecord {
    bool Valid;
    uint32_t Tick;  // the tick that saved it
    int32_t WalkerCount;
    int32_t ViewMode;
    bool FullScreen;
    TWalkerPose Walker[MaxWalkers];
    TVec3 CamUp, CamSide, CamForward, ChaseEye;
    double Pitch, CamDistance;
    float EyeHeight;
    float LookTarget[3], LightPosition[4], SpotDirection[3];
};

// The tick before the last and the last.
extern TFrameRecord FrameRecords[2];

// Called by the tick at its end: the last record becomes the one before.
void SaveFrameRecord();

// The state that a record holds, taken from the game and put back.
void TakeFrameRecord(TFrameRecord& R);
void PutFrameRecord(const TFrameRecord& R);

// True while the two records are the last two ticks of the game as it is:
// consecutive, the view and the display state unchanged.
bool FrameRecordsBlendable();

// The state a fraction T (0..1) of the way from A to B: positions, lengths
// and angles in between, headings turned the shorter way, camera vectors
// turned keeping B's lengths. A walker that moved more than a square's
// width (put somewhere else rather than walking) is shown where B has it.
TFrameRecord BlendFrameRecords(const TFrameRecord& A, const TFrameRecord& B, double T);

// A record whose look is the camera's of Live, as mouse look left it since
// the last tick: the camera vectors and pitch, and what the tick would make
// of them for this machine's player (the look target, the spotlight and the
// facing), from the record's position.
void KeepLiveLook(TFrameRecord& R, const TFrameRecord& Live);

void ResetFrameRecords();
