// The input stream between the platform and the main window's handlers, with
// the demo recording and playback.
#include "input/input.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "common/cursor.h"
#include "common/message.h"
#include "common/settings.h"
#include "net/net_game.h"
#include "sim/state_checksum.h"
#include "walkers/walker.h"

TInputMode InputMode = TInputMode::Live;
TInputHandlers InputHandlers{};

uint32_t DemoChecksumInterval = 32;

namespace {

// Recording.
TDemoWriter Writer;
std::string RecordPath;
std::string RecordFullPath;
std::string RecordOpenError;
TDemo RecordHeader;
bool HeaderWritten = false;
std::vector<TPlatRead>* Collect = nullptr;  // where the reads of the running call go
TDemoChecksum LastSum;                      // after the last tick
bool LastSumWritten = false;
bool NetGameWritten = false;
// A network game's: the events not yet written, which wait for their tick to
// be final, and the ticks written.
std::vector<TDemoEvent> NetEvents;
uint32_t NetTicksWritten = 0;
bool WriteErrorShown = false;
uint32_t TicksKept = 0;  // complete ticks on disk

// A covered demo's checksums end with the maze's, taken once the maze is
// built (it does not change after start-up); older ones have none.
uint32_t MazeSum = 0;
std::vector<uint32_t> DemoStateParts(bool WithMaze)
{
    std::vector<uint32_t> parts = StateChecksumParts();
    if (WithMaze)
        parts.push_back(MazeSum);
    return parts;
}

// Playback.
TDemo Demo;
std::string PlayPath;
bool Timedemo = false;
size_t NextEvent = 0;
size_t NextChecksum = 0;
const std::vector<TPlatRead>* Replay = nullptr;  // the reads of the replayed call
size_t ReplayAt = 0;
bool Stopped = false;   // the playback has ended
bool Desynced = false;
bool SizeNoted = false;
std::string Outcome;    // how the playback ended, for the timedemo's line
uint32_t FramesPresented = 0;
std::chrono::steady_clock::time_point FirstTickTime;
int ExitStatus = 0;

const char* ReadName(TReadKind k)
{
    switch (k) {
    case TReadKind::CursorPos: return "the cursor position";
    case TReadKind::ScreenSize: return "the screen size";
    case TReadKind::ClockSeed: return "a clock seed";
    }
    return "a value";
}

const char* EventName(TRecordKind k)
{
    switch (k) {
    case TRecordKind::KeyDown: return "key down";
    case TRecordKind::KeyUp: return "key up";
    case TRecordKind::MouseMove: return "mouse move";
    default: return "event";
    }
}

void EndPlayback()
{
    Stopped = true;
    InputHandlers.EndGame();
}

void ReportDesync(const std::string& What)
{
    if (Desynced)
        return;
    Desynced = true;
    ExitStatus = 1;
    Outcome = "out of sync at tick " + std::to_string(DemoTick) + ": " + What;
    std::fprintf(stderr, "quandor: %s: demo %s\n", PlayPath.c_str(), Outcome.c_str());
    PlatSetCaption((std::string(FormCaption) + " - demo out of sync at tick " + std::to_string(DemoTick)).c_str());
    EndPlayback();
}

// The next recorded value of a kind, or false (and a reported desync) when the
// playback asks for something the recording did not read.
bool NextRead(TReadKind Kind, TPlatRead& Out)
{
    if (Desynced)
        return false;
    if (!Replay) {
        ReportDesync(std::string(ReadName(Kind)) + " read outside any recorded call");
        return false;
    }
    if (ReplayAt >= Replay->size()) {
        ReportDesync(std::string(ReadName(Kind)) + " read, more values than were recorded");
        return false;
    }
    const TPlatRead& r = (*Replay)[ReplayAt++];
    if (r.Kind != Kind) {
        ReportDesync(std::string(ReadName(Kind)) + " read where " + ReadName(r.Kind) + " was recorded");
        return false;
    }
    Out = r;
    return true;
}

void EndReplay(const char* What)
{
    if (Replay && ReplayAt != Replay->size())
        ReportDesync(std::string(What) + " read fewer platform values than were recorded");
    Replay = nullptr;
    ReplayAt = 0;
}

void Record(TDemoEvent& E)
{
    if (InputMode != TInputMode::Record || !HeaderWritten)
        return;
    if (NetRole != TNetRole::None)
        NetEvents.push_back(E);
    else
        Writer.Write(EncodeEvent(E));
}

// A network game's view is each machine's own, and a rollback does not
// replay it: its demo's checksums leave the camera and settings out.
std::vector<uint32_t> WithoutView(std::vector<uint32_t> Parts)
{
    if (Parts.size() > SumSettings)
        Parts[SumCamera] = Parts[SumSettings] = 0;
    return Parts;
}

// Whether the frame of the last tick is still to be drawn.
bool FrameDue = false;

uint8_t EventFlags() { return FrameDue && DemoTick > 0 ? EventBeforeFrame : 0; }

uint8_t ShiftBits(TShiftState S) { return static_cast<uint8_t>((S.Shift ? 1 : 0) | (S.Ctrl ? 2 : 0)); }
TShiftState ShiftOf(uint8_t B) { return {(B & 1) != 0, (B & 2) != 0}; }

// Live input during a playback: Esc ends it (F12 is taken before, as in a game).
void PlaybackKey(int Key)
{
    if (Key == VKEY_ESCAPE) {
        if (!Stopped) {
            // The rest of the recording is not checked: said, and no success.
            Outcome = "stopped at tick " + std::to_string(DemoTick) + " of " + std::to_string(Demo.TickCount);
            if (!Timedemo)
                std::fprintf(stderr, "quandor: %s: demo stopped by Esc at tick %u of %u; the rest was not played\n",
                             PlayPath.c_str(), DemoTick, Demo.TickCount);
            ExitStatus = 1;
        }
        Stopped = true;
        InputHandlers.Exit();
    }
}

void ReplayEvent(const TDemoEvent& E)
{
    Replay = &E.Reads;
    ReplayAt = 0;
    // A network game's events pass the same filter as when they were recorded.
    NetBeforeHandler();
    if (E.Kind == TRecordKind::KeyDown)
        InputHandlers.KeyDown(NetFilterKeyDown(E.A), ShiftOf(E.Shift));
    else if (E.Kind == TRecordKind::KeyUp)
        InputHandlers.KeyUp(E.A, ShiftOf(E.Shift));
    else
        InputHandlers.MouseMove(E.A, E.B);
    NetAfterHandler();
    EndReplay(EventName(E.Kind));
}

TClientSize ClientSize()
{
    TClientSize s{0, 0};
    PlatGetClientSize(s.Width, s.Height);
    return s;
}

// The recorded calls that ran before the next tick: those that came before
// the last tick's frame (BeforeFrame), or the rest. Calls after the last
// complete tick are not played. False when the playback ended.
bool ReplayEvents(bool BeforeFrame)
{
    while (NextEvent < Demo.Events.size() && Demo.Events[NextEvent].Tick == DemoTick && DemoTick < Demo.TickCount) {
        const TDemoEvent& e = Demo.Events[NextEvent];
        if (BeforeFrame && !(e.Flags & EventBeforeFrame))
            break;
        ++NextEvent;
        ReplayEvent(e);
        // A recorded Esc ends the game as it did when it was recorded.
        if (Stopped || (InputHandlers.Running && !InputHandlers.Running()))
            return false;
    }
    return true;
}

void PlaybackTick()
{
    if (Stopped)
        return;
    if (DemoTick >= Demo.TickCount) {
        // The last recorded tick has run and its frame is on screen.
        Outcome = Desynced         ? Outcome
                  : Demo.Covered() ? "in sync"
                                   : "in sync, old format without check values";
        if (!Desynced && !Demo.Ended)
            Outcome += " (the recording was cut off there)";
        if (!Timedemo)
            std::fprintf(stderr, "quandor: %s: %u ticks played, in sync%s%s\n", PlayPath.c_str(), Demo.TickCount,
                         Demo.Ended ? "" : " (the recording was cut off there)",
                         (Demo.Covered() ? std::string()
                                         : "; an old-format demo (format " + std::to_string(Demo.FormatVersion) +
                                               ") without check values: a change to its bytes may go unnoticed")
                             .c_str());
        EndPlayback();
        return;
    }
    if (!ReplayEvents(false))
        return;
    if (Demo.NetWalker >= 0) {
        if (DemoTick >= Demo.NetTicks.size()) {
            ReportDesync("no players' inputs were recorded for the tick");
            return;
        }
        NetApplyBundle(Demo.NetTicks[DemoTick]);
    }
    InputHandlers.Tick();
    ++DemoTick;
    const uint32_t done = DemoTick - 1;
    if (!SizeNoted && done < Demo.ClientSizes.size() && !(Demo.ClientSizes[done] == ClientSize())) {
        SizeNoted = true;
        const TClientSize r = Demo.ClientSizes[done];
        const TClientSize n = ClientSize();
        std::fprintf(stderr, "quandor: note: the window is %dx%d, the recording's was %dx%d; frames differ, the game does not\n",
                     n.Width, n.Height, r.Width, r.Height);
    }
    while (NextChecksum < Demo.Checksums.size() && Demo.Checksums[NextChecksum].Tick == done) {
        const bool net = Demo.NetWalker >= 0;
        const std::vector<uint32_t>& recorded = Demo.Checksums[NextChecksum].Parts;
        const std::vector<uint32_t> now = DemoStateParts(Demo.Covered());
        const std::string diff = net ? DescribeChecksumDifference(WithoutView(recorded), WithoutView(now))
                                     : DescribeChecksumDifference(recorded, now);
        ++NextChecksum;
        if (!diff.empty()) {
            ReportDesync(diff + " differ" + (diff.find(',') == std::string::npos ? "s" : ""));
            return;
        }
    }
    ReplayEvents(true);
}

// A failed write is told at once, on standard error and in the caption; the
// game goes on, and the file keeps the ticks written before.
void ShowWriteError()
{
    if (WriteErrorShown || !Writer.Failed())
        return;
    WriteErrorShown = true;
    std::fprintf(stderr, "quandor: %s: the demo cannot be written at tick %u: %s; it keeps %u ticks, the game goes on\n",
                 RecordPath.c_str(), DemoTick, Writer.FailureText().c_str(), TicksKept);
    PlatSetCaption((std::string(FormCaption) + " - demo not written from tick " + std::to_string(DemoTick) + ": " +
                    Writer.FailureText())
                       .c_str());
    ShowMessage("Demo not written from tick " + std::to_string(DemoTick) + ": " + Writer.FailureText() + "; it keeps " +
                std::to_string(TicksKept) + " ticks");
}

void RecordTick()
{
    InputHandlers.Tick();
    FrameDue = true;
    if (HeaderWritten) {
        Writer.Write(EncodeTickEnd(DemoTick, ClientSize()));
        LastSum = {DemoTick, DemoStateParts(true)};
        LastSumWritten = (DemoTick + 1) % DemoChecksumInterval == 0;
        if (LastSumWritten)
            Writer.Write(EncodeChecksum(LastSum));
        Writer.Flush();
        if (!Writer.Failed())
            TicksKept = DemoTick + 1;
        ShowWriteError();
    }
    ++DemoTick;
}

// Mouse look reads and warps the pointer through the stream, so that a
// recording notes the values and a playback gives them back.
void ConnectCursor()
{
    ReadCursorPos = InputGetCursorPos;
    WarpCursorPos = InputSetCursorPos;
    ReadScreenSize = InputGetScreenSize;
}

}  // namespace

