// The network game: the host's gathering of inputs, the joiners' replay,
// prediction and its rollback, the clocks, checksums and faults.
#include "net/net_game.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>

#include "camera/camera.h"
#include "common/message.h"
#include "common/random.h"
#include "common/settings.h"
#include "maze/maze.h"
#include "maze/textures.h"
#include "net/net_datagram.h"
#include "net/net_portmap.h"
#include "net/rollback.h"
#include "platform/platform.h"
#include "sim/sim.h"
#include "sim/state_checksum.h"
#include "walkers/walker.h"

TNetRole NetRole = TNetRole::None;
TNetHooks NetHooks{};

namespace {

// A peer's messages are handed to the system from the shared history as it
// takes them, a few kilobytes at a time; one whose other messages pile up
// beyond MaxUnsent, or whose stream the system has taken nothing of for
// StreamStallMs once it plays (far beyond any back-off of a live link), is
// not reading the game: dropped.
constexpr size_t OutRefill = size_t{16} << 10;
constexpr size_t MaxUnsent = size_t{64} << 10;
constexpr uint32_t StreamStallMs = 30000;
// Datagrams go at least this often while something is not acknowledged, and
// bundles go by datagram only to a joiner this close to the present.
constexpr uint32_t DatagramResendMs = 30;
constexpr size_t DatagramBundleReach = 64;
// Bundles that come ahead of their turn are kept this far ahead.
constexpr uint32_t EarlyBundleReach = 256;
// Reconnect tokens the host keeps; a player's old connection gives way to
// its new one when it has been silent this long.
constexpr size_t MaxTokens = 256;
constexpr uint32_t ReplacedAfterMs = 1000;
// A resuming joiner's try is given up when it has had no welcome this long
// past its NetRetryMs.
constexpr uint32_t ResumeTryMs = 2000;
// A machine that quits waits this long at most for its peers to end their streams.
constexpr uint32_t NetEndWaitMs = 1000;
// Inputs further ahead than this are refused.
constexpr uint32_t MaxInputAhead = 256;
// The host keeps its own checksums of this many recent checks.
constexpr size_t KeptChecksums = 512;
// Connections the host keeps at once, greeted or not.
constexpr size_t MaxPeers = 64;

// How one other machine's clock stands against this one's: the lag of its
// Clock messages as they arrive here, and the lag it measures of ours.
struct TClock {
    bool Heard = false;
    double Lag = 0;
    bool TheirsKnown = false;
    double TheirLag = 0;

