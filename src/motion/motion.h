// The per-tick motion of the walkers: steering, jumping, cell membership,
// collisions, bot behaviour and limb swing.
#pragma once

#include <cstdint>

// One tick of walker w; called by Timer1Timer for every active walker in order.
void StepWalker(int w);

// Landing reset of jump and hop.
void LandWalker(int w);

// Advances SwingAngle and SpreadAngle; last step of StepWalker.
void SwingLimbs(int w);

// Cell c (slot 0 included) contains (x, z): lower bounds inclusive, upper
// exclusive, and the cell has no pillar.
bool CellContains(int32_t c, double x, double z);

// First cell with index >= From that contains (x, z), as a scan in index order
// would find it; 0 when there is none.
int32_t FindCell(int32_t From, double x, double z);

// Walls and corner posts of cell c against walker w; true when touched.
bool CollideWithCell(int w, int32_t c);

// Walker w against all others; true when w stands on another walker.
bool CollideWithWalkers(int w);

// Leaves exactly one turn control of a bot set; nothing for the player.
void NudgeTurn(int w);

// Sets the controls of bot w (w >= 1) for this tick by its behaviour mode.
void ThinkBot(int w);

void ResetMotionGlobals();
