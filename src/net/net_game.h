// The network game in lockstep: every machine runs tick T only with every
// player's input for T, which the host gathers and sends to all as the
// bundle of T. Players send their input a few ticks ahead, so that a round
// trip on a LAN costs no frame. The host is player 1 on walker 0; a joiner
// takes the lowest free bot walker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/net_proto.h"

enum class TNetRole { None, Host, Join, Alone };

// What the game above hands the network game: how a tick runs with every
// player's input (recorded and stepped, then drawn), how the game ends,
// whether its timer still runs, and new textures after new colours.
struct TNetHooks {
    void (*RunTick)(const TNetBundle& Bundle);
    void (*EndGame)();
    bool (*Running)();
    void (*Recolour)();
};
extern TNetHooks NetHooks;

// None without network options; Alone once a joiner's host has gone.
extern TNetRole NetRole;

// Ticks ahead that a player's input is sent; checksums every so many ticks;
// after WaitNoticeMs the caption says who is waited for; a connection that
// is not playing within DropMs, and a player the game has waited DropMs
// for in all, are dropped (a joiner goes on alone when the host is silent).
constexpr uint32_t NetInputLead = 3;
constexpr uint32_t NetChecksumInterval = 16;
constexpr uint32_t NetWaitNoticeMs = 1000;
constexpr uint32_t NetDropMs = 5000;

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
// the playback of a network game's demo).
void NetApplyBundle(const TNetBundle& Bundle);

// The part of the state that must agree on every machine.
std::vector<uint32_t> NetChecksumParts();

// Closes the sockets; the exit status (1 when this game fell out of step).
int NetFinish();

// The walker of player n is n - 1.
std::string PlayerName(int Walker);

void ResetNetGlobals();
