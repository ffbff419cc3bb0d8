// The main window: start-up, the two display states, F10, Esc and the end.

#include "app/frmgl.h"

#include "app/command_line.h"
#include "input/input.h"
#include "net/net_game.h"
#include "net/net_token.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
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
    InputGetCursorPos(x, y);
    LastMouseX = x;
    LastMouseY = y;
    LoadMapRows(MapName);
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

void LoadMapRows(const std::string& MapName)
{
    if (MapSource.Kind == TMapSource::Demo) {
        // A demo's or a network game's copy of the map.
        ReadMapRowsFromText(MapSource.Text);
        if (InputMode == TInputMode::Record)
            InputRecordMap(MapName, MapSource.Text);
    } else if (InputMode == TInputMode::Record || NetRole == TNetRole::Host) {
        // The demo keeps, and the host sends its joiners, the very text that is played.
        std::string text = ReadMapFileText(MapName, NetRole == TNetRole::Host ? MaxNetMapBytes : MaxDemoMapBytes);
        ReadMapRowsFromText(text);
        InputRecordMap(MapName, text);
        NetRecordMap(MapName, text);
    } else {
        ReadMapRows(MapName);
    }
}

void TfrmGL::FormCreate()
{
    try {
        std::string mapName;
        if (MapSource.Kind == TMapSource::List) {
            mapName = ReadMapName();
        } else {
            mapName = MapSource.Name;
            MapMissing = MapSource.Kind == TMapSource::File && MapFileMissing(mapName);
        }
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
        InputGetCursorPos(x, y);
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

// The platform calls these; input and the timer pass through the input
// stream on their way to the one window.
namespace {
void OnPaint() { frmGL->FormPaint(); }
void OnResize() { frmGL->FormResize(); }

// F12 is no input of the game's, live or played back: it saves a picture,
// one a press, and neither the window nor a recording hears of it.
bool ScreenshotKey(int Key, bool Down)
{
    if (Key != VKEY_F12)
        return false;
    if (Down && !ScreenshotKeyHeld)
        SaveScreenshot();
    ScreenshotKeyHeld = Down;
    return true;
}

void OnKeyDown(int Key, TShiftState Shift)
{
    if (!ScreenshotKey(Key, true))
        InputKeyDown(Key, Shift);
}

void OnKeyUp(int Key, TShiftState Shift)
{
    if (!ScreenshotKey(Key, false))
        InputKeyUp(Key, Shift);
}

// What the input stream and the network game call.
void FormKeyDown(int Key, TShiftState Shift) { frmGL->FormKeyDown(Key, Shift); }
void FormKeyUp(int Key, TShiftState Shift) { frmGL->FormKeyUp(Key, Shift); }
void FormMouseMove(int X, int Y) { frmGL->FormMouseMove({false, false}, X, Y); }
void FormTick() { frmGL->Timer1Timer(); }

void EndGame()
{
    if (frmGL) {
        frmGL->Timer1.SetEnabled(false);
        PlatCloseWindow();
    }
}

bool TimerRunning() { return frmGL && frmGL->Timer1.Enabled; }

void Recolour()
{
    if (frmGL && frmGL->RenderContext)
        RebuildRenderContext();
}
}  // namespace

void ConnectHandlers()
{
    InputHandlers = {FormKeyDown, FormKeyUp, FormMouseMove, FormTick, EndGame, EscExit, TimerRunning};
    NetHooks = {InputRunNetTick, EndGame, TimerRunning, Recolour};
}

TfrmGL* CreateMainForm()
{
    static TfrmGL form;
    form = TfrmGL{};
    frmGL = &form;
    PlatCreateMainWindow(FormCaption, FormLeft, FormTop, FormWidth, FormHeight);
    ConnectHandlers();
    PlatSetHandlers({OnKeyDown, OnKeyUp, InputMouseMove, OnPaint, OnResize, InputTimer});
    FullScreen = false;
    // A timedemo's ticks follow each other as soon as the frame is drawn.
    if (InputNoPacing())
        form.Timer1.Interval = 0;
    form.FormCreate();
    InputStartupDone(form.StartupDone);
    NetStartupDone(form.StartupDone);
    return frmGL;
}

namespace {

// Hosting listens; joining connects and waits for the host's welcome, whose
// map start-up then plays.
bool StartNetwork(const TCommandLine& cl)
{
    std::string error;
    if (cl.Host && !NetHost(cl.HostAddress, cl.HostPort, error)) {
        std::fprintf(stderr, "quandor: cannot host: %s\n", error.c_str());
        return false;
    }
    if (cl.JoinHost.empty())
        return true;
    // The token of an earlier join of this host gets that walker back.
    const std::string folder = PlatStateFolder();
    if (!NetJoinStart(cl.JoinHost, cl.JoinPort, error, LoadJoinToken(folder, cl.JoinHost, cl.JoinPort))) {
        std::fprintf(stderr, "quandor: cannot join %s: %s\n", cl.JoinHost.c_str(), error.c_str());
        return false;
    }
    const uint32_t start = PlatTickCount();
    int r = 0;
    while ((r = NetJoinPoll(error)) == 0) {
        if (PlatTickCount() - start > 10000) {
            error = "no answer in 10 seconds";
            r = -1;
            break;
        }
        PlatSleep(10);
    }
    if (r < 0) {
        std::fprintf(stderr, "quandor: cannot join %s port %u: %s\n", cl.JoinHost.c_str(),
                     static_cast<unsigned>(cl.JoinPort), error.c_str());
        NetFinish();
        return false;
    }
    if (!SaveJoinToken(folder, cl.JoinHost, cl.JoinPort, NetJoinToken(), error))
        std::fprintf(stderr, "quandor: the token to join again is not kept: %s\n", error.c_str());
    MapSource.Kind = TMapSource::Demo;
    MapSource.Name = NetJoinMapName();
    MapSource.Text = NetJoinMapText();
    return true;
}

}  // namespace

namespace {

// The files a game started with this command line reads: the map named, or
// the map list and the map that its first line names.
std::vector<std::string> GameFiles(const TCommandLine& cl)
{
    if (!cl.Map.empty())
        return {cl.Map};
    namespace fs = std::filesystem;
    const fs::path list = fs::path("Maps") / "MapFile.txt";
    std::vector<std::string> files{list.string()};
    std::error_code ec;
    if (fs::is_regular_file(list, ec)) {
        std::ifstream in(list, std::ios::binary);
        std::string name;
        if (std::getline(in, name)) {
            if (!name.empty() && name.back() == '\r')
                name.pop_back();
            if (!name.empty() && name.find('\0') == std::string::npos)
                files.push_back((fs::path("Maps") / name).string());
        }
    }
    return files;
}

// A demo is never written over a file that the game reads.
bool RecordOverGameFile(const TCommandLine& cl, std::string& Error)
{
    for (const std::string& f : GameFiles(cl)) {
        std::error_code ec;
        if (std::filesystem::equivalent(cl.Record, f, ec) && !ec) {
            Error = cl.Record + ": the game reads this file (" + f + "); a demo is not written over it";
            return true;
        }
    }
    return false;
}

}  // namespace

int RunProgram(const std::vector<std::string>& Args)
{
    const TCommandLine cl = ParseCommandLine(Args);
    switch (cl.Action) {
    case TCommandLine::Error:
        std::fprintf(stderr, "quandor: %s\n%s", cl.Message.c_str(), UsageText().c_str());
        return 2;
    case TCommandLine::Help:
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    case TCommandLine::Version:
        std::printf("quandor %s\n", QUANDOR_VERSION);
        return 0;
    case TCommandLine::Run:
        break;
    }
    if (!cl.Map.empty()) {
        MapSource.Kind = TMapSource::File;
        MapSource.Name = cl.Map;
        // As with a missing map in the list, the game ends on its first tick;
        // a map named by hand is worth a word on why.
        if (MapFileMissing(cl.Map))
            std::fprintf(stderr, "quandor: %s: %s\n", cl.Map.c_str(), std::strerror(ENOENT));
    }
    const std::string& demoPath = cl.Play.empty() ? cl.Timedemo : cl.Play;
    if (!demoPath.empty()) {
        TDemo demo;
        std::string error;
        if (!LoadDemo(demoPath, demo, error)) {
            std::fprintf(stderr, "quandor: %s\n", error.c_str());
            return 2;
        }
        MapSource.Kind = TMapSource::Demo;
        MapSource.Name = demo.MapName;
        MapSource.Text = demo.MapText;
        InputStartPlayback(std::move(demo), demoPath, !cl.Timedemo.empty());
    } else if (!cl.Record.empty()) {
        std::string error;
        if (RecordOverGameFile(cl, error) || !InputStartRecording(cl.Record, error)) {
            std::fprintf(stderr, "quandor: cannot record: %s\n", error.c_str());
            return 2;
        }
    }

    PlatInit();
    RandomizeSource = InputClockSeed;
    if (!StartNetwork(cl)) {
        InputFinish();
        PlatShutdown();
        return 2;
    }
    TfrmGL* form = CreateMainForm();
    PlatRunMessageLoop();
    WaitForScreenshot();
    form->FormDestroy();
    const int inputStatus = InputFinish();
    const int netStatus = NetFinish();
    const int status = inputStatus ? inputStatus : netStatus;
    // The global arrays are released before the process ends.
    ResetMazeGlobals();
    ResetMeshGlobals();
    PlatShutdown();
    return status;
}
