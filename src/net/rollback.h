// Prediction and rollback for the network game. The local player's input
// runs at once; every other player's input is predicted as its last known
// one until the host's bundle of the tick confirms it. When a bundle differs
// from what its tick ran with, the state saved before that tick comes back
// and every tick up to the present runs again, without frames.
//
// The local view (camera, pitch, mouse position, the picture's settings and
// the eased eye height and third-person distance) is this machine's own and
// is not rolled back: the ticks run again under the present view, which is
// put back as it was afterwards; only the look target and light, which
// follow the local walker, come out of the corrected ticks.
//
// It does not care how bundles travel: they may come late, several at once
// and in any order; each is kept until the ticks before it are confirmed.
#pragma once

#include <cstdint>
#include <vector>

#include "net/net_proto.h"

// The present runs at most this many ticks past the last confirmed one.
constexpr uint32_t NetRollbackWindow = 16;

// What a confirmed tick carries: the state's checksum parts after it (all
// parts, as the state checksum gives them) and which walkers players drove,
// when they were asked for; empty otherwise.
struct TRollbackSums {
    std::vector<uint32_t> Parts;
    uint32_t Players = 0;
};

// Called for every tick, in order, once its inputs are final and its state
// is known: the bundle it ran with and its sums.
extern void (*RollbackConfirmedHook)(const TNetBundle& Bundle, const TRollbackSums& Sums);
// Whether a tick's sums are wanted (null: never).
extern bool (*RollbackWantSums)(uint32_t Tick);

// From now on the ticks before DemoTick are final.
void RollbackBegin();
// Ticks whose inputs are final (the next tick to confirm).
uint32_t RollbackConfirmedCount();
// The present may not run: it is a whole window ahead.
bool RollbackFull();
// A confirmed bundle has come for the present tick (a player behind runs it).
bool RollbackHasBundle(uint32_t Tick);

// The host's bundle of a tick; ticks already confirmed are passed over.
void RollbackReceive(const TNetBundle& Bundle);
// Brings in the bundles that follow the confirmed ticks, runs the ticks
// again from the first one that ran with other inputs, and reports the newly
// confirmed ticks. Returns the number of ticks run again.
uint32_t RollbackSettle();
// Runs the present tick, with its frame, through NetHooks.RunTick: the
// host's bundle when it is here, otherwise the prediction with the local
// walker's own input.
void RollbackAdvance(const TNetInput& Own);
// What a tick runs with: the host's bundle when it has come, otherwise each
// player's last confirmed controls and the local walker's own input.
TNetBundle RollbackPrediction(uint32_t Tick);
// Every tick run so far is taken as final (the host has gone).
void RollbackEnd();

// Counts for tests and the log.
uint32_t RollbackResimulatedTicks();
uint32_t RollbackCorrections();

void ResetRollbackGlobals();