    // Ticks this machine runs ahead of the other: half the difference of the
    // two lags, since the one-way delay counts in both.
    double Ahead() const { return Heard && TheirsKnown ? (Lag - TheirLag) / 2 : 0; }
};

struct TPeer {
    int Socket = 0;
    std::string Address;
    TNetDecoder Decoder{MaxNetJoinerMessage};
    TNetOrder Order{TNetOrder::FromJoiner};
    std::string Out;
    int Walker = -1;         // assigned at the welcome
    bool JoinSent = false;   // its join is in a bundle
    bool Ready = false;      // its inputs have begun
    uint32_t WaitFrom = 0;   // the first tick the host waits for its input
    std::map<uint32_t, TNetInput> Inputs;
    uint8_t LastControls = 0;
    // Its newest input's controls, late ones too: what its walker runs with
    // when a bundle goes without its input.
    uint8_t NewestControls = 0;
    int64_t NewestTick = -1;
    bool Away = false;       // not heard from for NetDropMs: its walker stands
    bool Gone = false;       // dropped; its leave is due in the next bundle
    uint32_t Since = 0;      // when it connected
    uint32_t WelcomedAt = 0;
    bool TcpAloneTold = false;
    uint32_t Try = 0;        // the try of joining again that made this connection
    TClock Clock;
    // What is still to go on its stream: the welcome and other messages in
    // Out, then the history from HistoryNext on.
    size_t HistoryNext = 0;
    size_t WelcomeLeft = 0;    // bytes of the welcome still in Out
    size_t CatchUpLeft = 0;    // bytes of the welcome and the game so far still to go
    uint32_t LastProgress = 0; // when the system last took some of those
    uint32_t LastTaken = 0;    // when it last took some of the stream, or had it all
    uint32_t LastHeardAt = 0;  // when it last sent anything
    std::string Token;
    // Its datagrams: their key, where they come from, the next bundle it
    // wants and the next input of its that the host lacks.
    uint64_t Link = 0;
    TNetAddress DatagramPeer;
    uint32_t BundleAck = 0;
    uint32_t NextInput = 0;
    uint32_t LastDatagramAt = 0;
};

// Both sides.
TWalker LocalControls;       // what the local handlers did since the last sample
bool FaceSet = false;
double FaceX = 0, FaceZ = 0;
uint8_t PendingSpaces = 0, PendingModes = 0;
int ExitStatus = 0;
bool OutOfStepShown = false;
bool Playback = false;  // a network game's demo plays
bool StartedUp = false;  // start-up built the game; the keys are the game's
uint32_t SavedSeedInHandler = 0;
uint32_t LastSlowTick = 0;
uint32_t Slowdowns = 0;

// Host.
int Listener = 0;
int HostDatagrams = 0;
std::map<std::string, int> Tokens;  // reconnect token -> walker
std::deque<std::string> TokenOrder;
std::vector<TPeer> Peers;
std::vector<std::string> History;  // every bundle sent, as bytes
std::vector<uint32_t> HistoryAt;   // when each was made
std::vector<uint32_t> RanAt;       // when the host ran each tick
std::map<uint32_t, TNetInput> OwnInputs;
uint32_t NextBundle = 0;  // the tick of the next bundle to send
std::vector<uint8_t> MissingShown;  // the players the captions name missing
std::vector<uint32_t> HostSeeds;
uint32_t (*HostSeedSource)() = nullptr;
std::string MapName, MapText;
std::deque<std::pair<uint32_t, std::vector<uint32_t>>> OwnSums;
uint32_t SumsCompared = 0, SumsDiffered = 0;

// Joiner.
int HostSocket = 0;
int JoinDatagrams = 0;
TNetAddress HostDatagramAddress;
std::deque<std::pair<uint32_t, TNetInput>> UnackedInputs;
uint32_t BundlesTaken = 0;  // the tick of the next bundle due
std::map<uint32_t, TNetBundle> EarlyBundles;
uint32_t LastJoinDatagramAt = 0;
bool Connected = false;
TNetDecoder HostDecoder{MaxNetHostMessage};
TNetOrder HostOrder{TNetOrder::FromHost};
std::string HostOut;
TNetMessage Welcome;
bool Welcomed = false;
size_t NextSeed = 0;
uint32_t LastHeard = 0;
std::string MissingOthers;  // the host's word of who is missing, in a caption's words
bool HostEnded = false;     // the host said its game is over
bool LeftOthers = false;  // alone: the other players' walkers have been let go
TClock HostClock;
uint32_t FullSince = 0;   // when the window filled; 0 while it is not full
// Joining the running game again after the link to the host broke: the host
// to ask, the tries so far, this one's start and the next's, and the old
// streams (the one that broke down, tries given up after they connected),
// kept open until the new one is in: the host may have taken any of them
// over, and an end would tell it that this player left.
std::string JoinHostName;
uint16_t JoinHostPort = 0;
bool Reconnecting = false;
uint32_t Tries = 0;
uint32_t TryStart = 0, NextTryAt = 0;
std::vector<int> OldHostSockets;
constexpr size_t MaxOldHostSockets = 16;
uint32_t WelcomedAt = 0;
bool DatagramsHeard = false, TcpAloneTold = false;

// The caption: FormCaption, then what passes (a wait, a fault), then how the link runs.
std::string CaptionStatus, CaptionNote;

uint8_t ControlBits(const TWalker& W)
{
    uint8_t b = 0;
    for (int k = 1; k <= 6; ++k)
        if (W.Keys[k])
            b |= static_cast<uint8_t>(1u << (k - 1));
    if (W.RunKey)
        b |= 0x40;
    if (W.JumpKey)
        b |= 0x80;
    return b;
}

void SetControls(TWalker& W, uint8_t b)
{
    for (int k = 1; k <= 6; ++k)
        W.Keys[k] = (b & (1u << (k - 1))) != 0;
    W.RunKey = (b & 0x40) != 0;
    W.JumpKey = (b & 0x80) != 0;
}

// The local player's input since the last sample.
TNetInput SampleLocal()
{
    TNetInput in;
    in.Controls = ControlBits(LocalControls);
    // A facing travels only when it was set: the input is as the others get it.
    in.HasFace = FaceSet;
    in.FaceX = FaceSet ? FaceX : 0;
    in.FaceZ = FaceSet ? FaceZ : 0;
    in.Spaces = PendingSpaces;
    in.Modes = PendingModes;
    FaceSet = false;
    PendingSpaces = PendingModes = 0;
    return in;
}

void ShowCaption()
{
    std::string t = FormCaption;
    const std::string mapping = NetPortMapNotice();
    const std::string* parts[] = {&mapping, &CaptionStatus, &CaptionNote};
    for (const std::string* part : parts)
        if (!part->empty())
            t += " - " + *part;
    PlatSetCaption(t.c_str());
}

// What passes in the caption: a wait, who is missing; one of a game out of
// step stays.
void SetCaption(const std::string& Text, bool Lasting = false)
{
    if (OutOfStepShown && !Lasting)
        return;
    CaptionStatus = Text;
    ShowCaption();
    OutOfStepShown = OutOfStepShown || Lasting;
}

// How the link runs, after the rest of the caption; shown when it changes.
void SetCaptionNote(const std::string& Note)
{
    if (Note == CaptionNote)
        return;
    CaptionNote = Note;
    ShowCaption();
}

// "player 2", "player 2 and player 3", "player 2, player 3 and player 4".
std::string PlayerList(const std::vector<uint8_t>& Walkers)
{
    std::string t;
    for (size_t i = 0; i < Walkers.size(); ++i)
        t += (i == 0 ? "" : i + 1 == Walkers.size() ? " and " : ", ") + PlayerName(Walkers[i]);
    return t;
}

// What a game on the stream alone costs, as the caption and the log say it.
constexpr const char* TcpAloneNote = "TCP alone: a lost packet holds the game up";
constexpr const char* TcpAloneCost =
    "a lost packet holds the game up until TCP sends it again, a round trip or more, "
    "and an outage lasts longer while TCP backs off";

void EndGame()
{
    if (NetHooks.EndGame)
        NetHooks.EndGame();
}

// Sends what the system takes; false when the connection has failed.
bool Flush(int Socket, std::string& Out, std::string& Error)
{
    while (!Out.empty()) {
        const TNetResult r = PlatNetSend(Socket, Out.data(), Out.size());
        if (r.Outcome == TNetStatus::WouldBlock)
            return true;
        if (r.Outcome != TNetStatus::Ok) {
            Error = r.Outcome == TNetStatus::Closed ? "the connection was closed" : r.Error;
            return false;
        }
        Out.erase(0, r.Bytes);
    }
    return true;
}

// Reads what has arrived into a decoder; false when the stream has ended or
// failed.
bool Receive(int Socket, TNetDecoder& Decoder, std::string& Error, bool& Heard)
{
    char buffer[16384];
    for (int i = 0; i < 64; ++i) {
        const TNetResult r = PlatNetReceive(Socket, buffer, sizeof buffer);
        if (r.Outcome == TNetStatus::WouldBlock)
            return true;
        if (r.Outcome == TNetStatus::Closed) {
            Error = "the connection was closed";
            return false;
        }
        if (r.Outcome == TNetStatus::Failed) {
            Error = r.Error;
            return false;
        }
        Heard = true;
        Decoder.Feed(buffer, r.Bytes);
    }
    return true;
}

std::string DescribeParts(const std::vector<uint32_t>& Mine, const std::vector<uint32_t>& Theirs)
{
    const std::string d = DescribeChecksumDifference(Mine, Theirs);
    return d.empty() ? "the state" : d;
}

// A peer's words as this program shows them: printable ASCII only, so that
// nothing it sends can steer a terminal.
std::string Printable(const std::string& Text)
{
    std::string out;
    for (unsigned char c : Text)
        out.push_back(c >= 32 && c < 127 ? static_cast<char>(c) : '?');
    return out;
}

// A Clock from another machine: how far behind this machine's present its
// present arrives, eased over the last few.
void HearClock(TClock& C, const TNetMessage& M)
{
    const double sample = static_cast<double>(static_cast<int64_t>(DemoTick) - static_cast<int64_t>(M.Tick));
    if (!C.Heard)
        C.Lag = sample;
    else
        C.Lag += (sample - C.Lag) / 4;
    C.Heard = true;
    if (M.Lag != NetLagUnknown) {
        C.TheirLag = M.Lag / 16.0;
        C.TheirsKnown = true;
    }
}

TNetMessage ClockMessage(const TClock& C)
{
    TNetMessage m;
    m.Type = TNetType::Clock;
    m.Tick = DemoTick;
    const double lag = C.Lag < -1e6 ? -1e6 : C.Lag > 1e6 ? 1e6 : C.Lag;
    m.Lag = C.Heard ? static_cast<int32_t>(std::lround(lag * 16)) : NetLagUnknown;
    return m;
}

// A machine ahead of another by a tick or more draws its present again
// instead of running a tick, at most once every so many ticks.
bool SlowDown(double Ahead)
{
    if (Ahead < NetSlowAhead || DemoTick < LastSlowTick + NetSlowGap)
        return false;
    LastSlowTick = DemoTick;
    ++Slowdowns;
    if (NetHooks.Frame)
        NetHooks.Frame();
    return true;
}

// ---- Host ----

void Drop(TPeer& P, const std::string& Why)
{
    if (P.Gone)
        return;
    std::fprintf(stderr, "quandor: %s (%s) dropped: %s\n",
                 P.Walker >= 0 ? PlayerName(P.Walker).c_str() : "a joiner", P.Address.c_str(), Why.c_str());
    ShowMessage((P.Walker >= 0 ? PlayerName(P.Walker) : std::string("A joiner")) + " dropped: " + Why);
    PlatNetClose(P.Socket);
    P.Socket = 0;
    P.Gone = true;
}

// A player whose stream broke (not ended: that is a player who left) keeps
// its walker for NetKeepMs, for its machine to join again; a connection not
// yet playing is dropped.
void BreakStream(TPeer& P, const std::string& Why)
{
    if (P.Gone)
        return;
    if (!P.JoinSent || !P.Ready) {
        Drop(P, Why);
        return;
    }
    std::fprintf(stderr, "quandor: %s (%s) lost: %s; its walker is kept for it for %u seconds\n",
                 PlayerName(P.Walker).c_str(), P.Address.c_str(), Why.c_str(), NetKeepMs / 1000);
    ShowMessage(PlayerName(P.Walker) + " lost its link; its walker is kept for it");
    PlatNetClose(P.Socket);
    P.Socket = 0;
    P.Out.clear();
}

void Refuse(TPeer& P, const std::string& Why)
{
    TNetMessage m;
    m.Type = TNetType::Refuse;
    m.Text = Why.substr(0, MaxNetStringBytes);
    P.Out += EncodeNetMessage(m);
    std::string ignored;
    Flush(P.Socket, P.Out, ignored);
    std::fprintf(stderr, "quandor: a joiner (%s) refused: %s\n", P.Address.c_str(), Why.c_str());
    PlatNetClose(P.Socket);
    P.Socket = 0;
    P.Gone = true;
}

bool WalkerTaken(int W)
{
    if (WalkerIsPlayer[W])
        return true;
    for (const TPeer& p : Peers)
        if (p.Walker == W && !p.Gone)
            return true;
    return false;
}

// The lowest free bot walker, passing over those kept for a player whose
// connection broke while others are free.
int FreeWalker()
{
    for (const bool keepTokens : {true, false})
        for (int w = 1; w < WalkerCount && w < MaxWalkers; ++w) {
            bool kept = false;
            for (const auto& t : Tokens)
                kept = kept || (keepTokens && t.second == w);
            if (!kept && !WalkerTaken(w))
                return w;
        }
    return -1;
}

std::string NewToken()
{
    uint8_t bytes[16];
    if (!PlatRandomBytes(bytes, sizeof bytes))
        return {};
    static const char digits[] = "0123456789abcdef";
    std::string t;
    for (uint8_t b : bytes) {
        t.push_back(digits[b >> 4]);
        t.push_back(digits[b & 15]);
    }
    return t;
}

// A walker's token, the one of its player: a new one replaces any other.
void KeepToken(const std::string& Token, int Walker)
{
    if (Token.empty())
        return;
    for (auto t = Tokens.begin(); t != Tokens.end();)
        t = t->second == Walker && t->first != Token ? Tokens.erase(t) : std::next(t);
    if (Tokens.emplace(Token, Walker).second)
        TokenOrder.push_back(Token);
    while (TokenOrder.size() > MaxTokens) {
        Tokens.erase(TokenOrder.front());
        TokenOrder.pop_front();
    }
}

// A joiner's token names its walker when that is free again, or held by a
// connection of its own that has gone silent.
int RejoinWalker(TPeer& P, const std::string& Token)
{
    const auto t = Tokens.find(Token);
    if (Token.empty() || t == Tokens.end())
        return -1;
    const int w = t->second;
    const uint32_t now = PlatTickCount();
    for (TPeer& old : Peers)
        if (&old != &P && old.Walker == w && !old.Gone) {
            if (old.Token != Token || (old.Socket && now - old.LastHeardAt < ReplacedAfterMs))
                return -1;
            Drop(old, "its player joins again");
        }
    // Dropped now, it leaves in the next bundle and joins again in the one after.
    bool leaving = false;
    for (const TPeer& old : Peers)
        leaving = leaving || (&old != &P && old.Walker == w);
    return leaving || !WalkerIsPlayer[w] ? w : -1;
}

// In a full game, the walker of the connection that has waited longest
// without playing, if it sent no input a second after its stream last
// moved: greeted, silent connections cannot keep a real player out.
int GiveWayWalker(TPeer& P)
{
    const uint32_t now = PlatTickCount();
    TPeer* idle = nullptr;
    for (TPeer& old : Peers)
        if (&old != &P && !old.Gone && old.Walker >= 0 && !old.Ready && now - old.LastProgress >= ReplacedAfterMs &&
            (!idle || now - old.LastProgress > now - idle->LastProgress))
            idle = &old;
    if (!idle)
        return -1;
    const int w = idle->Walker;
    Drop(*idle, "a new player takes its walker: it sent no input");
    // Dropped now, it leaves in the next bundle and the newcomer joins in the one after.
    return w;
}

// A player whose link broke, back in its running game over a new
// connection: it takes over the walker its token names, without a leave or a
// join, and gets the bundles from its resume tick on, without the map.
void Resume(TPeer& P, const TNetMessage& Hello)
{
    TPeer* old = nullptr;
    for (TPeer& q : Peers)
        if (&q != &P && !q.Gone && q.JoinSent && q.Walker > 0 && !Hello.Token.empty() && q.Token == Hello.Token)
            old = &q;
    if (!old) {
        Refuse(P, "this player's walker is no longer kept for it");
        return;
    }
    // A try that its machine gave up on can arrive after a later one got in.
    if (Hello.Try <= old->Try) {
        Refuse(P, "an older try of this player's to join again");
        return;
    }
    P.Try = Hello.Try;
    const uint32_t now = PlatTickCount();
    const uint32_t away = now - old->LastHeardAt;
    P.Walker = old->Walker;
    P.Token = old->Token;
    P.Link = old->Link;
    P.JoinSent = P.Ready = true;
    // Its inputs begin at the present the welcome gives.
    P.WaitFrom = DemoTick;
    P.LastControls = old->LastControls;
    P.NewestControls = old->Away ? 0 : old->NewestControls;
    P.NewestTick = old->NewestTick;
    P.WelcomedAt = now;
    // The old connection goes quietly: it hands its walker on.
    PlatNetClose(old->Socket);
    old->Socket = 0;
    old->Gone = true;
    old->Walker = -2;

    TNetMessage m;
    m.Type = TNetType::Welcome;
    m.Walker = static_cast<uint8_t>(P.Walker);
    m.Tick = NextBundle;
    m.Present = DemoTick;
    m.Lead = NetInputLead;
    m.Text = MapName.substr(0, MaxNetStringBytes);
    m.Seeds = HostSeeds;
    m.Link = P.Link;
    m.Token = P.Token;
    const std::string welcome = EncodeNetMessage(m);
    P.Out += welcome;
    P.HistoryNext = std::min<size_t>(Hello.Resume, History.size());
    P.WelcomeLeft = P.CatchUpLeft = welcome.size();
    for (size_t t = P.HistoryNext; t < History.size(); ++t)
        P.CatchUpLeft += History[t].size();
    P.LastProgress = P.LastTaken = now;
    P.BundleAck = static_cast<uint32_t>(P.HistoryNext);
    P.NextInput = NextBundle;
    std::fprintf(stderr, "quandor: %s is back from %s at tick %u, after %.1f s without a word\n",
                 PlayerName(P.Walker).c_str(), P.Address.c_str(), NextBundle, away / 1000.0);
    ShowMessage(PlayerName(P.Walker) + " is back");
}

void Admit(TPeer& P, const TNetMessage& Hello)
{
    if (Hello.Resume != NetNoResume) {
        Resume(P, Hello);
        return;
    }
    int w = RejoinWalker(P, Hello.Token);
    const bool again = w >= 0;
    if (!again)
        w = FreeWalker();
    if (w < 0)
        w = GiveWayWalker(P);
    if (w < 0) {
        Refuse(P, "the game is full: every walker has a player");
        return;
    }
    P.Walker = w;
    P.Token = again ? Hello.Token : NewToken();
    KeepToken(P.Token, w);
    if (HostDatagrams)
        while (P.Link == 0 && PlatRandomBytes(&P.Link, sizeof P.Link) && P.Link == 0) {
        }
    TNetMessage m;
    m.Type = TNetType::Welcome;
    m.Walker = static_cast<uint8_t>(w);
    m.Tick = NextBundle;
    m.Present = DemoTick;
    m.Lead = NetInputLead;
    m.Text = MapName.substr(0, MaxNetStringBytes);
    m.MapText = MapText;
    m.Seeds = HostSeeds;
    m.Link = P.Link;
    m.Token = P.Token;
    const std::string welcome = EncodeNetMessage(m);
    P.Out += welcome;
    P.WelcomeLeft = P.CatchUpLeft = welcome.size();
    for (const std::string& b : History)
        P.CatchUpLeft += b.size();
    P.HistoryNext = 0;
    P.LastProgress = P.LastTaken = P.WelcomedAt = PlatTickCount();
    // The token is the player's secret: it stays out of the log.
    std::fprintf(stderr, "quandor: %s %s from %s (program %s) at tick %u\n", PlayerName(w).c_str(),
                 again ? "joins again" : "joins", P.Address.c_str(), Printable(Hello.Text).c_str(), NextBundle);
    ShowMessage(PlayerName(w) + (again ? " joins again from " : " joins from ") + P.Address);
}

// A player's input for a tick, by its stream or by datagram, whichever
// comes first; false when it cannot be one.
bool TakeInput(TPeer& P, uint32_t Tick, const TNetInput& Input, std::string& Error)
{
    if (!P.Ready) {
        P.Ready = true;
        P.WaitFrom = Tick > NextBundle ? Tick : NextBundle;
    }
    if (Tick > NextBundle + MaxInputAhead) {
        Error = "an input for tick " + std::to_string(Tick) + ", too far ahead of tick " + std::to_string(NextBundle);
        return false;
    }
    // A late input still tells what the player holds now.
    if (static_cast<int64_t>(Tick) > P.NewestTick) {
        P.NewestTick = Tick;
        P.NewestControls = Input.Controls;
    }
    if (Tick >= NextBundle)  // else its bundle has gone out already
        P.Inputs.emplace(Tick, Input);
    // What it need not send again: the ticks bundled, and those here in a row.
    if (P.NextInput < NextBundle)
        P.NextInput = NextBundle;
    while (P.Inputs.count(P.NextInput))
        ++P.NextInput;
    return true;
}

void HandlePeerMessage(TPeer& P, const TNetMessage& M)
{
    std::string error;
    if (!P.Order.Accept(M, error)) {
        if (M.Type == TNetType::Hello)
            Refuse(P, error);
        else
            Drop(P, error);
        return;
    }
    switch (M.Type) {
    case TNetType::Hello:
        Admit(P, M);
        break;
    case TNetType::Input:
        if (!TakeInput(P, M.Tick, M.Input, error))
            Drop(P, error);
        break;
    case TNetType::Clock:
        HearClock(P.Clock, M);
        break;
    case TNetType::Checksum:
        for (const auto& s : OwnSums)
            if (s.first == M.Tick) {
                ++SumsCompared;
                if (s.second != M.Parts) {
                    ++SumsDiffered;
                    const std::string what = DescribeParts(s.second, M.Parts);
                    std::fprintf(stderr, "quandor: out of step at tick %u: %s differs from the host (%s)\n", M.Tick,
                                 PlayerName(P.Walker).c_str(), what.c_str());
                    SetCaption("out of step at tick " + std::to_string(M.Tick) + ": " + PlayerName(P.Walker), true);
                    TNetMessage o;
                    o.Type = TNetType::OutOfStep;
                    o.Tick = M.Tick;
                    o.Walker = static_cast<uint8_t>(P.Walker);
                    const std::string bytes = EncodeNetMessage(o);
                    for (TPeer& q : Peers)
                        if (!q.Gone && q.Walker >= 0)
                            q.Out += bytes;
                    std::string ignored;
                    Flush(P.Socket, P.Out, ignored);
                    Drop(P, "out of step");
                }
                break;
            }
        break;
    default:
        break;
    }
}

// A connection must become a player soon: greet within NetDropMs, and once
// its welcome and the game so far have gone out, send its first input within
// NetDropMs (a stream the system stops taking counts as gone out). False
// when it is closed.
bool ConnectionKeepsUp(TPeer& P, uint32_t Now)
{
    if (P.Walker < 0 && Now - P.Since >= NetDropMs) {
        Refuse(P, "no greeting in " + std::to_string(NetDropMs / 1000) + " seconds");
        return false;
    }
    if (P.Walker >= 0 && !P.Ready && Now - P.LastProgress >= NetDropMs) {
        Drop(P, "not playing after " + std::to_string(NetDropMs / 1000) + " seconds");
        return false;
    }
    return true;
}

void ServePeers()
{
    std::string peer, error;
    const uint32_t now = PlatTickCount();
    while (Listener) {
        const int s = PlatNetAccept(Listener, peer, error);
        if (!s)
            break;
        TPeer p;
        p.Socket = s;
        p.Address = peer;
        p.Since = p.LastHeardAt = now;
        if (Peers.size() >= MaxPeers)
            Refuse(p, "too many connections");
        else
            Peers.push_back(std::move(p));
    }
    for (TPeer& p : Peers) {
        if (p.Gone)
            continue;
        if (!ConnectionKeepsUp(p, now) || !p.Socket)
            continue;
        bool heard = false;
        const bool open = Receive(p.Socket, p.Decoder, error, heard);
        if (heard)
            p.LastHeardAt = now;
        TNetMessage m;
        std::string why;
        for (;;) {
            const auto r = p.Decoder.Next(m, why);
            if (r == TNetDecoder::NeedMore)
                break;
            if (r == TNetDecoder::Bad) {
                if (p.Walker < 0)
                    Refuse(p, why);
                else
                    Drop(p, why);
                break;
            }
            HandlePeerMessage(p, m);
            if (p.Gone)
                break;
        }
        if (!open && error == "the connection was closed")
            Drop(p, "left the game");
        else if (!open)
            BreakStream(p, error);
    }
}

// Hands the system what it takes of a peer's stream, the history a few
// kilobytes at a time; false (with Error) when the peer must go.
bool FlushPeer(TPeer& P, std::string& Error)
{
    const uint32_t now = PlatTickCount();
    for (;;) {
        while (P.Out.size() < OutRefill && P.Walker >= 0 && P.HistoryNext < History.size())
            P.Out += History[P.HistoryNext++];
        const size_t before = P.Out.size();
        if (!Flush(P.Socket, P.Out, Error))
            return false;
        const size_t sent = before - P.Out.size();
        if (sent > 0 && P.CatchUpLeft > 0)
            P.LastProgress = now;
        if (sent > 0 || P.Out.empty())
            P.LastTaken = now;
        P.WelcomeLeft -= std::min(sent, P.WelcomeLeft);
        P.CatchUpLeft -= std::min(sent, P.CatchUpLeft);
        if (sent == 0 || (P.Out.empty() && P.HistoryNext >= History.size()))
            break;
    }
    if (P.Out.size() - P.WelcomeLeft > MaxUnsent ||
        (P.Ready && now - P.LastTaken > StreamStallMs)) {
        Error = "it does not take the game's messages";
        return false;
    }
    return true;
}

void FlushPeers()
{
    for (TPeer& p : Peers) {
        if (p.Gone || !p.Socket)
            continue;
        std::string error;
        if (!FlushPeer(p, error))
            BreakStream(p, error);
    }
}

// ---- Datagrams, host side ----

// Each datagram waiting on Socket that decodes, with its sender; a few
// hundred at a time.
template <class TTake>
void EachDatagram(int Socket, TTake&& Take)
{
    char buffer[MaxNetDatagram + 64];
    for (int i = 0; Socket && i < 256; ++i) {
        TNetAddress from;
        const TNetResult r = PlatNetReceiveFrom(Socket, from, buffer, sizeof buffer);
        if (r.Outcome != TNetStatus::Ok)
            break;
        TNetDatagram d;
        std::string error;
        if (DecodeNetDatagram(buffer, r.Bytes, MaxNetJoinerMessage, d, error))
            Take(from, d);
    }
}

// Inputs that players send by datagram, and what they have received.
void ServePeerDatagrams()
{
    EachDatagram(HostDatagrams, [](const TNetAddress& From, const TNetDatagram& D) {
        TPeer* peer = nullptr;
        for (TPeer& p : Peers)
            if (!p.Gone && p.Walker >= 0 && D.Link != 0 && p.Link == D.Link)
                peer = &p;
        if (!peer)
            return;
        if (peer->DatagramPeer.Size == 0)
            std::fprintf(stderr, "quandor: %s sends datagrams too, from the address of %s\n",
                         PlayerName(peer->Walker).c_str(), peer->Address.c_str());
        peer->DatagramPeer = From;
        peer->LastHeardAt = PlatTickCount();
        if (D.Ack > peer->BundleAck)
            peer->BundleAck = D.Ack;
        std::string error;
        for (const TNetMessage& m : D.Messages)
            if (m.Type == TNetType::Input && !TakeInput(*peer, m.Tick, m.Input, error)) {
                Drop(*peer, error);
                return;
            }
    });
}

// To each player whose datagrams have come: the bundles it lacks, as many
// as a datagram holds, when there is a new one or now and then meanwhile.
void SendPeerDatagrams(bool NewBundle)
{
    if (!HostDatagrams)
        return;
    const uint32_t now = PlatTickCount();
    for (TPeer& p : Peers) {
        if (p.Gone || p.Walker < 0 || p.DatagramPeer.Size == 0)
            continue;
        if (!NewBundle && now - p.LastDatagramAt < DatagramResendMs)
            continue;
        if (p.NextInput < NextBundle)
            p.NextInput = NextBundle;
        std::string d = EncodeNetDatagramHead(p.Link, p.NextInput);
        if (p.BundleAck + DatagramBundleReach >= History.size())
            for (size_t t = p.BundleAck; t < History.size() && AppendNetDatagram(d, History[t]); ++t) {
            }
        PlatNetSendTo(HostDatagrams, p.DatagramPeer, d.data(), d.size());
        p.LastDatagramAt = now;
    }
}

void Broadcast(const TNetMessage& M)
{
    const std::string bytes = EncodeNetMessage(M);
    for (TPeer& p : Peers)
        if (!p.Gone && p.Walker >= 0)
            p.Out += bytes;
}

void KeepOwnSum(uint32_t Tick, const std::vector<uint32_t>& Parts)
{
    OwnSums.push_back({Tick, Parts});
    while (OwnSums.size() > KeptChecksums)
        OwnSums.pop_front();
}

// Whether the bundle of Tick still waits for P's input: for NetLateMs at
// most after the host ran the tick, and not at all for a player it has not
// heard from lately. A slow player holds the others up that long at most.
bool WaitsFor(const TPeer& P, uint32_t Tick, uint32_t Now)
{
    if (P.Gone || !P.JoinSent || !P.Ready || Tick < P.WaitFrom || P.Inputs.count(Tick))
        return false;
    if (Now - P.LastHeardAt >= NetWaitNoticeMs)
        return false;
    return Tick >= RanAt.size() || Now - RanAt[Tick] < NetLateMs;
}

// The bundle of tick T, put on the players' streams and datagrams and taken
// in here, once every playing joiner's input for T has come or has been
// waited for long enough; false while one is still awaited. A player whose
// input is not here runs on its newest known controls, standing when it has
// been away; the bundle carries what the host ran.
bool SendBundle(uint32_t T, uint32_t Now)
{
    for (const TPeer& p : Peers)
        if (WaitsFor(p, T, Now))
            return false;

    TNetBundle b;
    b.Tick = T;
    TNetEntry own;
    own.Walker = 0;
    auto o = OwnInputs.find(T);
    if (o != OwnInputs.end()) {
        own.Input = o->second;
        OwnInputs.erase(o);
    }
    b.Entries.push_back(own);
    for (int w = 1; w < MaxWalkers; ++w)
        for (TPeer& p : Peers) {
            if (p.Walker != w)
                continue;
            if (p.Gone) {
                if (p.JoinSent)
                    b.Entries.push_back({static_cast<uint8_t>(w), TNetChange::Leaves, {}});
                p.Walker = -2;  // let go
                break;
            }
            TNetEntry e;
            e.Walker = static_cast<uint8_t>(w);
            if (!p.JoinSent) {
                e.Change = TNetChange::Joins;
                p.JoinSent = true;
            }
            auto in = p.Inputs.find(T);
            if (in != p.Inputs.end()) {
                e.Input = in->second;
                p.Inputs.erase(in);
            } else if (e.Change != TNetChange::Joins) {
                e.Input.Controls = p.Away ? 0 : p.Ready && T >= p.WaitFrom ? p.NewestControls : p.LastControls;
            }
            p.LastControls = e.Input.Controls;
            b.Entries.push_back(e);
            break;
        }
    // Every dropped peer has been let go by now.
    for (size_t i = Peers.size(); i-- > 0;)
        if (Peers[i].Gone)
            Peers.erase(Peers.begin() + static_cast<std::ptrdiff_t>(i));

    TNetMessage m;
    m.Type = TNetType::Bundle;
    m.Bundle = b;
    History.push_back(EncodeNetMessage(m));
    HistoryAt.push_back(Now);
    RollbackReceive(b);
    return true;
}

// Every tick run here whose inputs have all come goes out; true when one did.
bool SendBundles(uint32_t Now)
{
    bool sent = false;
    while (NextBundle < DemoTick && SendBundle(NextBundle, Now)) {
        ++NextBundle;
        sent = true;
    }
    FlushPeers();
    SendPeerDatagrams(sent);
    return sent;
}

// The players the host has not heard from: named missing (in its caption
// and to every joiner), standing once away, dropped after NetKeepMs; and
// those whose datagrams do not come, which play on the stream alone.
void MindPlayers(uint32_t Now)
{
    std::vector<uint8_t> missing, tcpAlone;
    for (TPeer& p : Peers) {
        if (p.Gone || !p.JoinSent || !p.Ready || p.Walker <= 0)
            continue;
        const uint32_t silent = Now - p.LastHeardAt;
        if (silent >= NetKeepMs) {
            Drop(p, "nothing from it for " + std::to_string(NetKeepMs / 1000) + " seconds");
            continue;
        }
        if (!p.Away && silent >= NetDropMs) {
            p.Away = true;
            std::fprintf(stderr, "quandor: %s (%s) is missing: nothing from it for %u seconds; its walker stands, kept for it for %u seconds\n",
                         PlayerName(p.Walker).c_str(), p.Address.c_str(), NetDropMs / 1000, NetKeepMs / 1000);
            ShowMessage(PlayerName(p.Walker) + " is missing; its walker stands, kept for it");
        } else if (p.Away && silent < NetDropMs) {
            p.Away = false;
            std::fprintf(stderr, "quandor: %s (%s) is heard again\n", PlayerName(p.Walker).c_str(), p.Address.c_str());
        }
        if (silent >= NetWaitNoticeMs)
            missing.push_back(static_cast<uint8_t>(p.Walker));
        if (HostDatagrams && p.DatagramPeer.Size == 0 && Now - p.WelcomedAt >= NetTcpAloneMs && p.Socket) {
            tcpAlone.push_back(static_cast<uint8_t>(p.Walker));
            if (!p.TcpAloneTold) {
                std::fprintf(stderr, "quandor: no datagrams come from %s (%s): the game with it runs on TCP alone; %s\n",
                             PlayerName(p.Walker).c_str(), p.Address.c_str(), TcpAloneCost);
                ShowMessage("The game with " + PlayerName(p.Walker) + " runs on TCP alone: a lost packet holds it up");
            }
            p.TcpAloneTold = true;
        }
    }
    std::sort(missing.begin(), missing.end());
    std::sort(tcpAlone.begin(), tcpAlone.end());
    if (missing != MissingShown) {
        MissingShown = missing;
        SetCaption(missing.empty() ? "" : PlayerList(missing) + (missing.size() == 1 ? " is" : " are") + " missing");
        TNetMessage w;
        w.Type = TNetType::Waiting;
        w.Walkers = missing;
        Broadcast(w);
    }
    bool anyone = false;
    for (const TPeer& p : Peers)
        anyone = anyone || (!p.Gone && p.JoinSent);
    if (!HostDatagrams)
        SetCaptionNote(anyone ? TcpAloneNote : "");
    else
        SetCaptionNote(tcpAlone.empty() ? "" : std::string(TcpAloneNote) + " with " + PlayerList(tcpAlone));
}

// The router's answer to the port mapping, in the caption once it is here.
void ServePortMapping()
{
    if (NetPortMapServe())
        ShowCaption();
}

void HostTimer()
{
    ServePortMapping();
    ServePeers();
    ServePeerDatagrams();
    const uint32_t now = PlatTickCount();
    MindPlayers(now);
    SendBundles(now);
    RollbackSettle();

    if (RollbackFull()) {
        // A whole window ahead of the last bundle: the game waits.
        FlushPeers();
        return;
    }
    if (SlowDown(NetClockAhead())) {
        FlushPeers();
        return;
    }

    const TNetInput in = SampleLocal();
    OwnInputs[DemoTick] = in;
    RanAt.push_back(now);
    RollbackAdvance(in);
    if (DemoTick % NetClockInterval == 0)
        for (TPeer& p : Peers)
            if (!p.Gone && p.Walker >= 0)
                p.Out += EncodeNetMessage(ClockMessage(p.Clock));
    // A bundle that waited only for this tick goes out at once.
    SendBundles(now);
    RollbackSettle();
}

uint32_t HostSeed()
{
    const uint32_t s = HostSeedSource ? HostSeedSource() : 0;
    if (HostSeeds.size() < MaxNetSeeds)
        HostSeeds.push_back(s);
    return s;
}

// ---- Joiner ----

void CloseOldHostSockets()
{
    for (int s : OldHostSockets)
        PlatNetClose(s);
    OldHostSockets.clear();
}

// A stream this machine no longer reads, left open until it is back in the
// game or alone.
void KeepOldHostSocket(int Socket)
{
    if (OldHostSockets.size() >= MaxOldHostSockets) {
        PlatNetClose(OldHostSockets.front());
        OldHostSockets.erase(OldHostSockets.begin());
    }
    OldHostSockets.push_back(Socket);
}

void GoAlone(const std::string& Why)
{
    if (NetRole != TNetRole::Join)
        return;
    std::fprintf(stderr, "quandor: the host is gone (%s); going on alone with the bots from tick %u\n", Why.c_str(),
                 DemoTick);
    ShowMessage("The host is gone (" + Why + "); going on alone with the bots");
    PlatNetClose(HostSocket);
    HostSocket = 0;
    CloseOldHostSockets();
    PlatNetClose(JoinDatagrams);
    JoinDatagrams = 0;
    Reconnecting = false;
    SetCaptionNote("");
    NetRole = TNetRole::Alone;
    // What this machine predicted is the game from now on.
    RollbackEnd();
    SetCaption("alone: the host is gone", true);
}

void SendToHost(const TNetMessage& M)
{
    // While the link is down only the greeting of a new try goes; the host
    // takes this player's inputs again from the present its welcome gives.
    if (Reconnecting && M.Type != TNetType::Hello)
        return;
    HostOut += EncodeNetMessage(M);
    if (M.Type == TNetType::Input && JoinDatagrams)
        UnackedInputs.push_back({M.Tick, M.Input});
}

// A bundle from the host, by its stream or by datagram: each tick's first
// copy is taken in, in the order of the ticks.
void TakeBundle(const TNetBundle& B)
{
    if (B.Tick < BundlesTaken)
        return;
    if (B.Tick > BundlesTaken) {
        if (B.Tick - BundlesTaken < EarlyBundleReach)
            EarlyBundles.emplace(B.Tick, B);
        return;
    }
    RollbackReceive(B);
    ++BundlesTaken;
    for (auto e = EarlyBundles.begin(); e != EarlyBundles.end() && e->first <= BundlesTaken;
         e = EarlyBundles.erase(e))
        if (e->first == BundlesTaken) {
            RollbackReceive(e->second);
            ++BundlesTaken;
        }
}

// ---- Datagrams, joiner side ----

// After the welcome: datagrams towards the address the stream reached. A
// host without them leaves the game to the stream.
void OpenHostDatagrams()
{
    if (Welcome.Link == 0 || JoinDatagrams)
        return;
    std::string error;
    JoinDatagrams = PlatNetDatagramToPeer(HostSocket, HostDatagramAddress, error);
    if (!JoinDatagrams)
        std::fprintf(stderr, "quandor: no datagrams to the host (%s); the stream carries the game\n",
                     error.c_str());
}

void ServeHostDatagrams()
{
    EachDatagram(JoinDatagrams, [](const TNetAddress& From, const TNetDatagram& D) {
        if (!(From == HostDatagramAddress) || D.Link != Welcome.Link)
            return;
        LastHeard = PlatTickCount();
        DatagramsHeard = true;
        while (!UnackedInputs.empty() && UnackedInputs.front().first < D.Ack)
            UnackedInputs.pop_front();
        for (const TNetMessage& m : D.Messages)
            if (m.Type == TNetType::Bundle)
                TakeBundle(m.Bundle);
    });
}

// The inputs the host lacks and the next bundle wanted, when there is a new
// input or now and then meanwhile.
void SendHostDatagram(bool NewInput)
{
    if (!JoinDatagrams)
        return;
    const uint32_t now = PlatTickCount();
    if (!NewInput && now - LastJoinDatagramAt < DatagramResendMs)
        return;
    // The host has every input of the ticks whose bundles are here.
    while (!UnackedInputs.empty() && UnackedInputs.front().first < BundlesTaken)
        UnackedInputs.pop_front();
    std::string d = EncodeNetDatagramHead(Welcome.Link, BundlesTaken);
    for (const auto& in : UnackedInputs) {
        TNetMessage m;
        m.Type = TNetType::Input;
        m.Tick = in.first;
        m.Input = in.second;
        if (!AppendNetDatagram(d, EncodeNetMessage(m)))
            break;
    }
    PlatNetSendTo(JoinDatagrams, HostDatagramAddress, d.data(), d.size());
    LastJoinDatagramAt = now;
}

void HandleHostMessage(const TNetMessage& M)
{
    switch (M.Type) {
    case TNetType::Bundle:
        TakeBundle(M.Bundle);
        break;
    case TNetType::Clock:
        // Not while it catches up: its present is not yet the game's.
        if (DemoTick >= Welcome.Present)
            HearClock(HostClock, M);
        break;
    case TNetType::Waiting: {
        std::vector<uint8_t> others;
        for (uint8_t w : M.Walkers)
            if (static_cast<int>(w) != LocalWalker)
                others.push_back(w);
        MissingOthers = others.empty() ? "" : PlayerList(others) + (others.size() == 1 ? " is" : " are") + " missing";
        break;
    }
    case TNetType::End:
        HostEnded = true;
        break;
    case TNetType::OutOfStep:
        if (static_cast<int>(M.Walker) == LocalWalker) {
            std::fprintf(stderr, "quandor: out of step at tick %u: this game (%s) differs from the host's; it ends\n",
                         M.Tick, PlayerName(LocalWalker).c_str());
            SetCaption("out of step at tick " + std::to_string(M.Tick) + ": " + PlayerName(LocalWalker), true);
            ExitStatus = 1;
            EndGame();
        } else {
            std::fprintf(stderr, "quandor: out of step at tick %u: %s differs from the host\n", M.Tick,
                         PlayerName(M.Walker).c_str());
            SetCaption("out of step at tick " + std::to_string(M.Tick) + ": " + PlayerName(M.Walker), true);
        }
        break;
    default:
        break;
    }
}

// A welcome back into the running game: the same walker, the bundles from
// this machine's next on; false (with Error) when it cannot be.
bool TakeResumeWelcome(const TNetMessage& M, std::string& Error)
{
    if (static_cast<int>(M.Walker) != LocalWalker) {
        Error = "the host gave this player another walker";
        return false;
    }
    HostOrder.BundlesFrom(BundlesTaken);
    Welcome.Tick = M.Tick;
    Welcome.Present = M.Present;
    Welcome.Link = M.Link;
    return true;
}

// Reads the host's messages; false (with Error) when the host is gone or
// broke the protocol, Fatal when joining again cannot help: the host ended
// its game, refused or sent what it must not. A stream that ends without the
// host's word that its game is over is a link that broke.
bool ServeHost(std::string& Error, bool& Fatal)
{
    Fatal = false;
    bool heard = false;
    const bool open = Receive(HostSocket, HostDecoder, Error, heard);
    if (heard)
        LastHeard = PlatTickCount();
    TNetMessage m;
    for (;;) {
        std::string why;
        const auto r = HostDecoder.Next(m, why);
        if (r == TNetDecoder::NeedMore)
            break;
        if (r == TNetDecoder::Bad || !HostOrder.Accept(m, why)) {
            Error = "the host sent " + why;
            Fatal = true;
            return false;
        }
        if (!Welcomed) {
            if (m.Type == TNetType::Refuse) {
                Error = "the host refused: " + Printable(m.Text);
                Fatal = true;
                return false;
            }
            if (Reconnecting) {
                if (!TakeResumeWelcome(m, Error)) {
                    Fatal = true;
                    return false;
                }
                Welcomed = true;
                continue;
            }
            Welcome = m;
            Welcomed = true;
            WelcomedAt = PlatTickCount();
            BundlesTaken = 0;
            OpenHostDatagrams();
            continue;
        }
        HandleHostMessage(m);
    }
    if (!open && HostEnded) {
        Error = "it ended the game";
        Fatal = true;
    }
    return open;
}

// The link to the host broke: this machine joins its game again, and
// meanwhile runs to the end of its window and waits.
void LoseHost(const std::string& Why, bool StreamBroke)
{
    std::fprintf(stderr, "quandor: lost the host (%s) at tick %u; joining again for up to %u seconds\n", Why.c_str(),
                 DemoTick, NetKeepMs / 1000);
    ShowMessage("Lost the host; reconnecting");
    // A stream that still stands stays open until a new one is in, so that
    // the host does not read its end as this player leaving.
    if (StreamBroke)
        PlatNetClose(HostSocket);
    else
        KeepOldHostSocket(HostSocket);
    HostSocket = 0;
    PlatNetClose(JoinDatagrams);
    JoinDatagrams = 0;
    HostOut.clear();
    UnackedInputs.clear();
    Reconnecting = true;
    NextTryAt = PlatTickCount();
    SetCaptionNote("");
    SetCaption("reconnecting to the host");
}

// The try is over; one whose connection stands (its greeting may yet reach
// the host) stays open, unread, when KeepOpen.
void EndTry(uint32_t Now, uint32_t RetryAt, bool KeepOpen = false)
{
    if (KeepOpen && Connected)
        KeepOldHostSocket(HostSocket);
    else
        PlatNetClose(HostSocket);
    HostSocket = 0;
    NextTryAt = RetryAt - Now > NetRetryMs ? Now : RetryAt;
}

// One step of joining again: a new connection every NetRetryMs or so, a
// greeting with this player's token and the next bundle it needs, until a
// welcome back; alone after NetKeepMs without a word from the host.
void ServeReconnect()
{
    const uint32_t now = PlatTickCount();
    if (now - LastHeard >= NetKeepMs) {
        GoAlone("no answer for " + std::to_string(NetKeepMs / 1000) + " seconds");
        return;
    }
    std::string error;
    if (!HostSocket) {
        if (static_cast<int32_t>(now - NextTryAt) < 0)
            return;
        TryStart = now;
        HostSocket = PlatNetConnect(JoinHostName, JoinHostPort, error);
        if (!HostSocket) {
            NextTryAt = now + NetRetryMs;
            return;
        }
        Connected = Welcomed = false;
        HostDecoder = TNetDecoder{MaxNetHostMessage};
        HostOrder = TNetOrder{TNetOrder::FromHost};
        HostOut.clear();
        TNetMessage hello;
        hello.Type = TNetType::Hello;
        hello.Version = NetProtocolVersion;
        hello.Text = QUANDOR_VERSION;
        hello.Token = Welcome.Token;
        hello.Resume = BundlesTaken;
        hello.Try = ++Tries;
        SendToHost(hello);
        return;  // the connection is seen to on the next timer
    }
    if (!Connected) {
        const int c = PlatNetConnectDone(HostSocket, error);
        if (c < 0 && PlatNetConnectRefused(HostSocket)) {
            // The host's machine answers, and nothing listens: its game has ended.
            GoAlone("nothing listens there any more");
            return;
        }
        if (c < 0)
            EndTry(now, TryStart + NetRetryMs);
        else if (c == 0 && now - TryStart >= 2 * NetRetryMs)
            EndTry(now, now);  // a new try sends its first packet at once
        if (c <= 0)
            return;
        Connected = true;
    }
    bool fatal = false;
    if (!Flush(HostSocket, HostOut, error) || !ServeHost(error, fatal)) {
        if (fatal && !Welcomed) {
            GoAlone(error);
            return;
        }
        EndTry(now, TryStart + NetRetryMs);
        return;
    }
    if (!Welcomed) {
        if (now - TryStart >= ResumeTryMs + NetRetryMs)
            EndTry(now, now, true);
        return;
    }
    // Back in the game.
    CloseOldHostSockets();
    Reconnecting = false;
    LastHeard = WelcomedAt = now;
    DatagramsHeard = TcpAloneTold = false;
    HostClock = TClock{};
    FullSince = 0;
    OpenHostDatagrams();
    SetCaption("");
    std::fprintf(stderr, "quandor: back in the game as %s at tick %u, the host at tick %u\n",
                 PlayerName(LocalWalker).c_str(), DemoTick, Welcome.Present);
    ShowMessage("Back in the game as " + PlayerName(LocalWalker));
}

// The stream alone carries the game when no datagram of the host's has come
// since the welcome: said once, and in the caption while it lasts.
void MindLink(uint32_t Now)
{
    const bool alone = !JoinDatagrams || (!DatagramsHeard && Now - WelcomedAt >= NetTcpAloneMs);
    if (alone && !TcpAloneTold) {
        std::fprintf(stderr, "quandor: no datagrams come from the host: the game runs on TCP alone; %s\n", TcpAloneCost);
        ShowMessage("The game runs on TCP alone: a lost packet holds it up");
        TcpAloneTold = true;
    }
    SetCaptionNote(alone ? TcpAloneNote : "");
}

// One tick of this joiner's present: its input goes to the host (once it
// has caught up with the host's present at the welcome) and runs here at once.
void JoinAdvance()
{
    const TNetInput in = SampleLocal();
    const bool inStep = DemoTick >= Welcome.Present;
    if (inStep) {
        TNetMessage m;
        m.Type = TNetType::Input;
        m.Tick = DemoTick;
        m.Input = in;
        SendToHost(m);
    }
    RollbackAdvance(in);
    if (inStep && DemoTick % NetClockInterval == 0)
        SendToHost(ClockMessage(HostClock));
}

void JoinTimer()
{
    std::string error;
    if (Reconnecting) {
        ServeReconnect();
        if (NetRole != TNetRole::Join)
            return;
    } else {
        ServeHostDatagrams();
        bool fatal = false;
        if (!ServeHost(error, fatal)) {
            if (fatal)
                GoAlone(error);
            else
                LoseHost(error, true);
        } else if (!Flush(HostSocket, HostOut, error)) {
            LoseHost(error, true);
        } else if (PlatTickCount() - LastHeard >= NetReconnectAfterMs) {
            LoseHost("nothing from it for " + std::to_string(NetReconnectAfterMs / 1000) + " seconds", false);
        }
        if (NetRole != TNetRole::Join)
            return;
    }
    const uint32_t now = PlatTickCount();
    RollbackSettle();
    const size_t inputsBefore = UnackedInputs.size();
    const uint32_t start = now;
    int ran = 0;
    // Catching up with the host's ticks that are here, then with its present
    // at the welcome, runs as many ticks as a few frames' time allows.
    while ((RollbackHasBundle(DemoTick) || DemoTick < Welcome.Present) && !RollbackFull() &&
           (ran == 0 || PlatTickCount() - start < 60)) {
        JoinAdvance();
        RollbackSettle();
        ++ran;
        if (!NetHooks.Running || !NetHooks.Running())
            break;
    }
    if (ran == 0 && !RollbackFull() && !SlowDown(NetClockAhead())) {
        JoinAdvance();
        ran = 1;
    }
    if (RollbackFull()) {
        if (FullSince == 0)
            FullSince = now ? now : 1;
    } else {
        FullSince = 0;
    }
    // What the caption says: joining again, a wait for the host, or who is missing.
    const std::string status = Reconnecting ? "reconnecting to the host"
                               : FullSince != 0 && now - FullSince >= NetWaitNoticeMs ? "waiting for the host"
                                                                                     : MissingOthers;
    if (status != CaptionStatus)
        SetCaption(status);
    if (Reconnecting)
        return;
    MindLink(now);
    SendHostDatagram(UnackedInputs.size() != inputsBefore);
    if (!Flush(HostSocket, HostOut, error))
        LoseHost(error, true);
    else if (HostOut.size() > MaxUnsent)
        GoAlone("it does not take this game's messages");
}

void AloneTimer()
{
    TNetBundle b;
    b.Tick = DemoTick;
    if (!LeftOthers) {
        // The host's walker stands still; the other joiners' become bots.
        LeftOthers = true;
        for (int w = 1; w < WalkerCount; ++w)
            if (WalkerIsPlayer[w] && w != LocalWalker)
                b.Entries.push_back({static_cast<uint8_t>(w), TNetChange::Leaves, {}});
    }
    TNetEntry host;
    host.Walker = 0;
    if (LocalWalker != 0)
        b.Entries.insert(b.Entries.begin(), host);
    TNetEntry own;
    own.Walker = static_cast<uint8_t>(LocalWalker);
    own.Input = SampleLocal();
    auto at = b.Entries.begin();
    while (at != b.Entries.end() && at->Walker < own.Walker)
        ++at;
    b.Entries.insert(at, own);
    // Its own bundle: final as it runs.
    RollbackReceive(b);
    RollbackAdvance(own.Input);
    RollbackSettle();
}

bool Recording() { return NetHooks.Recording && NetHooks.Recording(); }

bool WantSums(uint32_t Tick) { return (Tick + 1) % NetChecksumInterval == 0 || Recording(); }

// A tick whose inputs are final: a recording writes it; every so many
// ticks the host keeps its checksum and a joiner sends its own.
void OnConfirmed(const TNetBundle& B, const TRollbackSums& S)
{
    if (NetHooks.Confirmed && Recording())
        NetHooks.Confirmed(B, S.Parts);
    if ((B.Tick + 1) % NetChecksumInterval != 0 || S.Parts.empty())
        return;
    const std::vector<uint32_t> parts = NetChecksumParts(S.Parts, S.Players);
    if (NetRole == TNetRole::Host) {
        KeepOwnSum(B.Tick, parts);
    } else if (NetRole == TNetRole::Join) {
        TNetMessage c;
        c.Type = TNetType::Checksum;
        c.Tick = B.Tick;
        c.Parts = parts;
        SendToHost(c);
    }
}

// The camera, the light and the visible cells follow this machine's walker.
void ViewFrom(int Walker)
{
    LocalWalker = Walker;
    const TWalker& p = Walkers[LocalWalker];
    LookTarget[0] = static_cast<float>(p.Pos.X + p.Move.X);
    LookTarget[1] = static_cast<float>(p.Pos.Y + p.Move.Y);
    LookTarget[2] = static_cast<float>(p.Pos.Z + p.Move.Z);
    ResetCameraVectors();
    UpdateVisibility();
}

}  // namespace

