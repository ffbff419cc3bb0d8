// The walker record: the player (walker 0) and up to 29 bots.
#pragma once

#include <cstdint>

#include "common/types.h"

// Indices of a walker's controls in Keys and Momentum.
enum : int {
    KeyForward = 1,
    KeyBack = 2,
    KeyTurnLeft = 3,
    KeyTurnRight = 4,
    KeyStrafeRight = 5,
    KeyStrafeLeft = 6,
};

struct TWalker {
    TVec3 Pos;               // centre of the head; Y is the height above the floor
    TVec3 Move;              // travel direction
    TVecXZ Side;             // result of the last strafe or turn rotation
    TVecXZ Face;             // facing in the floor plane
    double JumpLift;         // upward step per tick while jumping
    double HopLift;          // upward step per tick of the running hop
    double AirTime;          // grows while airborne; drives the fall
    TVec3 PrevPos;           // position at the start of the current tick
    double SwingRate;        // degrees per tick added to SwingAngle
    double SpreadRate;       // degrees per tick added to SpreadAngle
    double SwingAngle;       // walking swing of arms and legs, degrees
    double SpreadAngle;      // sideways spread of the legs, degrees
    double GroundY;          // rest height of Pos.Y
    bool JumpKey;            // control: jump
    bool JumpSwingDone;      // the limb swing has stopped during a held jump
    bool Jumping;
    bool Hopping;
    bool RunKey;             // control: run
    bool Halted;             // the bot stands beside the player
    uint8_t Mode;            // behaviour mode 0..4
    int32_t CellIndex;       // index into Cells; 0 means no map cell
    Array1<bool, 6> Keys;    // controls, see KeyForward..KeyStrafeLeft
    Array1<double, 6> Momentum;
    Array1<TColor4, 4> PartColor;  // 1 head, 2 torso, 3 limbs and joints, 4 hands and feet
};

enum : int { MaxWalkers = 30 };

extern TWalker Walkers[MaxWalkers];
extern int32_t WalkerCount;  // active walkers are 0..WalkerCount-1

// The head radius; the figure's measures are multiples of it.
constexpr double BodyUnit = 17.0 / 208.0;

// Defaults of all 30 walkers and their colours, drawn from the generator.
// Needs StepLength; called by start-up before the generator is first seeded.
void InitWalkers();

// Horizontal centre distance of walkers a and b is at most 17/65.
bool WalkersTouch(int a, int b);

// Network play. The walker this machine's player drives and sees the game
// from: 0 but for a joiner. Which walkers players drive (walker 0 always);
// the others are bots.
extern int32_t LocalWalker;
extern bool WalkerIsPlayer[MaxWalkers];
inline bool IsBot(int w) { return w > 0 && !WalkerIsPlayer[w]; }

// Where the key and mouse handlers write the controls and the facing: walker
// 0, or in a network game the record of the local player's next input.
extern TWalker* PlayerControls;

void ResetWalkerGlobals();
