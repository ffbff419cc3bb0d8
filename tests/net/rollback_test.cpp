// Prediction and rollback against the same game run with every input known:
// bundles that come late, in bursts and out of order end in the same state,
// tick for tick.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "app/frmgl.h"
#include "app/reset.h"
#include "camera/camera.h"
#include "common/settings.h"
#include "maze/textures.h"
#include "common/random.h"
#include "input/input.h"
#include "net/net_game.h"
#include "net/rollback.h"
#include "platform/headless.h"
#include "platform/headless_net.h"
#include "sim/sim.h"
#include "sim/state_checksum.h"
#include "support/app_fixture.h"
#include "walkers/walker.h"

namespace {

uint32_t Seed() { return 777001u; }

// A game of three players on walkers 0 (this machine), 1 and 2: their
// inputs change now and then, with turns, new colours and bot modes.
std::vector<TNetBundle> Script(uint32_t Ticks, uint32_t Salt)
{
    std::vector<TNetBundle> out;
    uint32_t r = Salt;
    auto next = [&r](uint32_t n) {
        r = r * 1103515245u + 12345u;
        return (r >> 8) % n;
    };
    uint8_t held[3] = {0, 0, 0};
    for (uint32_t t = 0; t < Ticks; ++t) {
        TNetBundle b;
        b.Tick = t;
        for (uint8_t w = 0; w < 3; ++w) {
            TNetEntry e;
            e.Walker = w;
            if (t == 0 && w > 0)
                e.Change = TNetChange::Joins;
            if (next(8) == 0)
                held[w] = static_cast<uint8_t>(next(256) & 0x7f);  // no jumps: they last long
            e.Input.Controls = held[w];
            if (next(20) == 0) {
                e.Input.HasFace = true;
                const double a = next(628) / 100.0;
                e.Input.FaceX = 0.005 * std::sin(a);
                e.Input.FaceZ = 0.005 * std::cos(a);
            }
            if (w == 1 && t % 37 == 20)
                e.Input.Spaces = 1;
            if (w == 2 && t % 53 == 30)
                e.Input.Modes = 1;
            b.Entries.push_back(e);
        }
        out.push_back(b);
    }
    return out;
}

class RollbackTest : public TAppTest {
protected:
    void SetUp() override
    {
        TAppTest::SetUp();
        HeadlessNetReset();
        WriteMap("Small.txt", SmallMaze());
    }

    void Restart()
    {
        if (frmGL)
            frmGL->FormDestroy();
        ResetAllGlobals();
        HeadlessReset();
        HeadlessSetClientSize(64, 48);
        RandomizeSource = Seed;
        std::filesystem::current_path(Home);  // start-up went into Maps
        Start();
        ASSERT_TRUE(frmGL->StartupDone) << (HeadlessErrorTexts().empty() ? "" : HeadlessErrorTexts()[0]);
    }

    // The game with every input known before its tick: the parts after each.
    std::vector<std::vector<uint32_t>> Reference(const std::vector<TNetBundle>& Game)
    {
        Restart();
        std::vector<std::vector<uint32_t>> sums;
        for (const TNetBundle& b : Game) {
            InputRunNetTick(b);
            sums.push_back(NetChecksumParts());
        }
        return sums;
    }

    static inline std::map<uint32_t, std::vector<uint32_t>>* Sums = nullptr;
    static void Keep(const TNetBundle& B, const TRollbackSums& S)
    {
        EXPECT_EQ(Sums->count(B.Tick), 0u) << "tick " << B.Tick << " confirmed twice";
        (*Sums)[B.Tick] = NetChecksumParts(S.Parts, S.Players);
    }
    static bool Always(uint32_t) { return true; }