bool InputStartRecording(const std::string& Path, std::string& Error)
{
    // Nothing is written before a game is recorded: only checked.
    if (!DemoTargetWritable(Path, Error))
        return false;
    InputMode = TInputMode::Record;
    RecordPath = Path;
    // Start-up changes the current folder: the file is opened by its full name.
    const std::string here = PlatAbsolutePath(Path) ? std::string() : PlatCurrentFolder();
    RecordFullPath = here.empty() ? Path : here + PlatFolderSeparator() + Path;
    RecordHeader = TDemo{};
    RecordHeader.ProgramVersion = QUANDOR_VERSION;
    Collect = &RecordHeader.StartReads;
    ConnectCursor();
    return true;
}

void InputStartPlayback(TDemo&& D, const std::string& Path, bool NoPacing)
{
    InputMode = TInputMode::Play;
    Demo = std::move(D);
    PlayPath = Path;
    Timedemo = NoPacing;
    Replay = &Demo.StartReads;
    ReplayAt = 0;
    ConnectCursor();
}

void InputRecordMap(const std::string& Name, const std::string& Text)
{
    RecordHeader.MapName = Name;
    RecordHeader.MapText = Text;
}

void InputStartupDone(bool Started)
{
    if (Started && InputMode != TInputMode::Live)
        MazeSum = MazeChecksum();
    if (InputMode == TInputMode::Record) {
        Collect = nullptr;
        if (Started) {
            // The file is made or emptied only now that a game is recorded.
            std::string error;
            if (Writer.Open(DemoPartialPath(RecordFullPath), RecordHeader, error)) {
                HeaderWritten = true;
                ShowWriteError();
            } else {
                RecordOpenError = error;
                std::fprintf(stderr, "quandor: cannot record: %s\n", error.c_str());
                PlatSetCaption((std::string(FormCaption) + " - not recording: " + error).c_str());
                ShowMessage("Not recording: " + error);
            }
        }
    } else if (InputMode == TInputMode::Play) {
        EndReplay("start-up");
        if (!Started) {
            // The error was shown; a demo whose game cannot start is refused.
            std::fprintf(stderr, "quandor: %s: demo refused: its map cannot be played\n", PlayPath.c_str());
            Stopped = true;
            ExitStatus = 2;
            PlatCloseWindow();
        }
        if (Started && Demo.NetWalker >= 0)
            NetStartPlayback(Demo.NetWalker);
    }
}