std::string PlayerName(int Walker) { return "player " + std::to_string(Walker + 1); }

bool ParseNetAddress(const std::string& Text, bool PortOnlyAllowed, std::string& Host, uint16_t& Port)
{
    auto number = [](const std::string& s, uint16_t& out) {
        if (s.empty() || s.size() > 5)
            return false;
        unsigned v = 0;
        for (char c : s) {
            if (c < '0' || c > '9')
                return false;
            v = v * 10 + static_cast<unsigned>(c - '0');
        }
        if (v == 0 || v > 65535)
            return false;
        out = static_cast<uint16_t>(v);
        return true;
    };
    Host.clear();
    Port = NetDefaultPort;
    if (Text.empty())
        return PortOnlyAllowed;
    if (Text[0] == '[') {
        const size_t close = Text.find(']');
        if (close == std::string::npos)
            return false;
        Host = Text.substr(1, close - 1);
        if (close + 1 == Text.size())
            return !Host.empty();
        return Text[close + 1] == ':' && !Host.empty() && number(Text.substr(close + 2), Port);
    }
    if (PortOnlyAllowed && Text.find_first_not_of("0123456789") == std::string::npos)
        return number(Text, Port);
    const size_t colon = Text.rfind(':');
    if (colon == std::string::npos) {
        Host = Text;
        return true;
    }
    if (Text.find(':') != colon) {
        // A bare IPv6 address, without a port.
        Host = Text;
        return true;
    }
    Host = Text.substr(0, colon);
    return !Host.empty() && number(Text.substr(colon + 1), Port);
}

