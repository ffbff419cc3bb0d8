// Runs the simulation alone, without a window or drawing, for a long time and
// prints a checksum of its whole state every few ticks, so that two builds of
// the program (Linux and Windows) can be compared tick for tick.
//
//   quandor_longrun MAPFILE TICKS [EVERY] [SEED]
//
// Start-up is the program's own from a fixed clock seed (SEED). After an
// opening of strafes the bots chase the player, who follows a script of keys
// (walk, run, jump, back, strafe, turn), mouse look with a moving cursor, view
// changes and the F10 switch. Output: one line "tick checksum" every EVERY
// ticks (default 100), then "end tick checksum". A tick given as -T instead
// of TICKS prints the whole state at tick T field by field, to find what
// differs.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "app/frmgl.h"
#include "app/reset.h"
#include "camera/camera.h"
#include "common/random.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "maze/maze_draw.h"
#include "motion/motion.h"
#include "platform/platform.h"
#include "sim/sim.h"
#include "walkers/walker.h"

namespace {

uint32_t StartSeed = 20261225u;

uint32_t FixedSeed()
{
    return StartSeed;
}

const char* const Digits[] = {"0", "1", "2", "3", "4", "5", "6"};

// FNV-1a over the bytes of each value; reals by their bit patterns.
struct THash {
    uint64_t H = 1469598103934665603ull;
    FILE* Dump = nullptr;  // when set, every value is also printed

    void Bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) {
            H ^= b[i];
            H *= 1099511628211ull;
        }
    }
    void D(const char* name, double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Bytes(&bits, sizeof bits);
        if (Dump)
            std::fprintf(Dump, "%s %016" PRIx64 " %.17g\n", name, bits, v);
    }
    void F(const char* name, float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Bytes(&bits, sizeof bits);
        if (Dump)
            std::fprintf(Dump, "%s %08" PRIx32 " %.9g\n", name, bits, static_cast<double>(v));
    }
    void I(const char* name, int64_t v)
    {
        Bytes(&v, sizeof v);
        if (Dump)
            std::fprintf(Dump, "%s %" PRId64 "\n", name, v);
    }
    void V(const char* name, const TVec3& v)
    {
        D(Name(name, ".X"), v.X);
        D(Name(name, ".Y"), v.Y);
        D(Name(name, ".Z"), v.Z);
    }
    void XZ(const char* name, const TVecXZ& v)
    {
        D(Name(name, ".X"), v.X);
        D(Name(name, ".Z"), v.Z);
    }

    // Prefix + name + suffix in a buffer of its own, for the dump only.
    const char* Name(const char* name, const char* suffix)
    {
        std::snprintf(Buffer, sizeof Buffer, "%s%s%s", Prefix, name, suffix);
        return Buffer;
    }
    char Prefix[16] = "";
    char Buffer[64] = "";
};

// Every walker's record field by field (padding left out), the random seed,
// the camera globals and the light that follows the player.
uint64_t StateChecksum(FILE* Dump)
{
    THash h;
    h.Dump = Dump;
    h.I("WalkerCount", WalkerCount);
    for (int i = 0; i < MaxWalkers; ++i) {
        const TWalker& w = Walkers[i];
        std::snprintf(h.Prefix, sizeof h.Prefix, "W%d.", i);
        h.V("Pos", w.Pos);
        h.V("Move", w.Move);
        h.XZ("Side", w.Side);
        h.XZ("Face", w.Face);
        h.D(h.Name("JumpLift", ""), w.JumpLift);
        h.D(h.Name("HopLift", ""), w.HopLift);
        h.D(h.Name("AirTime", ""), w.AirTime);
        h.V("PrevPos", w.PrevPos);
        h.D(h.Name("SwingRate", ""), w.SwingRate);
        h.D(h.Name("SpreadRate", ""), w.SpreadRate);
        h.D(h.Name("SwingAngle", ""), w.SwingAngle);
        h.D(h.Name("SpreadAngle", ""), w.SpreadAngle);
        h.D(h.Name("GroundY", ""), w.GroundY);
        const bool flags[] = {w.JumpKey, w.JumpSwingDone, w.Jumping, w.Hopping, w.RunKey, w.Halted};
        int64_t bits = 0;
        for (bool f : flags)
            bits = bits * 2 + (f ? 1 : 0);
        h.I(h.Name("Flags", ""), bits);
        h.I(h.Name("Mode", ""), w.Mode);
        h.I(h.Name("CellIndex", ""), w.CellIndex);
        int64_t keys = 0;
        for (int k = 1; k <= 6; ++k)
            keys = keys * 2 + (w.Keys[k] ? 1 : 0);
        h.I(h.Name("Keys", ""), keys);
        for (int k = 1; k <= 6; ++k)
            h.D(h.Name("Momentum", Digits[k]), w.Momentum[k]);
    }
    h.Prefix[0] = 0;
    h.I("RandSeed", RandSeed);
    h.V("WorldUp", WorldUp);
    h.V("CamUp", CamUp);
    h.V("CamSide", CamSide);
    h.V("CamForward", CamForward);
    h.D("Pitch", Pitch);
    h.D("PitchLimit", PitchLimit);
    h.V("ChaseEye", ChaseEye);
    h.D("CamDistance", CamDistance);
    h.D("CamDistanceTarget", CamDistanceTarget);
    h.D("ForwardLength", ForwardLength);
    h.I("LastMouseX", LastMouseX);
    h.I("LastMouseY", LastMouseY);
    h.I("ViewMode", ViewMode);
    h.I("FullScreen", FullScreen);
    for (int i = 0; i < 3; ++i) {
        h.F(h.Name("WindowedUp", Digits[i]), WindowedUp[i]);
        h.F(h.Name("LookTarget", Digits[i]), LookTarget[i]);
        h.F(h.Name("SpotDirection", Digits[i]), SpotDirection[i]);
    }
    for (int i = 0; i < 4; ++i) {
        h.F(h.Name("LightPosition", Digits[i]), LightPosition[i]);
    }
    h.F("EyeHeight", EyeHeight);
    h.F("TopViewHeight", TopViewHeight);
    h.F("FogStart", FogStart);
    h.F("FogEnd", FogEnd);
    return h.H;
}

