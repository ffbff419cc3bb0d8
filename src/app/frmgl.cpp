// The main window: start-up, the two display states, F10, Esc and the end.

#include "app/frmgl.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "app/screenshot.h"
#include "camera/camera.h"
#include "common/random.h"
#include "common/settings.h"
#include "maze/draw_index.h"
#include "maze/maze.h"
#include "maze/maze_draw.h"
#include "maze/overlays.h"
#include "maze/textures.h"
#include "walkers/meshes.h"
#include "walkers/placement.h"
#include "walkers/walker.h"

void TTimer::SetEnabled(bool Value)
{
    Enabled = Value;
    PlatSetTimer(Value, Interval);
}

void EnterFullScreen()
{
    PlatSetBorderSizeable(false);
    FullScreen = true;
    PlatSetMaximised(true);
    PlatSetStayOnTop(true);
    PlatSetCursorVisible(false);
}

void EnterWindowed()
{
    PlatSetBorderSizeable(true);
    FullScreen = false;
    PlatSetMaximised(false);
    PlatSetStayOnTop(false);
    PlatSetCursorVisible(true);
}

void StartSettings()
{
    StepLength = 0.01f;
    TurnStep = 0.02f;
    InitWalkers();  // before the first seeding: the bots' colours are the same every run
    BuildPillarRing();
    FloorAlpha = 0.75;
    Randomize();
    RecolorPalette();
    CamDistanceTarget = 700;
    CamDistance = 700;
    TopViewHeight = 42;
    Textured = true;
}

void StartCameraAndMaze(const std::string& MapName)
{
    WindowedUp[0] = 0;
    WindowedUp[1] = 1;
    WindowedUp[2] = 0;
    const TWalker& p = Walkers[0];
    LookTarget[0] = static_cast<float>(p.Pos.X + p.Move.X);
    LookTarget[1] = static_cast<float>(p.Pos.Y + p.Move.Y);
    LookTarget[2] = static_cast<float>(p.Pos.Z + p.Move.Z);
    EyeHeight = 0.68f;
    WorldUp = {0, 1, 0};
    ResetCameraVectors();
    PitchLimit = 55;
    ForwardLength = VecLength(CamForward);
    int x = 0, y = 0;
    PlatGetCursorPos(x, y);
    LastMouseX = x;
    LastMouseY = y;
    ReadMapRows(MapName);
    BuildMaze();
    BuildDrawIndex();
    PlaceBots();
    GenerateStars();
    BuildGrid(BallGrid, TShape::Ball, 5, 17.0 / 208.0);
    BuildGrid(TubeGrid, TShape::Tube, 5, 17.0 / 104.0);
    BuildGrid(BallGridCoarse, TShape::Ball, 2, 17.0 / 208.0);
    BuildGrid(TubeGridCoarse, TShape::Tube, 2, 17.0 / 104.0);
    ViewMode = 1;
    FogOn = true;
    ShowMap = false;
    MirrorFloor = false;
}

void TfrmGL::FormCreate()
{
    try {
        std::string mapName = ReadMapName();
        if (!MapMissing) {
            StartSettings();
            EnterFullScreen();
            CreateRenderContext();  // paints the textures from the palette just drawn
            StartCameraAndMaze(mapName);
            StartupDone = true;
        }
        Timer1.SetEnabled(true);
    } catch (const EInOutError& e) {
        // Start-up stops here; the timer stays off and the window shows black.
        PlatErrorBox(FormCaption, e.what());
    } catch (const std::bad_alloc&) {
        // A map too big for the memory left ends start-up the same way.
        PlatErrorBox(FormCaption, std::strerror(ENOMEM));
    }
}

void TfrmGL::FormDestroy()
{
    DestroyRenderContext();
}

void ToggleDisplayState()
{
    if (!FullScreen) {
        EnterFullScreen();
        ResetCameraVectors();
        int x = 0, y = 0;
        PlatGetCursorPos(x, y);
        LastMouseX = x;
        LastMouseY = y;
    } else {
        EnterWindowed();
    }
}

void SwitchDisplayState()
{
    frmGL->Timer1.SetEnabled(false);
    ToggleDisplayState();
    frmGL->Timer1.SetEnabled(true);
    RebuildRenderContext();
}

void EscExit()
{
    frmGL->Timer1.SetEnabled(false);
    EnterWindowed();
    PlatCloseWindow();
}

// The platform calls these; they forward to the one window. F12 is no input
// of the game's: it saves a picture, one a press, and the window never hears of it.
namespace {
void OnKeyDown(int Key, TShiftState Shift)
{
    if (Key == VKEY_F12) {
        if (!ScreenshotKeyHeld)
            SaveScreenshot();
        ScreenshotKeyHeld = true;
        return;
    }
    frmGL->FormKeyDown(Key, Shift);
}
void OnKeyUp(int Key, TShiftState Shift)
{
    if (Key == VKEY_F12) {
        ScreenshotKeyHeld = false;
        return;
    }
    frmGL->FormKeyUp(Key, Shift);
}
void OnMouseMove(int X, int Y) { frmGL->FormMouseMove({false, false}, X, Y); }
void OnPaint() { frmGL->FormPaint(); }
void OnResize() { frmGL->FormResize(); }
void OnTimer() { frmGL->Timer1Timer(); }
}  // namespace

TfrmGL* CreateMainForm()
{
    static TfrmGL form;
    form = TfrmGL{};
    frmGL = &form;
    PlatCreateMainWindow(FormCaption, FormLeft, FormTop, FormWidth, FormHeight);
    PlatSetHandlers({OnKeyDown, OnKeyUp, OnMouseMove, OnPaint, OnResize, OnTimer});
    FullScreen = false;
    form.FormCreate();
    return frmGL;
}

int RunProgram()
{
    PlatInit();
    RandomizeSource = PlatClockSeed;
    TfrmGL* form = CreateMainForm();
    PlatRunMessageLoop();
    WaitForScreenshot();
    form->FormDestroy();
    // The global arrays are released before the process ends.
    ResetMazeGlobals();
    ResetMeshGlobals();
    PlatShutdown();
    return 0;
}
