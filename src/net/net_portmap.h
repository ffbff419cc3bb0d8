// The host's port mapping: the router in front of it is asked to forward the
// game's port, and the host is told, in one line on stderr and in the
// caption, what address to give the others or which port to forward by hand.
// The asking runs in the platform's background; the game never waits for it.
#pragma once

#include <cstdint>
#include <string>

// The lease asked for; it is renewed at half its time while the game runs.
// QUANDOR_PORT_MAPPING_LEASE (seconds) gives another, for tests.
constexpr uint32_t NetPortMapLeaseSeconds = 600;

// Starts asking for Port, unless Address (where the host listens) is a
// loopback one, which no router forwards to. Called after NetHost.
void NetPortMapStart(const std::string& Address, uint16_t Port);
// Called by the host's timer: true once, when the router's answer is here
// (its line has then been written and the caption's notice set).
bool NetPortMapServe();
// What the caption carries after the program's name; empty without it.
const std::string& NetPortMapNotice();
// Removes the mapping; the notice goes too.
void NetPortMapStop();