void InputKeyDown(int Key, TShiftState Shift)
{
    if (InputMode == TInputMode::Play) {
        PlaybackKey(Key);
        return;
    }
    TDemoEvent e{DemoTick, TRecordKind::KeyDown, 0, EventFlags(), Key, 0, ShiftBits(Shift), {}};
    Collect = &e.Reads;
    const int key = NetFilterKeyDown(Key);
    NetBeforeHandler();
    InputHandlers.KeyDown(key, Shift);
    NetAfterHandler();
    Collect = nullptr;
    Record(e);
}

void InputKeyUp(int Key, TShiftState Shift)
{
    if (InputMode == TInputMode::Play)
        return;
    TDemoEvent e{DemoTick, TRecordKind::KeyUp, 0, EventFlags(), Key, 0, ShiftBits(Shift), {}};
    Collect = &e.Reads;
    NetBeforeHandler();
    InputHandlers.KeyUp(Key, Shift);
    NetAfterHandler();
    Collect = nullptr;
    Record(e);
}

void InputMouseMove(int X, int Y)
{
    if (InputMode == TInputMode::Play)
        return;
    TDemoEvent e{DemoTick, TRecordKind::MouseMove, 0, EventFlags(), X, Y, 0, {}};
    Collect = &e.Reads;
    NetBeforeHandler();
    InputHandlers.MouseMove(X, Y);
    NetAfterHandler();
    Collect = nullptr;
    Record(e);
}

