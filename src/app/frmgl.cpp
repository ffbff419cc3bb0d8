// The main window: start-up, the two display states, F10, Esc and the end.

#include "app/frmgl.h"

#include "app/command_line.h"
#include "input/input.h"
#include "net/net_game.h"
#include "net/net_portmap.h"
#include "net/net_token.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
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
    RefuseMapWithoutOpenSquare(MapName);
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

void RefuseMapWithoutOpenSquare(const std::string& MapName)
{
    for (const std::string& row : MapRows)
        for (char ch : row)
            if (IsOpenChar(ch))
                return;
    const std::string where = MapSource.Kind == TMapSource::Demo ? MapName : MapFileWhere(MapName);
    throw EInOutError(where + ": " +
                      (MapRowCount == 0 ? "an empty map" : "a map without an open square (a space, @, ^ or o)") +
                      " cannot be played");
}

void TfrmGL::FormCreate()
{
    try {
        std::string mapName;
        if (MapSource.Kind == TMapSource::List) {
            mapName = ReadMapName();
            // A list that names no map, or one that is not there, is a start
            // that failed: said, rather than a window that closes unexplained.
            if (MapMissing) {
                const std::string list = std::string("Maps") + PlatFolderSeparator() + "MapFile.txt";
                if (mapName.empty())
                    throw EInOutError(list + " names no map: its first line is empty");
                throw EInOutError(list + " names a map that is not there: " + MapFileWhere(mapName) + ": " +
                                  std::strerror(ENOENT));
            }
        } else {
            mapName = MapSource.Name;
            // A map named by hand that is not there fails as one that
            // cannot be read: the user asked for that file.
            if (MapSource.Kind == TMapSource::File && MapFileMissing(mapName))
                throw EInOutError(MapFileWhere(mapName) + ": " + std::strerror(ENOENT));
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

// The present drawn again without a tick: a network game slowing by a frame.
void RedrawFrame()
{
    if (frmGL)
        frmGL->FormResize();
}

void Recolour()
{
    if (frmGL && frmGL->RenderContext)
        RebuildRenderContext();
}
}  // namespace

void ConnectHandlers()
{
    InputHandlers = {FormKeyDown, FormKeyUp, FormMouseMove, FormTick, EndGame, EscExit, TimerRunning};
    NetHooks = {InputRunNetTick, EndGame, TimerRunning, Recolour, InputNetConfirmed, InputRecording, RedrawFrame};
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

// An error that ends the program before its window: on standard error, or
// in a box where the user would see no standard error.
void TellError(const std::string& Text)
{
    PlatTell(TTellKind::Error, FormCaption, "quandor: " + Text + "\n");
}

// Hosting listens; joining connects and waits for the host's welcome, whose
// map start-up then plays.
bool StartNetwork(const TCommandLine& cl)
{
    std::string error;
    if (cl.Host && !NetHost(cl.HostAddress, cl.HostPort, error)) {
        TellError("cannot host: " + error);
        return false;
    }
    if (cl.Host && cl.PortMapping)
        NetPortMapStart(cl.HostAddress, cl.HostPort);
    if (cl.JoinHost.empty())
        return true;
    // The token of an earlier join of this host gets that walker back.
    const std::string folder = PlatStateFolder();
    if (!NetJoinStart(cl.JoinHost, cl.JoinPort, error, LoadJoinToken(folder, cl.JoinHost, cl.JoinPort))) {
        TellError("cannot join " + cl.JoinHost + ": " + error);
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
        TellError("cannot join " + cl.JoinHost + " port " + std::to_string(cl.JoinPort) + ": " + error);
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

// A UTF-8 name as a path of the system's (wide on Windows).
std::filesystem::path PathOf(const std::string& Name) { return std::u8string(Name.begin(), Name.end()); }

// The files a game started with this command line may read: the map named,
// the map list and the map that its first line names (as names the game
// opens them by, before it enters "Maps"), and the "Maps" folder itself.
struct TGameFiles {
    std::vector<std::string> Files;
    std::string MapsFolder;  // empty: none
};

TGameFiles GameFiles(const TCommandLine& cl)
{
    TGameFiles g;
    if (!cl.Map.empty())
        g.Files.push_back(cl.Map);
    g.MapsFolder = FindMapsFolder();
    if (g.MapsFolder.empty())
        return g;
    const std::string list = g.MapsFolder + PlatFolderSeparator() + "MapFile.txt";
    g.Files.push_back(list);
    if (PlatFileKind(list) == TFileKind::Regular) {
        try {
            const std::string name = ReadFirstLine(list);
            if (!name.empty())
                g.Files.push_back(PlatAbsolutePath(name) ? name : g.MapsFolder + PlatFolderSeparator() + name);
        } catch (const EInOutError&) {
            // A list that cannot be read names no file; the start says why.
        }
    }
    return g;
}

bool SameFile(const std::filesystem::path& A, const std::filesystem::path& B)
{
    std::error_code ec;
    return std::filesystem::equivalent(A, B, ec) && !ec;
}

// A demo is never written over a file that the game reads, nor into the
// "Maps" folder it reads from, with or without a map named.
bool RecordOverGameFile(const TCommandLine& cl, std::string& Error)
{
    const TGameFiles g = GameFiles(cl);
    for (const std::string& target : {cl.Record, DemoPartialPath(cl.Record)}) {
        for (const std::string& f : g.Files) {
            if (SameFile(PathOf(target), PathOf(f))) {
                Error = cl.Record + ": the game reads this file (" + f + "); a demo is not written over it";
                return true;
            }
        }
    }
    std::filesystem::path folder = PathOf(cl.Record).parent_path();
    if (folder.empty())
        folder = ".";
    if (!g.MapsFolder.empty() && SameFile(folder, PathOf(g.MapsFolder))) {
        Error = cl.Record + ": this is the game's maps folder (" + g.MapsFolder + "); a demo is not written into it";
        return true;
    }
    return false;
}

}  // namespace

int RunProgram(const std::vector<std::string>& Args)
{
    const TCommandLine cl = ParseCommandLine(Args);
    switch (cl.Action) {
    case TCommandLine::Error:
        TellError(cl.Message + "\n" + UsageText());
        return 2;
    case TCommandLine::Help:
        PlatTell(TTellKind::Info, FormCaption, UsageText());
        return 0;
    case TCommandLine::Version:
        PlatTell(TTellKind::Info, FormCaption, std::string("quandor ") + QUANDOR_VERSION + "\n");
        return 0;
    case TCommandLine::Run:
        break;
    }
    if (!cl.Map.empty()) {
        MapSource.Kind = TMapSource::File;
        MapSource.Name = cl.Map;
    }
    const std::string& demoPath = cl.Play.empty() ? cl.Timedemo : cl.Play;
    if (!demoPath.empty()) {
        TDemo demo;
        std::string error;
        if (!LoadDemo(demoPath, demo, error)) {
            TellError(error);
            return 2;
        }
        MapSource.Kind = TMapSource::Demo;
        MapSource.Name = demo.MapName;
        MapSource.Text = demo.MapText;
        InputStartPlayback(std::move(demo), demoPath, !cl.Timedemo.empty());
    } else if (!cl.Record.empty()) {
        std::string error;
        if (RecordOverGameFile(cl, error) || !InputStartRecording(cl.Record, error)) {
            TellError("cannot record: " + error);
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
    int status = inputStatus ? inputStatus : netStatus;
    // A start that failed (no map list, a map that is missing or cannot be
    // played): its box told why, the status tells a caller.
    if (status == 0 && !form->StartupDone)
        status = 1;
    // A window destroyed from outside ended the game: not a game that ended well.
    if (status == 0 && PlatWindowLost())
        status = 1;
    // The global arrays are released before the process ends.
    ResetMazeGlobals();
    ResetMeshGlobals();
    PlatShutdown();
    return status;
}
