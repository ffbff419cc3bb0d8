// Runs the simulation alone, without a window or drawing, for a long time and
// prints a checksum of its whole state every few ticks, so that two builds of
// the program (Linux and Windows) can be compared tick for tick.
//
//   quandor_longrun MAPFILE TICKS [EVERY] [SEED]
//
// Start-up is the program's own from a fixed clock seed; every walker is in
// the chase mode; the player follows a script of keys (walk, run, jump, back,
// strafe, turn), mouse look with a moving cursor, view changes and the F10
// switch. Output: one line "tick checksum" every EVERY ticks (default 100),
// then "end tick checksum". A tick given as -T instead of TICKS prints the
// whole state at tick T field by field, to find what differs.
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
#include "walkers/walker.h"

namespace {

uint32_t StartSeed = 20261225u;

uint32_t FixedSeed()
{
    return StartSeed;
}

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
    void V(const std::string& name, const TVec3& v)
    {
        D((name + ".X").c_str(), v.X);
        D((name + ".Y").c_str(), v.Y);
        D((name + ".Z").c_str(), v.Z);
    }
    void XZ(const std::string& name, const TVecXZ& v)
    {
        D((name + ".X").c_str(), v.X);
        D((name + ".Z").c_str(), v.Z);
    }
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
        const std::string n = "W" + std::to_string(i) + ".";
        h.V(n + "Pos", w.Pos);
        h.V(n + "Move", w.Move);
        h.XZ(n + "Side", w.Side);
        h.XZ(n + "Face", w.Face);
        h.D((n + "JumpLift").c_str(), w.JumpLift);
        h.D((n + "HopLift").c_str(), w.HopLift);
        h.D((n + "AirTime").c_str(), w.AirTime);
        h.V(n + "PrevPos", w.PrevPos);
        h.D((n + "SwingRate").c_str(), w.SwingRate);
        h.D((n + "SpreadRate").c_str(), w.SpreadRate);
        h.D((n + "SwingAngle").c_str(), w.SwingAngle);
        h.D((n + "SpreadAngle").c_str(), w.SpreadAngle);
        h.D((n + "GroundY").c_str(), w.GroundY);
        const bool flags[] = {w.JumpKey, w.JumpSwingDone, w.Jumping, w.Hopping, w.RunKey, w.Halted};
        int64_t bits = 0;
        for (bool f : flags)
            bits = bits * 2 + (f ? 1 : 0);
        h.I((n + "Flags").c_str(), bits);
        h.I((n + "Mode").c_str(), w.Mode);
        h.I((n + "CellIndex").c_str(), w.CellIndex);
        int64_t keys = 0;
        for (int k = 1; k <= 6; ++k)
            keys = keys * 2 + (w.Keys[k] ? 1 : 0);
        h.I((n + "Keys").c_str(), keys);
        for (int k = 1; k <= 6; ++k)
            h.D((n + "Momentum" + std::to_string(k)).c_str(), w.Momentum[k]);
    }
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
        h.F(("WindowedUp" + std::to_string(i)).c_str(), WindowedUp[i]);
        h.F(("LookTarget" + std::to_string(i)).c_str(), LookTarget[i]);
        h.F(("SpotDirection" + std::to_string(i)).c_str(), SpotDirection[i]);
    }
    for (int i = 0; i < 4; ++i)
        h.F(("LightPosition" + std::to_string(i)).c_str(), LightPosition[i]);
    h.F("EyeHeight", EyeHeight);
    h.F("TopViewHeight", TopViewHeight);
    h.F("FogStart", FogStart);
    h.F("FogEnd", FogEnd);
    return h.H;
}

// The tick's simulation, in the order of the timer handler, without the
// drawing state: the camera's part of SetCamera (pitch limit, fog) stays.
void SimulationTick()
{
    const double g = Walkers[0].GroundY;
    const double e = EyeHeight;
    if (e < g && e + 0.05 <= g)
        EyeHeight = static_cast<float>(e + 0.05);
    else if (e > g && e - 0.05 >= g)
        EyeHeight = static_cast<float>(e - 0.05);
    for (int i = 0; i < WalkerCount; ++i)
        StepWalker(i);
    if (CamDistance < CamDistanceTarget)
        CamDistance += 15;
    if (ViewMode == 2)
        ClearChaseEye();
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

// The player's input before tick t: held keys that change every so often,
// a cursor that sweeps in bursts (crossing the wrap bands at the edges), the
// V key and the F10 switch now and then.
void ScriptInput(int64_t t)
{
    TWalker& p = Walkers[0];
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
        MouseDX = static_cast<int>(ScriptNext(41)) - 20;
        MouseDY = static_cast<int>(ScriptNext(21)) - 10;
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
    for (int i = 0; i < WalkerCount; ++i)
        Walkers[i].Mode = 1;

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
