// libFuzzer target: arbitrary bytes as a map file, then the whole simulation
// on it. The map goes through the real reader (a file in a per-process temp
// folder), the maze build and the bot placement; then every walker is stepped
// for a few hundred ticks while keys, mouse moves and display switches drawn
// from the input steer the player, the views and the bot modes.
//
// Input layout: the map's bytes, optionally followed by a NUL byte and a
// control script (the last NUL splits them, so maps may hold NULs too). When
// the script runs out, or there is none, the controls come from a small
// generator seeded by the input, so a plain map still gets steered.
//
// Control script, one byte per event: bits 0..4 the event, bit 5 Shift held,
// bit 6 Ctrl held, bit 7 ends the tick after the event.
//   0..12   key down of Up, Down, Left, Right, comma, period, numpad -, +, V, F, M, W, C
//   13..25  key up of the same keys
//   26      F10 without the context rebuild (display state and camera reset)
//   27      mouse move by two signed bytes that follow, three pixels a unit
//   28      mouse move to the screen position the next two bytes give
//   29, 30  key down and key up of Shift itself
//   31      nothing
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/frmgl.h"
#include "app/reset.h"
#include "camera/camera.h"
#include "common/random.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "maze/maze_draw.h"
#include "maze/overlays.h"
#include "maze/textures.h"
#include "platform/headless.h"
#include "walkers/placement.h"
#include "walkers/walker.h"

namespace {

constexpr int TickCount = 300;
constexpr int MaxEventsPerTick = 4;
constexpr int KeyTable[13] = {VKEY_UP,      VKEY_DOWN, VKEY_LEFT, VKEY_RIGHT, VKEY_OEM_COMMA, VKEY_OEM_PERIOD, VKEY_SUBTRACT,
                              VKEY_ADD,     'V',     'F',     'M',      'W',          'C'};

std::string TempDir;
std::string MapPath;
uint32_t InputSeed = 0;

uint32_t FuzzSeed() { return InputSeed; }

void RemoveTempDir()
{
    if (!MapPath.empty())
        std::remove(MapPath.c_str());
    if (!TempDir.empty())
        rmdir(TempDir.c_str());
}

uint32_t Fnv1a(const uint8_t* data, size_t size)
{
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

// The control bytes: the script first, then a xorshift sequence.
struct TControls {
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;
    uint32_t State;

    uint8_t Next()
    {
        if (At < Size)
            return Data[At++];
        State ^= State << 13;
        State ^= State >> 17;
        State ^= State << 5;
        return static_cast<uint8_t>(State >> 24);
    }
};

void Fail(const char* what)
{
    std::fprintf(stderr, "map_fuzz: %s\n", what);
    std::abort();
}

// What the program relies on after every tick.
void CheckInvariants()
{
    if (WalkerCount < 1 || WalkerCount > MaxWalkers)
        Fail("WalkerCount out of 1..30");
    if (static_cast<size_t>(CellCount) + 1 != Cells.size())
        Fail("Cells does not hold slot 0 and CellCount cells");
    for (int w = 0; w < WalkerCount; ++w) {
        const TWalker& W = Walkers[w];
        if (W.CellIndex < 0 || W.CellIndex > CellCount)
            Fail("an active walker's CellIndex is not 0 or a cell");
        if (!std::isfinite(W.Pos.X) || !std::isfinite(W.Pos.Y) || !std::isfinite(W.Pos.Z))
            Fail("a walker's position is not finite");
        if (!std::isfinite(W.GroundY))
            Fail("a walker's GroundY is not finite");
    }
    if (!std::isfinite(CamDistance) || CamDistance < 0)
        Fail("CamDistance is negative or not finite");
    if (!std::isfinite(EyeHeight))
        Fail("EyeHeight is not finite");
}

// Start-up as the main window's creation handler runs it, less the rendering
// context, which only drawing needs.
bool StartUp(TfrmGL& form)
{
    StartSettings();
    EnterFullScreen();
    try {
        StartCameraAndMaze(MapPath);
    } catch (const EInOutError&) {
        // The program shows the error and never starts its ticks.
        return false;
    }
    form.StartupDone = true;
    return true;
}

void MoveMouse(TfrmGL& form, int x, int y)
{
    int w = 0, h = 0;
    PlatGetScreenSize(w, h);
    x = x < 0 ? 0 : (x >= w ? w - 1 : x);
    y = y < 0 ? 0 : (y >= h ? h - 1 : y);
    PlatSetCursorPos(x, y);
    form.FormMouseMove({false, false}, x, y);
}

// Runs the events before a tick: up to one that ends the tick, at most four.
void RunEvents(TfrmGL& form, TControls& in)
{
    for (int e = 0; e < MaxEventsPerTick; ++e) {
        const uint8_t b = in.Next();
        const int op = b & 0x1f;
        const TShiftState shift{(b & 0x20) != 0, (b & 0x40) != 0};
        if (op <= 12) {
            form.FormKeyDown(KeyTable[op], shift);
        } else if (op <= 25) {
            form.FormKeyUp(KeyTable[op - 13], shift);
        } else if (op == 26) {
            ToggleDisplayState();
        } else if (op == 27) {
            int x = 0, y = 0;
            PlatGetCursorPos(x, y);
            const int dx = static_cast<int8_t>(in.Next()) * 3;
            const int dy = static_cast<int8_t>(in.Next()) * 3;
            MoveMouse(form, x + dx, y + dy);
        } else if (op == 28) {
            int w = 0, h = 0;
            PlatGetScreenSize(w, h);
            const int x = in.Next() * w / 256;
            const int y = in.Next() * h / 256;
            MoveMouse(form, x, y);
        } else if (op == 29) {
            form.FormKeyDown(VKEY_SHIFT, {true, shift.Ctrl});
        } else if (op == 30) {
            form.FormKeyUp(VKEY_SHIFT, {false, shift.Ctrl});
        }
        if (b & 0x80)
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quandor-map-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("map_fuzz: mkdtemp");
        std::exit(1);
    }
    TempDir = pattern;
    MapPath = TempDir + "/map.txt";
    std::atexit(RemoveTempDir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Split off the control script at the last NUL byte.
    size_t mapSize = size;
    const uint8_t* script = nullptr;
    size_t scriptSize = 0;
    if (size > 0) {
        const void* nul = memrchr(data, 0, size);
        if (nul) {
            mapSize = static_cast<size_t>(static_cast<const uint8_t*>(nul) - data);
            script = data + mapSize + 1;
            scriptSize = size - mapSize - 1;
        }
    }

    std::FILE* f = std::fopen(MapPath.c_str(), "wb");
    if (!f)
        Fail("cannot write the map file");
    if (mapSize > 0 && std::fwrite(data, 1, mapSize, f) != mapSize)
        Fail("cannot write the map file");
    std::fclose(f);

    InputSeed = Fnv1a(data, size);
    ResetAllGlobals();
    HeadlessReset();
    RandomizeSource = FuzzSeed;
    static TfrmGL form;
    form = TfrmGL{};  // Timer1 stays disabled: FormResize then draws nothing
    frmGL = &form;
    FullScreen = false;

    if (!StartUp(form))
        return 0;
    CheckInvariants();

    TControls in{script, scriptSize, 0, InputSeed | 1u};
    for (int t = 0; t < TickCount; ++t) {
        RunEvents(form, in);
        form.Timer1Timer();
        ComputeCamera();  // what SetCamera would hand to gluLookAt
        CheckInvariants();
    }
    return 0;
}