void InputTimer()
{
    if (InputMode == TInputMode::Play)
        PlaybackTick();
    else if (NetRole != TNetRole::None)
        NetTimer();  // runs each tick through InputRunNetTick
    else if (InputMode == TInputMode::Record)
        RecordTick();
    else {
        InputHandlers.Tick();
        ++DemoTick;
    }
}

void InputRunNetTick(const TNetBundle& Bundle)
{
    NetApplyBundle(Bundle);
    InputHandlers.Tick();
    FrameDue = true;
    ++DemoTick;
}

bool InputRecording() { return InputMode == TInputMode::Record && HeaderWritten; }

void InputNetConfirmed(const TNetBundle& Bundle, const std::vector<uint32_t>& Parts)
{
    if (!InputRecording())
        return;
    size_t n = 0;
    while (n < NetEvents.size() && NetEvents[n].Tick <= Bundle.Tick)
        Writer.Write(EncodeEvent(NetEvents[n++]));
    NetEvents.erase(NetEvents.begin(), NetEvents.begin() + static_cast<std::ptrdiff_t>(n));
    if (!NetGameWritten)
        Writer.Write(EncodeNetGame(LocalWalker));
    NetGameWritten = true;
    Writer.Write(EncodeNetTick(Bundle));
    Writer.Write(EncodeTickEnd(Bundle.Tick, ClientSize()));
    std::vector<uint32_t> parts = WithoutView(Parts);
    parts.push_back(MazeSum);
    LastSum = {Bundle.Tick, parts};
    LastSumWritten = (Bundle.Tick + 1) % DemoChecksumInterval == 0;
    if (LastSumWritten)
        Writer.Write(EncodeChecksum(LastSum));
    Writer.Flush();
    NetTicksWritten = Bundle.Tick + 1;
    if (!Writer.Failed())
        TicksKept = NetTicksWritten;
    ShowWriteError();
}

