// The network game: the host gathers every player's input for tick T and
// sends it to all as the bundle of T, which makes T final. Every machine runs
// its own input at once and predicts the others' until their bundle comes
// (net/rollback.h). A machine whose clock runs ahead of the others' slows by
// a frame now and then. The host is player 1 on walker 0; a joiner takes the
// lowest free bot walker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/net_proto.h"

enum class TNetRole { None, Host, Join, Alone };

// What the game above hands the network game: how a tick runs with every
// player's input (stepped, then drawn), how the game ends, whether its timer
// still runs, new textures after new colours; a tick whose inputs are final,
// with the state's checksum parts after it (for a recording), whether a
// recording wants them, and a frame of the present drawn again without a tick.
struct TNetHooks {
    void (*RunTick)(const TNetBundle& Bundle);
    void (*EndGame)();
    bool (*Running)();
    void (*Recolour)();
    void (*Confirmed)(const TNetBundle& Bundle, const std::vector<uint32_t>& Parts);
    bool (*Recording)();
    void (*Frame)();
};
extern TNetHooks NetHooks;

// None without network options; Alone once a joiner's host has gone.
extern TNetRole NetRole;

// Ticks ahead that a player's input is sent (none: it runs at once);
// checksums every so many ticks; a player not heard from for WaitNoticeMs is
// named missing in the captions; a connection that is not playing within
// DropMs is dropped. Clocks are compared every ClockInterval ticks; a
// machine whose clock runs SlowAhead ticks ahead of another's slows by a
// frame, at most once every SlowGap ticks.
constexpr uint32_t NetInputLead = 0;
constexpr uint32_t NetChecksumInterval = 16;
constexpr uint32_t NetWaitNoticeMs = 1000;
constexpr uint32_t NetDropMs = 5000;
// The host waits for a player's input of a tick at most LateMs after it ran
// the tick; then the tick's bundle goes with the player's newest known
// controls, and the player's machine takes them through its rollback. A
// player not heard from for DropMs stands still, and is dropped after KeepMs:
// until then its walker is kept for it to join again.
constexpr uint32_t NetLateMs = 250;
constexpr uint32_t NetKeepMs = 60000;
// A joiner that has heard nothing from the host for ReconnectAfterMs joins
// its game again over a new connection, one try every RetryMs, until KeepMs
// after the host was last heard; then it goes on alone.
constexpr uint32_t NetReconnectAfterMs = 3000;
constexpr uint32_t NetRetryMs = 1000;
// No datagram from the other side within TcpAloneMs of the welcome: the game
// with it runs on the stream alone, which is said.
constexpr uint32_t NetTcpAloneMs = 3000;
constexpr uint32_t NetClockInterval = 4;
constexpr double NetSlowAhead = 1.0;
constexpr uint32_t NetSlowGap = 24;

// Host: listens on Address (empty: every interface) and Port. Called before
// start-up, after the seed source is set.
bool NetHost(const std::string& Address, uint16_t Port, std::string& Error);

// Joiner: connects (to each address of Host in turn) and greets, with the
// token of an earlier join to get that walker back; NetJoinPoll then says
// when the welcome is here (1), not yet (0) or the join failed (-1, with
// Error).
bool NetJoinStart(const std::string& Host, uint16_t Port, std::string& Error, const std::string& Token = "");
int NetJoinPoll(std::string& Error);
// What the welcome brought: the map and the walker.
const std::string& NetJoinMapName();
const std::string& NetJoinMapText();
// The token that gets this player's walker back on a later join.
const std::string& NetJoinToken();
uint32_t NetJoinSeed();  // the host's seeds, in the order it drew them

// "HOST", "HOST:PORT", "[V6]:PORT" or "PORT" split; false on a bad port.
bool ParseNetAddress(const std::string& Text, bool PortOnlyAllowed, std::string& Host, uint16_t& Port);

// Start-up's map text, for joiners.
void NetRecordMap(const std::string& Name, const std::string& Text);

// After FormCreate: the local player's walker, camera and controls.
void NetStartupDone(bool Started);

// The playback of a network game's demo: seen from Walker, with the keys
// filtered as in the game.
void NetStartPlayback(int Walker);

// The timer: serves the network and runs the ticks whose bundles are here.
void NetTimer();

// The key and mouse handlers of a network game: Space and C become the
// player's input (the handler gets key 0, so Shift and Ctrl still count),
// and a mouse look's facing is taken as input.
int NetFilterKeyDown(int Key);
void NetBeforeHandler();
void NetAfterHandler();

// One tick's inputs, applied to the walkers before the tick runs (also by
// the playback of a network game's demo); new colours are painted at once
// unless Repaint is false.
void NetApplyBundle(const TNetBundle& Bundle, bool Repaint = true);
// New textures from the palette; the game's random sequence stays.
void NetRecolour();

// The part of the state that must agree on every machine: of the state now,
// or of state checksum parts taken with the given players.
std::vector<uint32_t> NetChecksumParts();
std::vector<uint32_t> NetChecksumParts(std::vector<uint32_t> Parts, uint32_t Players);

// How often this machine slowed by a frame to stay with the others' clocks,
// and how far ahead of them it is now, in ticks (the most of its peers').
uint32_t NetSlowdowns();
double NetClockAhead();

// Closes the sockets; the exit status (1 when this game fell out of step).
int NetFinish();

// The walker of player n is n - 1.
std::string PlayerName(int Walker);

void ResetNetGlobals();