bool NetHost(const std::string& Address, uint16_t Port, std::string& Error)
{
    Listener = PlatNetListen(Address, Port, Error);
    if (!Listener)
        return false;
    std::string why;
    HostDatagrams = PlatNetDatagramListen(Address, Port, why);
    if (!HostDatagrams)
        std::fprintf(stderr, "quandor: no datagrams on port %u (%s); the streams carry the game\n",
                     static_cast<unsigned>(Port), why.c_str());
    NetRole = TNetRole::Host;
    HostSeedSource = RandomizeSource;
    RandomizeSource = HostSeed;
    std::fprintf(stderr, "quandor: hosting on %s port %u\n", Address.empty() ? "every interface" : Address.c_str(),
                 static_cast<unsigned>(Port));
    return true;
}

bool NetJoinStart(const std::string& Host, uint16_t Port, std::string& Error, const std::string& Token)
{
    HostSocket = PlatNetConnect(Host, Port, Error);
    if (!HostSocket)
        return false;
    NetRole = TNetRole::Join;
    JoinHostName = Host;
    JoinHostPort = Port;
    TNetMessage hello;
    hello.Type = TNetType::Hello;
    hello.Version = NetProtocolVersion;
    hello.Text = QUANDOR_VERSION;
    hello.Token = Token.substr(0, MaxNetStringBytes);
    SendToHost(hello);
    return true;
}