void InputGetCursorPos(int& X, int& Y)
{
    if (InputMode == TInputMode::Play) {
        TPlatRead r{};
        X = Y = 0;
        if (NextRead(TReadKind::CursorPos, r)) {
            X = r.A;
            Y = r.B;
        }
        return;
    }
    PlatGetCursorPos(X, Y);
    if (Collect)
        Collect->push_back({TReadKind::CursorPos, X, Y});
}

void InputSetCursorPos(int X, int Y)
{
    // A playback leaves the real pointer alone; the recorded moves already
    // hold the warps' effects.
    if (InputMode != TInputMode::Play)
        PlatSetCursorPos(X, Y);
}

void InputGetScreenSize(int& Width, int& Height)
{
    if (InputMode == TInputMode::Play) {
        TPlatRead r{};
        Width = Height = 0;
        if (NextRead(TReadKind::ScreenSize, r)) {
            Width = r.A;
            Height = r.B;
        }
        return;
    }
    PlatGetScreenSize(Width, Height);
    if (Collect)
        Collect->push_back({TReadKind::ScreenSize, Width, Height});
}

uint32_t InputClockSeed()
{
    if (InputMode == TInputMode::Play) {
        TPlatRead r{};
        return NextRead(TReadKind::ClockSeed, r) ? static_cast<uint32_t>(r.A) : 0;
    }
    // A joiner's game starts from the host's seeds.
    const uint32_t seed = NetRole == TNetRole::Join ? NetJoinSeed() : PlatClockSeed();
    if (Collect)
        Collect->push_back({TReadKind::ClockSeed, static_cast<int32_t>(seed), 0});
    return seed;
}

bool InputNoPacing() { return InputMode == TInputMode::Play && Timedemo; }

void InputFramePresented()
{
    FrameDue = false;
    if (FramesPresented == 0 && InputMode == TInputMode::Play)
        FirstTickTime = std::chrono::steady_clock::now();
    ++FramesPresented;
}

