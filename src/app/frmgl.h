// The main window TfrmGL: start-up, the display states, the rendering
// context, the simulation tick, the frame and the keyboard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/settings.h"
#include "platform/platform.h"

// The window's one periodic timer; Enabled goes straight to the platform.
struct TTimer {
    bool Enabled = false;
    unsigned Interval = 10;

    void SetEnabled(bool Value);
};

class TfrmGL {
public:
    TTimer Timer1;
    TDeviceContext DeviceContext = nullptr;
    TRenderContext RenderContext = nullptr;
    bool StartupDone = false;  // FormCreate ran to its end with a map

    void FormCreate();
    void FormDestroy();
    void FormKeyDown(int Key, TShiftState Shift);
    void FormKeyUp(int Key, TShiftState Shift);
    void FormMouseMove(TShiftState Shift, int X, int Y);
    void FormPaint();
    void FormResize();
    void Timer1Timer();
};

extern TfrmGL* frmGL;

extern uint32_t FrameTick;      // tick count read while waiting to present
extern uint32_t LastFrameTick;  // FrameTick of the last presented frame

// The window's designed bounds (its caption is FormCaption).
constexpr int FormLeft = 159, FormTop = 87, FormWidth = 365, FormHeight = 315;

// Program entry's part: creates frmGL, hands its handlers to the platform and
// runs FormCreate. Returns the window for the message loop.
TfrmGL* CreateMainForm();

// Where start-up takes its map: the map list (as always without arguments),
// a map file named on the command line, or a demo's copy of the map's text.
struct TMapSource {
    enum TKind { List, File, Demo } Kind = List;
    std::string Name;
    std::string Text;
};
extern TMapSource MapSource;

// The map's rows from the map source; start-up's map reading.
void LoadMapRows(const std::string& MapName);
// Throws EInOutError for map rows that give no square to stand on.
void RefuseMapWithoutOpenSquare(const std::string& MapName);

// The whole program: the command line, platform, window, message loop,
// tear-down; returns the exit status. Called by main.
int RunProgram(const std::vector<std::string>& Args);

// Start-up in three pieces around the display state and the rendering
// context, in FormCreate's order: the settings, walkers, pillar ring and
// palette; then the camera, the maze from the map file, the bots, stars and
// meshes, and the view flags. The second throws EInOutError when the map
// cannot be read.
void StartSettings();
void StartCameraAndMaze(const std::string& MapName);

// The pixel format wish of the rendering context.
TPixelFormatRequest PixelFormatRequest();
void SetupPixelFormat(TDeviceContext DC);
void CreateRenderContext();
void DestroyRenderContext();
void RebuildRenderContext();

// Display states, each in the order border, window state, style, cursor.
void EnterFullScreen();
void EnterWindowed();

// The display state flipped, with the level camera and the mouse position
// taken again when going full-screen; F10's part before the context rebuild.
void ToggleDisplayState();

// F10 and Esc.
void SwitchDisplayState();
void EscExit();

// The latest message, over the frame drawn, just before it is presented.
void DrawMessage();

// The last drawing step of every frame: flat state for the overlays.
void ResetTo2D();

// Ends the pacing wait: 1000 / Diff <= 30 as a real division, with Diff the
// signed 32-bit difference of two tick counts.
bool PacingDone(int32_t Diff);

// Waits until a frame may be presented; sets FrameTick.
void WaitForFrameTime();

// The window's handlers handed to the input stream and the network game.
void ConnectHandlers();

void ResetAppGlobals();