int NetJoinPoll(std::string& Error)
{
    if (!Connected) {
        const int c = PlatNetConnectDone(HostSocket, Error);
        if (c <= 0)
            return c;
        Connected = true;
        LastHeard = PlatTickCount();
    }
    bool fatal = false;
    if (!Flush(HostSocket, HostOut, Error) || !ServeHost(Error, fatal)) {
        PlatNetClose(HostSocket);
        HostSocket = 0;
        NetRole = TNetRole::None;
        return -1;
    }
    return Welcomed ? 1 : 0;
}

const std::string& NetJoinMapName() { return Welcome.Text; }
const std::string& NetJoinToken() { return Welcome.Token; }
const std::string& NetJoinMapText() { return Welcome.MapText; }

uint32_t NetJoinSeed() { return NextSeed < Welcome.Seeds.size() ? Welcome.Seeds[NextSeed++] : 0; }

void NetRecordMap(const std::string& Name, const std::string& Text)
{
    MapName = Name;
    MapText = Text;
}

void NetStartupDone(bool Started)
{
    if (NetRole == TNetRole::None)
        return;
    if (!Started) {
        NetFinish();
        return;
    }
    StartedUp = true;
    LocalControls = TWalker{};
    PlayerControls = &LocalControls;
    RollbackBegin();
    RollbackConfirmedHook = OnConfirmed;
    RollbackWantSums = WantSums;
    if (NetRole == TNetRole::Join) {
        if (Welcome.Walker >= WalkerCount || Welcome.Walker == 0) {
            std::fprintf(stderr, "quandor: the host's walker %u is not in this game\n", Welcome.Walker);
            GoAlone("its game has fewer walkers than it said");
        } else {
            ViewFrom(Welcome.Walker);
        }
    }
}