int InputFinish()
{
    if (InputMode == TInputMode::Record) {
        if (HeaderWritten) {
            // A network game's demo ends with its last final tick.
            const uint32_t ticks = NetRole != TNetRole::None ? NetTicksWritten : DemoTick;
            if (!LastSumWritten && ticks > 0)
                Writer.Write(EncodeChecksum(LastSum));
            Writer.Write(EncodeEnd(ticks));
            Writer.Close();
            // Only a whole recording takes the target's place; a failed one
            // stays beside it, and whatever the target held is kept.
            const std::string partial = DemoPartialPath(RecordFullPath);
            if (Writer.Failed()) {
                std::fprintf(stderr,
                             "quandor: %s: the demo could not be written in full (%s); the %u ticks it holds are in %s%s\n",
                             RecordPath.c_str(), Writer.FailureText().c_str(), TicksKept, DemoPartialPath(RecordPath).c_str(),
                             PlatFileKind(RecordFullPath) == TFileKind::Regular ? ", and the file that was there is as it was"
                                                                               : "");
                return 1;
            }
            errno = 0;
            if (!PlatReplaceFile(partial, RecordFullPath)) {
                std::fprintf(stderr, "quandor: %s: the demo cannot take this name (%s); it is in %s\n", RecordPath.c_str(),
                             std::strerror(errno ? errno : EIO), DemoPartialPath(RecordPath).c_str());
                return 1;
            }
            std::fprintf(stderr, "quandor: %s: %u ticks recorded\n", RecordPath.c_str(), ticks);
            return 0;
        } else if (!RecordOpenError.empty()) {
            std::fprintf(stderr, "quandor: %s: nothing recorded: %s\n", RecordPath.c_str(), RecordOpenError.c_str());
            return 1;
        } else {
            // The file was never opened: whatever was there is as it was.
            std::fprintf(stderr, "quandor: %s: nothing recorded, the game did not start\n", RecordPath.c_str());
        }
        return 0;
    }
    if (InputMode == TInputMode::Play && !Stopped && ExitStatus == 0) {
        // The game ended by itself (an Esc in the file, the window closed)
        // where the recording goes on.
        Outcome = "ended early: the game ended at tick " + std::to_string(DemoTick) + " where the recording goes on to tick " +
                  std::to_string(Demo.TickCount);
        std::fprintf(stderr, "quandor: %s: demo %s\n", PlayPath.c_str(), Outcome.c_str());
        ExitStatus = 1;
    }
    if (InputMode == TInputMode::Play && Timedemo) {
        // Timed from the first frame on screen; no frame, no time.
        const double seconds =
            FramesPresented == 0
                ? 0.0
                : std::chrono::duration<double>(std::chrono::steady_clock::now() - FirstTickTime).count();
        const double fps = seconds > 0 ? FramesPresented / seconds : 0.0;
        char figures[128];
        std::snprintf(figures, sizeof figures, ": %u frames, %.2f seconds, %.1f fps, ", FramesPresented, seconds, fps);
        // Started without a console on Windows, the line shows in a box.
        PlatTell(TTellKind::Info, FormCaption,
                 "timedemo " + PlayPath + figures + (Outcome.empty() ? "stopped" : Outcome) + "\n");
    }
    return ExitStatus;
}

void ResetInputGlobals()
{
    Writer.Close();
    InputMode = TInputMode::Live;
    DemoTick = 0;
    ResetCursorGlobals();
    DemoChecksumInterval = 32;
    RecordPath.clear();
    RecordFullPath.clear();
    RecordOpenError.clear();
    WriteErrorShown = false;
    TicksKept = 0;
    MazeSum = 0;
    RecordHeader = TDemo{};
    HeaderWritten = false;
    Collect = nullptr;
    LastSum = TDemoChecksum{};
    LastSumWritten = false;
    NetGameWritten = false;
    NetEvents.clear();
    NetTicksWritten = 0;
    Demo = TDemo{};
    PlayPath.clear();
    Timedemo = false;
    NextEvent = 0;
    NextChecksum = 0;
    Replay = nullptr;
    ReplayAt = 0;
    Stopped = false;
    Desynced = false;
    SizeNoted = false;
    Outcome.clear();
    FramesPresented = 0;
    ExitStatus = 0;
    FrameDue = false;
}
