// The host's port mapping, as the platform runs it, and what the host is told.
#include "net/net_portmap.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

namespace {

// Asks the platform to map the host's port and reports the outcome once. NetPortMapStart records
// the port and hands it over with a lease time; NetPortMapServe then polls the platform's state
// until it is Mapped or Failed, clears Asking and lets Tell write the stderr line and set Notice.
// A nonzero MappedPort means a request was made, which is what NetPortMapStop goes by.
bool Asking = false;
uint16_t MappedPort = 0;
std::string Notice;

// Compares the text only. An empty address, which listens on every interface, does not match, so a
// mapping is asked for.
bool Loopback(const std::string& Address)
{
    return Address.rfind("127.", 0) == 0 || Address == "::1" || Address == "localhost";
}

// 10/8, 172.16/12, 192.168/16, 100.64/10 (a provider's NAT), 169.254/16.
bool PrivateAddress(const std::string& A)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(A.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4)
        return false;
    return a == 10 || (a == 172 && b >= 16 && b < 32) || (a == 192 && b == 168) || (a == 100 && b >= 64 && b < 128) ||
           (a == 169 && b == 254);
}

uint32_t Lease()
{
    const char* e = std::getenv("QUANDOR_PORT_MAPPING_LEASE");
    const long v = e ? std::strtol(e, nullptr, 10) : 0;
    // Text without a number parses as 0, and 0, negative values and 86400 or more fall back to the
    // default; 86399 is the longest lease taken.
    return v > 0 && v < 86400 ? static_cast<uint32_t>(v) : NetPortMapLeaseSeconds;
}

void Tell(const TPortMapState& S)
{
    const std::string port = std::to_string(MappedPort);
    if (S.Kind == TPortMapState::Mapped) {
        const std::string publicPort = std::to_string(S.PublicPort);
        std::string line = "quandor: the router forwards port " + port + " (TCP and UDP) to this machine, by " + S.Via;
        if (S.PublicAddress.empty()) {
            line += ", and did not say its outside address: the others join this network's public address, port " +
                    publicPort;
            Notice = "others join port " + publicPort + " of this network's public address";
        } else {
            const std::string at = S.PublicAddress + ":" + publicPort;
            line += ": the others join " + at + " (--join " + at + ")";
            if (PrivateAddress(S.PublicAddress))
                line += "; that is a private address: another router or the provider's lies beyond this one, "
                        "and players out on the internet may not get through";
            Notice = "others join " + at;
        }
        std::fprintf(stderr, "%s\n", line.c_str());
        return;
    }
    std::fprintf(stderr, "quandor: %s (%s): forward port %s, TCP and UDP, to this machine on the router by hand\n",
                 S.Answered ? "the router mapped no port" : "no router answered to map the port", S.Why.c_str(),
                 port.c_str());
    Notice = "forward port " + port + " (TCP and UDP) to this machine";
}

}  // namespace

void NetPortMapStart(const std::string& Address, uint16_t Port)
{
    if (Loopback(Address))
        return;
    MappedPort = Port;
    Asking = true;
    Notice.clear();
    PlatPortMapStart(Port, Lease());
}

bool NetPortMapServe()
{
    if (!Asking)
        return false;
    const TPortMapState s = PlatPortMapState();
    if (s.Kind != TPortMapState::Mapped && s.Kind != TPortMapState::Failed)
        return false;
    // Cleared before telling, so later timer calls return at the top and the line is written once.
    Asking = false;
    Tell(s);
    return true;
}

const std::string& NetPortMapNotice() { return Notice; }

void NetPortMapStop()
{
    // A loopback host never set MappedPort, so the platform is not asked to stop what was not
    // started.
    if (MappedPort)
        PlatPortMapStop();
    Asking = false;
    MappedPort = 0;
    Notice.clear();
}