// The program's tick, then the camera's part of the frame without drawing
// (the pitch limit and the fog that SetCamera sets).
void SimulationTick()
{
    SimTick();
    ComputeCamera();
}

// The script's own generator, apart from the game's, so that the script is
// the same whatever the game draws.
uint64_t ScriptState = 0x9e3779b97f4a7c15ull;
uint32_t ScriptNext(uint32_t n)
{
    ScriptState = ScriptState * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((ScriptState >> 33) % n);
}

int MouseX = 640, MouseY = 360;
int MouseDX = 0, MouseDY = 0;

// The player's input before tick t. First he strafes along his first facing
// (+z) while the bots chase him; then the bots follow his controls while he
// strafes again, so that they strafe too; from then on they chase him while
// he holds keys that change every so often, moves the cursor in bursts
// (crossing the wrap bands at the edges), and presses V and F10 now and then.
void ScriptInput(int64_t t)
{
    TWalker& p = Walkers[0];
    if (t <= 160) {
        for (int i = 0; i < WalkerCount; ++i)
            Walkers[i].Mode = t <= 40 || t == 160 ? 1 : 2;
        p.Keys[KeyStrafeRight] = t <= 20 || (t > 60 && t <= 100);
        p.Keys[KeyStrafeLeft] = t > 100 && t <= 140;
        return;
    }
    if (t % 37 == 0) {
        p.Keys[KeyForward] = ScriptNext(4) != 0;
        p.Keys[KeyBack] = ScriptNext(8) == 0;
        p.Keys[KeyStrafeLeft] = ScriptNext(6) == 0;
        p.Keys[KeyStrafeRight] = !p.Keys[KeyStrafeLeft] && ScriptNext(6) == 0;
        p.RunKey = ScriptNext(3) == 0;
    }
    if (t % 23 == 0) {
        const uint32_t turn = ScriptNext(4);
        p.Keys[KeyTurnLeft] = turn == 1;
        p.Keys[KeyTurnRight] = turn == 2;
    }
    if (t % 61 == 0)
        p.JumpKey = true;
    else if (t % 61 == 3)
        p.JumpKey = false;
    if (t % 29 == 0) {
        // Mostly small moves, now and then a sweep of up to 300 pixels a tick.
        const bool sweep = ScriptNext(4) == 0;
        MouseDX = static_cast<int>(ScriptNext(sweep ? 601 : 41)) - (sweep ? 300 : 20);
        MouseDY = static_cast<int>(ScriptNext(sweep ? 201 : 21)) - (sweep ? 100 : 10);
    }
    if (t % 3 != 2 && (MouseDX != 0 || MouseDY != 0)) {
        int px = 0, py = 0;
        PlatGetCursorPos(px, py);
        MouseX = px + MouseDX;
        MouseY = py + MouseDY;
        PlatSetCursorPos(MouseX, MouseY);
        MouseLook(MouseX, MouseY);
    }
    if (t % 997 == 500)
        NextView();
    if (t % 1999 == 1000)
        ToggleDisplayState();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MAPFILE TICKS [EVERY] [SEED]\n", argv[0]);
        return 2;
    }
    const std::string map = argv[1];
    int64_t ticks = std::strtoll(argv[2], nullptr, 10);
    int64_t dumpAt = -1;
    if (ticks < 0) {
        dumpAt = -ticks;
        ticks = dumpAt;
    }
    const int64_t every = argc > 3 ? std::strtoll(argv[3], nullptr, 10) : 100;
    if (argc > 4)
        StartSeed = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    if (every <= 0) {
        std::fprintf(stderr, "EVERY must be positive\n");
        return 2;
    }

    try {
        ResetAllGlobals();
        RandomizeSource = FixedSeed;
        StartSettings();
        EnterFullScreen();
        StartCameraAndMaze(map);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "start-up failed: %s\n", e.what());
        return 1;
    }
    if (MapMissing || CellCount == 0) {
        std::fprintf(stderr, "no maze in %s\n", map.c_str());
        return 1;
    }
    std::printf("0 %016" PRIx64 "\n", StateChecksum(nullptr));
    for (int64_t t = 1; t <= ticks; ++t) {
        ScriptInput(t);
        SimulationTick();
        if (t == dumpAt)
            StateChecksum(stdout);
        else if (dumpAt < 0 && t % every == 0)
            std::printf("%" PRId64 " %016" PRIx64 "\n", t, StateChecksum(nullptr));
    }
    if (dumpAt < 0)
        std::printf("end %" PRId64 " %016" PRIx64 "\n", ticks, StateChecksum(nullptr));
    return 0;
}