void NetStartPlayback(int Walker)
{
    Playback = true;
    StartedUp = true;
    LocalControls = TWalker{};
    PlayerControls = &LocalControls;
    if (Walker > 0 && Walker < WalkerCount)
        ViewFrom(Walker);
}

void NetTimer()
{
    switch (NetRole) {
    case TNetRole::Host: HostTimer(); break;
    case TNetRole::Join: JoinTimer(); break;
    case TNetRole::Alone: AloneTimer(); break;
    case TNetRole::None: break;
    }
}

int NetFilterKeyDown(int Key)
{
    if ((NetRole == TNetRole::None && !Playback) || !StartedUp)
        return Key;
    if (Key == VKEY_SPACE) {
        if (PendingSpaces < 255)
            ++PendingSpaces;
        return 0;
    }
    if (Key == 'C') {
        if (PendingModes < 255)
            ++PendingModes;
        return 0;
    }
    return Key;
}

void NetBeforeHandler()
{
    if (NetRole == TNetRole::None && !Playback)
        return;
    // The handlers' own work (a new rendering context paints textures from
    // the generator) must not move the game's one random sequence.
    SavedSeedInHandler = RandSeed;
    LocalControls.Face.X = std::nan("1");
    LocalControls.Face.Z = std::nan("1");
}