    void StartRollback(std::map<uint32_t, std::vector<uint32_t>>& Into)
    {
        Restart();
        Sums = &Into;
        RollbackBegin();
        RollbackConfirmedHook = Keep;
        RollbackWantSums = Always;
    }
};

TEST_F(RollbackTest, LateBurstyAndReorderedBundlesEndInTheSameGameTickForTick)
{
    constexpr uint32_t Ticks = 400;
    const std::vector<TNetBundle> game = Script(Ticks, 99);
    const std::vector<std::vector<uint32_t>> reference = Reference(game);
    const std::vector<uint32_t> finalState = StateChecksumParts();

    const struct {
        const char* Name;
        uint32_t MaxDelay;  // steps a bundle comes after its tick, at most
        bool Bursts;        // every so often nothing comes for a while
    } cases[] = {
        {"no delay", 1, false},
        {"up to 8 steps late, out of order", 8, false},
        {"up to 15 steps late with bursts", 15, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // When each bundle comes: late by a random amount, so that later
        // ticks often come before earlier ones.
        std::map<uint32_t, std::vector<uint32_t>> arrive;
        uint32_t r = 4242;
        for (uint32_t t = 0; t < Ticks; ++t) {
            r = r * 1103515245u + 12345u;
            uint32_t at = t + 1 + (r >> 8) % c.MaxDelay;
            if (c.Bursts && t % 100 >= 60 && t % 100 < 70)
                at = t - t % 100 + 95;  // ten ticks held back, then all at once
            arrive[at].push_back(t);
        }
        for (auto& [at, ticks] : arrive)
            std::reverse(ticks.begin(), ticks.end());

        std::map<uint32_t, std::vector<uint32_t>> sums;
        StartRollback(sums);
        uint32_t waited = 0;
        for (uint32_t step = 0; step < 4 * Ticks && RollbackConfirmedCount() < Ticks; ++step) {
            for (uint32_t t : arrive[step])
                RollbackReceive(game[t]);
            RollbackSettle();
            ASSERT_LE(DemoTick, RollbackConfirmedCount() + NetRollbackWindow);
            if (DemoTick >= Ticks)
                continue;
            if (RollbackFull()) {
                ++waited;
                continue;
            }
            RollbackAdvance(game[DemoTick].Entries[0].Input);
        }
        ASSERT_EQ(RollbackConfirmedCount(), Ticks);
        EXPECT_EQ(DemoTick, Ticks);
        ASSERT_EQ(sums.size(), Ticks);
        for (uint32_t t = 0; t < Ticks; ++t) {
            ASSERT_EQ(sums[t], reference[t]) << "tick " << t;
        }
        EXPECT_EQ(NetChecksumParts(), NetChecksumParts(finalState, 7));
        if (c.MaxDelay > 1) {
            EXPECT_GT(RollbackCorrections(), 10u);
        }
        // Ten ticks held back fill the window: the present waits for them.
        if (c.Bursts) {
            EXPECT_GT(waited, 0u);
        } else {
            EXPECT_EQ(waited, 0u);
        }
    }
}

TEST_F(RollbackTest, AWrongPredictionIsCorrectedWhenItsBundleComes)
{
    // Walker 1 starts to run forward at tick 10; this machine learns it at
    // tick 16 and has predicted it standing.
    std::vector<TNetBundle> game;
    for (uint32_t t = 0; t < 20; ++t) {
        TNetBundle b;
        b.Tick = t;
        b.Entries = {{0, TNetChange::None, {}}, {1, t == 0 ? TNetChange::Joins : TNetChange::None, {}}};
        if (t >= 10)
            b.Entries[1].Input.Controls = 0x41;
        game.push_back(b);
    }
    Reference(game);
    const TWalker truth = Walkers[1];

    std::map<uint32_t, std::vector<uint32_t>> sums;
    StartRollback(sums);
    for (uint32_t t = 0; t < 10; ++t)
        RollbackReceive(game[t]);
    for (uint32_t t = 0; t < 20; ++t) {
        RollbackSettle();
        RollbackAdvance({});
    }
    EXPECT_EQ(RollbackConfirmedCount(), 10u);
    EXPECT_FALSE(Walkers[1].Keys[KeyForward]);  // predicted: as at tick 9
    const double predictedX = Walkers[1].Pos.X, predictedZ = Walkers[1].Pos.Z;
    EXPECT_TRUE(predictedX != truth.Pos.X || predictedZ != truth.Pos.Z);

    for (uint32_t t = 10; t < 20; ++t)
        RollbackReceive(game[t]);
    EXPECT_EQ(RollbackSettle(), 10u);  // ticks 10..19 again
    EXPECT_EQ(RollbackCorrections(), 1u);
    EXPECT_EQ(DemoTick, 20u);
    EXPECT_TRUE(Walkers[1].Keys[KeyForward]);
    EXPECT_EQ(Walkers[1].Pos.X, truth.Pos.X);
    EXPECT_EQ(Walkers[1].Pos.Z, truth.Pos.Z);
    EXPECT_EQ(Walkers[1].Momentum[1], truth.Momentum[1]);
}

TEST_F(RollbackTest, TheLocalViewStaysAsItIsAcrossARollbackAndNewColoursArePaintedOnce)
{
    std::vector<TNetBundle> game;
    for (uint32_t t = 0; t < 12; ++t) {
        TNetBundle b;
        b.Tick = t;
        b.Entries = {{0, TNetChange::None, {}}, {1, t == 0 ? TNetChange::Joins : TNetChange::None, {}}};
        if (t == 4)
            b.Entries[1].Input.Spaces = 1;  // the other player's Space
        game.push_back(b);
    }
    Reference(game);
    const TColor4 newColour = Palette[1];

    std::map<uint32_t, std::vector<uint32_t>> sums;
    StartRollback(sums);
    static int repaints;
    repaints = 0;
    NetHooks.Recolour = [] { ++repaints; };
    const TColor4 oldColour = Palette[1];
    ASSERT_FALSE(oldColour.r == newColour.r && oldColour.g == newColour.g && oldColour.b == newColour.b);
    RollbackReceive(game[0]);
    for (uint32_t t = 0; t < 12; ++t) {
        RollbackSettle();
        RollbackAdvance({});
    }
    // This machine's camera moved and its view changed after tick 4.
    CamDistanceTarget = 900;
    ViewMode = 2;
    const TVec3 forward{0.3, 0.1, 0.9};
    CamForward = forward;
    for (uint32_t t = 1; t < 12; ++t)
        RollbackReceive(game[t]);
    EXPECT_EQ(repaints, 0);
    EXPECT_EQ(RollbackSettle(), 8u);  // from tick 4
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(Palette[1].r, newColour.r);
    EXPECT_EQ(Palette[1].g, newColour.g);
    EXPECT_EQ(CamDistanceTarget, 900);
    EXPECT_EQ(ViewMode, 2);
    EXPECT_EQ(CamForward.X, forward.X);
    EXPECT_EQ(CamForward.Z, forward.Z);
}

}  // namespace
