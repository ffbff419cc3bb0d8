// Three minutes of random play on the shipped maps: every key of the program
// tapped, held and repeated, and the mouse moved, from a fixed seed. The
// program must stay alive and drawing, keep its memory and end on Esc.
//
// QUANDOR_SOAK_SEED and QUANDOR_SOAK_SECONDS override the seed and the length
// to reproduce or lengthen a run.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/x_session.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Caption = "Quandor";

// Our own generator (SplitMix64), so a seed gives the same run everywhere.
class TSoakRandom {
public:
    explicit TSoakRandom(uint64_t Seed) : State(Seed) {}
    uint64_t Next()
    {
        uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. N - 1.
    int Index(int N) { return static_cast<int>(Next() % static_cast<uint64_t>(N)); }
    int Between(int Low, int High) { return Low + Index(High - Low + 1); }

private:
    uint64_t State;
};

// Every key the program knows, with how often it is chosen: moving keys
// often, the ones that rebuild the rendering context or switch the display
// state less, so the run is mostly play.
struct TSoakKey {
    const char* Name;
    int Weight;
};
const TSoakKey Keys[] = {
    {"Up", 10},     {"Down", 6},      {"Left", 6},        {"Right", 6},  {"comma", 4}, {"period", 4},
    {"Shift_L", 4}, {"Control_L", 4}, {"KP_Subtract", 3}, {"KP_Add", 3}, {"v", 3},     {"f", 2},
    {"m", 2},       {"w", 2},         {"c", 2},           {"b", 1},      {"space", 1}, {"F10", 1},
    {"s", 1},
};
const char* const Moves[] = {"Up", "Down", "Left", "Right", "comma", "period"};

const char* PickKey(TSoakRandom& R)
{
    int total = 0;
    for (const auto& k : Keys)
        total += k.Weight;
    int n = R.Index(total);
    for (const auto& k : Keys) {
        if (n < k.Weight)
            return k.Name;
        n -= k.Weight;
    }
    return Keys[0].Name;
}

uint64_t EnvNumber(const char* Name, uint64_t Default)
{
    const char* v = std::getenv(Name);
    return v && *v ? std::strtoull(v, nullptr, 0) : Default;
}

TEST(Soak, ThreeMinutesOfRandomKeysAndMouseKeepItAliveDrawingAndSmallThenEscEndsIt)
{
    const uint64_t seed = EnvNumber("QUANDOR_SOAK_SEED", 20240611);
    const int64_t seconds = static_cast<int64_t>(EnvNumber("QUANDOR_SOAK_SECONDS", 180));
    std::printf("soak seed %llu, %lld s (QUANDOR_SOAK_SEED, QUANDOR_SOAK_SECONDS)\n",
                static_cast<unsigned long long>(seed), static_cast<long long>(seconds));
    TSoakRandom rnd(seed);

    TXServer x;
    TTempFolder dir;
    CopyShippedMaps(dir.Path);
    fs::path swaps = dir.Path / "swaps.log";
    fs::path heap = dir.Path / "heap.log";
    TProgram prog(x, dir.Path,
                  {"LD_PRELOAD=" QUANDOR_SWAP_PROBE, "QUANDOR_SWAP_LOG=" + swaps.string(),
                   "QUANDOR_EXIT_HEAP_LOG=" + heap.string()});
    ASSERT_TRUE(x.WaitWindow(Caption, Patience));
    x.MovePointer(x.Width() / 2, x.Height() / 2);
    ASSERT_TRUE(WaitFrames(swaps, 0, 12)) << "no frames";
    // Each step is drawn before the next: a few frames after each action.
    auto drawn = [&](size_t N) { return WaitFrames(swaps, ReadSwapLog(swaps).size(), N); };

    // The last actions, shown when something goes wrong.
    std::deque<std::string> recent;
    auto trail = [&] {
        std::string s;
        for (const auto& a : recent)
            s += "  " + a + "\n";
        return s;
    };
    auto act = [&](const std::string& Args) {
        recent.push_back(Args);
        if (recent.size() > 12)
            recent.pop_front();
        x.XDoTool(Args);
    };

    const long firstKb = ResidentKb(prog.Pid());

    // Warming up: every combination of view, fog, mirror floor, map and
    // textures drawn in each display state, then every bot mode, so what the
    // OpenGL driver keeps for each drawing state it has met is in place
    // before memory is measured. Each Gray code step toggles one setting;
    // sixteen of them come back to the start.
    const char* const toggles[] = {"f", "w", "m", "b"};
    for (int state = 0; state < 2; ++state) {
        for (int view = 0; view < 3; ++view) {
            for (int step = 1; step <= 16; ++step) {
                int bit = 0;
                while (!((step >> bit) & 1))
                    ++bit;
                act(std::string("key ") + toggles[std::min(bit, 3)]);
                ASSERT_TRUE(drawn(3)) << trail();
            }
            act("key v");
            ASSERT_TRUE(drawn(3)) << trail();
        }
        act("key F10");
        ASSERT_TRUE(drawn(10)) << trail();
    }
    for (int mode = 0; mode < 5; ++mode) {
        act("key c");
        ASSERT_TRUE(drawn(30)) << trail();
    }

    const int64_t start = NowMs();
    auto elapsed = [&] { return NowMs() - start; };
    const long warmKb = ResidentKb(prog.Pid());
    std::vector<std::pair<int64_t, long>> resident;  // (ms, kB) every 3 s
    int64_t lastCheck = start;
    size_t lastFrames = ReadSwapLog(swaps).size();
    int64_t lastFrameSeen = start;
    int actions = 0;

    while (elapsed() < seconds * 1000) {
        int kind = rnd.Index(100);
        if (kind < 30) {
            // A tap, or a few keys one after the other.
            std::string keys;
            for (int n = rnd.Between(1, 3); n > 0; --n)
                keys += std::string(" ") + PickKey(rnd);
            act("key --delay " + std::to_string(rnd.Between(10, 120)) + keys);
        } else if (kind < 60) {
            // Held, sometimes together with a second key (Shift to run, a turn).
            std::string keys = PickKey(rnd);
            if (rnd.Index(3) == 0)
                keys += std::string(" ") + (rnd.Index(2) ? "Shift_L" : Moves[rnd.Index(6)]);
            act("keydown " + keys);
            SleepMs(rnd.Between(30, 1500));
            act("keyup " + keys);
        } else if (kind < 75) {
            // Repeated, as auto-repeat or a quick hand would.
            act("key --repeat " + std::to_string(rnd.Between(2, 25)) + " --delay " +
                std::to_string(rnd.Between(5, 80)) + " " + PickKey(rnd));
        } else {
            // Mouse looking around: a few relative moves.
            for (int n = rnd.Between(1, 6); n > 0; --n)
                act("mousemove_relative -- " + std::to_string(rnd.Between(-150, 150)) + " " +
                    std::to_string(rnd.Between(-100, 100)));
        }
        SleepMs(rnd.Between(0, 150));
        ++actions;

        if (NowMs() - lastCheck >= 3000) {
            lastCheck = NowMs();
            ASSERT_TRUE(prog.Running()) << "the program ended after " << elapsed() << " ms, " << actions
                                        << " actions (seed " << seed << "); last actions:\n"
                                        << trail();
            // Frames keep coming, however slowly a loaded machine draws them.
            size_t frames = ReadSwapLog(swaps).size();
            if (frames > lastFrames)
                lastFrameSeen = NowMs();
            ASSERT_LT(NowMs() - lastFrameSeen, Patience)
                << "no frame presented for " << NowMs() - lastFrameSeen << " ms, at " << elapsed() << " ms (seed "
                << seed << "); last actions:\n"
                << trail();
            lastFrames = frames;
            resident.emplace_back(elapsed(), ResidentKb(prog.Pid()));
        }
    }

    // Nothing left held, then the first and only Esc.
    for (const auto& k : Keys)
        x.XDoTool(std::string("keyup ") + k.Name);
    ASSERT_TRUE(drawn(3));
    ASSERT_TRUE(prog.Running()) << "last actions:\n" << trail();
    ASSERT_EQ(x.XDoTool("key Escape"), 0);
    const int64_t escAt = NowMs();
    auto status = prog.WaitExit(Patience);
    const int64_t exitMs = NowMs() - escAt;
    // Resident memory after the first half minute: the least of the last
    // 30 s against the most of 30 to 60 s. The driver's and the allocator's
    // share rises in steps towards a ceiling as drawing states and scenes
    // come and go (steps of over 8 MB have been seen late in a run, while
    // the next runs of the same build ended lower); a leak keeps raising the
    // floor past it: 16 MB in the last two minutes is about 130 kB a second.
    const int64_t end = seconds * 1000;
    long earlyKb = -1, lateKb = -1;
    std::string series;
    for (auto [ms, kb] : resident) {
        series += " " + std::to_string(kb / 1024);
        if (kb <= 0 || ms < 30000)
            continue;
        if (ms < 60000)
            earlyKb = std::max(earlyKb, kb);
        if (ms >= end - 30000)
            lateKb = lateKb < 0 ? kb : std::min(lateKb, kb);
    }
    long long heapBytes = -1;
    std::ifstream(heap) >> heapBytes;
    std::printf("%d actions, %zu frames in %lld s, ended %lld ms after Esc\n"
                "resident: %ld kB at start, %ld kB warmed up; most of 30-60 s %ld kB, least of the last 30 s %ld kB\n"
                "resident MB every 3 s:%s\nheap still in use at exit: %lld bytes\n",
                actions, ReadSwapLog(swaps).size(), static_cast<long long>(elapsed() / 1000),
                static_cast<long long>(exitMs), firstKb, warmKb, earlyKb, lateKb, series.c_str(), heapBytes);
    // How long the exit takes is measured above, not checked: a loaded
    // machine takes longer.
    ASSERT_TRUE(status) << "still running after Esc";
    EXPECT_EQ(*status, 0);
    // What stays allocated at exit does not depend on the length of the run
    // (about 0.75 MB here); one leaked rendering context is tens of MB.
    ASSERT_GE(heapBytes, 0) << "no heap figure from the probe";
    EXPECT_LE(heapBytes, 2 << 20) << "heap still in use at exit";
    if (seconds >= 90) {
        ASSERT_GT(earlyKb, 0);
        ASSERT_GT(lateKb, 0);
        EXPECT_LE(lateKb - earlyKb, 16 * 1024) << "resident memory grew after the first half minute";
    }
}

}  // namespace
