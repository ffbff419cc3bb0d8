// Prediction and rollback: the saved state of every tick not yet confirmed,
// the inputs each ran with, and the bundles that confirm them.
#include "net/rollback.h"

#include <cstring>
#include <map>

#include "camera/camera.h"
#include "maze/textures.h"
#include "net/net_game.h"
#include "sim/sim.h"
#include "sim/state_checksum.h"
#include "walkers/walker.h"

void (*RollbackConfirmedHook)(const TNetBundle&, const TRollbackSums&) = nullptr;
bool (*RollbackWantSums)(uint32_t) = nullptr;

namespace {

// More slots than the window holds: the present and its unconfirmed past.
constexpr uint32_t SlotCount = 64;
static_assert(SlotCount > NetRollbackWindow + 1);

struct TSlot {
    uint32_t Tick = 0;
    TSimState Before{};  // the state before the tick
    TNetBundle Ran;      // the inputs it ran with
    TRollbackSums Sums;  // after it, when wanted
};

TSlot Slots[SlotCount];
uint32_t Confirmed = 0;                    // ticks 0 .. Confirmed - 1 are final
std::map<uint32_t, TNetBundle> Arrived;    // bundles not yet brought in
std::map<uint32_t, TNetInput> Own;         // the local input of each tick not yet final
uint8_t LastControls[MaxWalkers] = {};     // each player's last confirmed controls
uint32_t Resimulated = 0, Corrections = 0;
TSimState Present{};                       // the state before a rollback, for its view

TSlot& SlotOf(uint32_t Tick) { return Slots[Tick % SlotCount]; }

uint32_t PlayerBits()
{
    uint32_t b = 0;
    for (int w = 0; w < MaxWalkers; ++w)
        if (WalkerIsPlayer[w])
            b |= 1u << w;
    return b;
}

void TakeSums(TSlot& S)
{
    S.Sums = {};
    if (RollbackWantSums && RollbackWantSums(S.Tick)) {
        S.Sums.Parts = StateChecksumParts();
        S.Sums.Players = PlayerBits();
    }
}

bool SamePalette(const TSimState& S)
{
    for (int i = 1; i <= 12; ++i) {
        const TColor4& a = Palette[i];
        const TColor4& b = S.Palette[i - 1];
        if (a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a)
            return false;
    }
    return true;
}

// Runs ticks From .. the present again from the state saved before From:
// final ticks with their bundles, the others with new predictions.
void Resimulate(uint32_t From)
{
    const uint32_t to = DemoTick;
    SaveSimState(Present);
    RestoreSimState(SlotOf(From).Before);
    RestoreSimView(Present);
    for (uint32_t t = From; t < to; ++t) {
        TSlot& s = SlotOf(t);
        if (t != From)
            SaveSimState(s.Before);
        if (t >= Confirmed)
            s.Ran = RollbackPrediction(t);
        NetApplyBundle(s.Ran, false);
        SimTick();
        ComputeCamera();
        ++DemoTick;
        TakeSums(s);
        ++Resimulated;
    }
    // The view stays this machine's; new colours need new textures.
    RestoreSimView(Present);
    if (!SamePalette(Present))
        NetRecolour();
}

}  // namespace

void RollbackBegin()
{
    // Bundles may have come already (a joiner's welcome brings the past).
    Confirmed = DemoTick;
    Arrived.erase(Arrived.begin(), Arrived.lower_bound(Confirmed));
    Own.clear();
}

uint32_t RollbackConfirmedCount() { return Confirmed; }

bool RollbackFull() { return DemoTick >= Confirmed + NetRollbackWindow; }

bool RollbackHasBundle(uint32_t Tick) { return Arrived.count(Tick) != 0; }

void RollbackReceive(const TNetBundle& B)
{
    if (B.Tick >= Confirmed)
        Arrived[B.Tick] = B;
}

TNetBundle RollbackPrediction(uint32_t Tick)
{
    auto a = Arrived.find(Tick);
    if (a != Arrived.end())
        return a->second;
    TNetBundle b;
    b.Tick = Tick;
    for (int w = 0; w < WalkerCount && w < MaxWalkers; ++w) {
        if (!WalkerIsPlayer[w])
            continue;
        TNetEntry e;
        e.Walker = static_cast<uint8_t>(w);
        if (w == LocalWalker) {
            auto o = Own.find(Tick);
            if (o != Own.end())
                e.Input = o->second;
        } else {
            // Held keys stay held; presses and turns are not repeated.
            e.Input.Controls = LastControls[w];
        }
        b.Entries.push_back(e);
    }
    return b;
}

uint32_t RollbackSettle()
{
    const uint32_t first = Confirmed;
    int64_t wrong = -1;
    for (auto a = Arrived.find(Confirmed); a != Arrived.end() && Confirmed < DemoTick; a = Arrived.find(Confirmed)) {
        TSlot& s = SlotOf(Confirmed);
        if (wrong < 0 && !(s.Ran == a->second)) {
            wrong = Confirmed;
            ++Corrections;
        }
        s.Ran = std::move(a->second);
        for (const TNetEntry& e : s.Ran.Entries)
            if (e.Walker < MaxWalkers)
                LastControls[e.Walker] = e.Change == TNetChange::Leaves ? 0 : e.Input.Controls;
        Arrived.erase(a);
        Own.erase(Confirmed);
        ++Confirmed;
    }
    const uint32_t before = Resimulated;
    if (wrong >= 0)
        Resimulate(static_cast<uint32_t>(wrong));
    if (RollbackConfirmedHook)
        for (uint32_t t = first; t < Confirmed; ++t)
            RollbackConfirmedHook(SlotOf(t).Ran, SlotOf(t).Sums);
    return Resimulated - before;
}

void RollbackAdvance(const TNetInput& Own_)
{
    const uint32_t t = DemoTick;
    Own[t] = Own_;
    TSlot& s = SlotOf(t);
    s.Tick = t;
    SaveSimState(s.Before);
    s.Ran = RollbackPrediction(t);
    if (NetHooks.RunTick)
        NetHooks.RunTick(s.Ran);
    TakeSums(s);
}

void RollbackEnd()
{
    const uint32_t first = Confirmed;
    Confirmed = DemoTick;
    Arrived.clear();
    Own.clear();
    if (RollbackConfirmedHook)
        for (uint32_t t = first; t < Confirmed; ++t)
            RollbackConfirmedHook(SlotOf(t).Ran, SlotOf(t).Sums);
}

uint32_t RollbackResimulatedTicks() { return Resimulated; }
uint32_t RollbackCorrections() { return Corrections; }

void ResetRollbackGlobals()
{
    Confirmed = 0;
    Arrived.clear();
    Own.clear();
    std::memset(LastControls, 0, sizeof LastControls);
    Resimulated = Corrections = 0;
    for (TSlot& s : Slots)
        s = TSlot{};
    RollbackConfirmedHook = nullptr;
    RollbackWantSums = nullptr;
}