void NetAfterHandler()
{
    if (NetRole == TNetRole::None && !Playback)
        return;
    RandSeed = SavedSeedInHandler;
    if (!std::isnan(LocalControls.Face.X) || !std::isnan(LocalControls.Face.Z)) {
        FaceSet = true;
        FaceX = LocalControls.Face.X;
        FaceZ = LocalControls.Face.Z;
    }
}

void NetApplyBundle(const TNetBundle& B, bool Repaint)
{
    bool recolour = false;
    for (const TNetEntry& e : B.Entries) {
        if (e.Walker >= MaxWalkers || static_cast<int>(e.Walker) >= WalkerCount)
            continue;
        TWalker& w = Walkers[e.Walker];
        if (e.Change == TNetChange::Leaves) {
            // Back to a bot, in the bots' mode, which it carries already.
            if (e.Walker != 0)
                WalkerIsPlayer[e.Walker] = false;
            continue;
        }
        if (e.Change == TNetChange::Joins)
            WalkerIsPlayer[e.Walker] = true;
        if (!WalkerIsPlayer[e.Walker])
            continue;
        SetControls(w, e.Input.Controls);
        if (e.Input.HasFace && std::isfinite(e.Input.FaceX) && std::isfinite(e.Input.FaceZ)) {
            w.Face.X = e.Input.FaceX;
            w.Face.Z = e.Input.FaceZ;
        }
        for (int i = 0; i < e.Input.Spaces; ++i)
            RecolorPalette();
        recolour = recolour || e.Input.Spaces > 0;
        for (int i = 0; i < e.Input.Modes; ++i) {
            Walkers[0].Mode = Walkers[0].Mode == 4 ? 0 : Walkers[0].Mode + 1;
            for (int k = 1; k < WalkerCount; ++k)
                Walkers[k].Mode = Walkers[0].Mode;
        }
    }
    if (recolour && Repaint)
        NetRecolour();
}

void NetRecolour()
{
    if (!NetHooks.Recolour)
        return;
    // Painting the new textures draws from the generator as much as this
    // machine's texture setting asks; the game's sequence stays as it was.
    const uint32_t seed = RandSeed;
    NetHooks.Recolour();
    RandSeed = seed;
}

std::vector<uint32_t> NetChecksumParts()
{
    uint32_t players = 0;
    for (int w = 0; w < MaxWalkers; ++w)
        if (WalkerIsPlayer[w])
            players |= 1u << w;
    return NetChecksumParts(StateChecksumParts(), players);
}

std::vector<uint32_t> NetChecksumParts(std::vector<uint32_t> parts, uint32_t players)
{
    // The camera and the picture's settings are each machine's own.
    if (parts.size() > SumSettings) {
        parts[SumCamera] = 0;
        parts[SumSettings] = 0;
    }
    // Which walkers players drive goes with the walker count.
    if (parts.size() > SumWalkerCount)
        parts[SumWalkerCount] ^= players * 2654435761u;
    return parts;
}

uint32_t NetSlowdowns() { return Slowdowns; }

double NetClockAhead()
{
    if (NetRole == TNetRole::Join)
        return HostClock.Ahead();
    double ahead = 0;
    // A missing player's clock is not heard: it does not hold the host's back.
    const uint32_t now = PlatTickCount();
    if (NetRole == TNetRole::Host)
        for (const TPeer& p : Peers)
            if (!p.Gone && p.Walker >= 0 && p.Ready && now - p.LastHeardAt < NetWaitNoticeMs && p.Clock.Ahead() > ahead)
                ahead = p.Clock.Ahead();
    return ahead;
}

int NetFinish()
{
    if (NetRole == TNetRole::Host && Listener)
        std::fprintf(stderr, "quandor: network game over at tick %u: %u players' checksums compared, %u differed\n",
                     DemoTick, SumsCompared, SumsDiffered);
    if (NetRole != TNetRole::None && StartedUp && !Playback)
        std::fprintf(stderr, "quandor: prediction: %u ticks confirmed, %u corrections, %u ticks run again; slowed %u times\n",
                     RollbackConfirmedCount(), RollbackCorrections(), RollbackResimulatedTicks(), Slowdowns);
    // Each peer then reads that this machine left, not a broken link.
    std::vector<int> streams;
    TNetMessage end;
    end.Type = TNetType::End;
    for (TPeer& p : Peers)
        if (!p.Gone && p.Socket) {
            if (p.Walker >= 0)
                p.Out += EncodeNetMessage(end);
            std::string ignored;
            Flush(p.Socket, p.Out, ignored);
            streams.push_back(p.Socket);
            p.Gone = true;
        }
    if (Listener)
        PlatNetClose(Listener);
    Listener = 0;
    PlatNetClose(HostDatagrams);
    HostDatagrams = 0;
    PlatNetClose(JoinDatagrams);
    JoinDatagrams = 0;
    CloseOldHostSockets();
    if (HostSocket && Reconnecting) {
        PlatNetClose(HostSocket);
        HostSocket = 0;
    }
    if (HostSocket) {
        std::string ignored;
        Flush(HostSocket, HostOut, ignored);
        streams.push_back(HostSocket);
    }
    PlatNetEndStreams(streams, NetEndWaitMs);
    HostSocket = 0;
    NetPortMapStop();
    return ExitStatus;
}

void ResetNetGlobals()
{
    NetRole = TNetRole::None;
    NetFinish();
    LocalControls = TWalker{};
    FaceSet = false;
    FaceX = FaceZ = 0;
    PendingSpaces = PendingModes = 0;
    ExitStatus = 0;
    OutOfStepShown = false;
    Playback = false;
    StartedUp = false;
    SavedSeedInHandler = 0;
    Peers.clear();
    History.clear();
    HistoryAt.clear();
    RanAt.clear();
    OwnInputs.clear();
    NextBundle = 0;
    MissingShown.clear();
    HostClock = TClock{};
    FullSince = 0;
    LastSlowTick = 0;
    Slowdowns = 0;
    ResetRollbackGlobals();
    HostSeeds.clear();
    HostSeedSource = nullptr;
    MapName.clear();
    MapText.clear();
    OwnSums.clear();
    SumsCompared = SumsDiffered = 0;
    Connected = false;
    HostDecoder = TNetDecoder{MaxNetHostMessage};
    HostOrder = TNetOrder{TNetOrder::FromHost};
    HostOut.clear();
    Welcome = TNetMessage{};
    Welcomed = false;
    NextSeed = 0;
    LastHeard = 0;
    MissingOthers.clear();
    HostEnded = false;
    LeftOthers = false;
    JoinHostName.clear();
    JoinHostPort = 0;
    Reconnecting = false;
    Tries = 0;
    TryStart = NextTryAt = 0;
    WelcomedAt = 0;
    DatagramsHeard = TcpAloneTold = false;
    CaptionStatus.clear();
    CaptionNote.clear();
    Tokens.clear();
    TokenOrder.clear();
    HostDatagramAddress = TNetAddress{};
    UnackedInputs.clear();
    BundlesTaken = 0;
    EarlyBundles.clear();
    LastJoinDatagramAt = 0;
}
