// The browser backend's network: a page has no sockets, so every network
// call fails with the reason, and a game started to host or join says so.
#include "platform/platform.h"

namespace {

const char* const NoSockets = "a page in a browser has no network sockets";

}  // namespace

int PlatNetListen(const std::string&, uint16_t, std::string& Error)
{
    Error = NoSockets;
    return 0;
}

int PlatNetDatagramListen(const std::string&, uint16_t, std::string& Error)
{
    Error = NoSockets;
    return 0;
}

int PlatNetAccept(int, std::string&, std::string& Error)
{
    Error = NoSockets;
    return 0;
}

int PlatNetConnect(const std::string&, uint16_t, std::string& Error)
{
    Error = NoSockets;
    return 0;
}

int PlatNetConnectDone(int, std::string& Error)
{
    Error = NoSockets;
    return -1;
}

TNetResult PlatNetSend(int, const void*, size_t) { return {TNetStatus::Failed, 0, NoSockets}; }
TNetResult PlatNetReceive(int, void*, size_t) { return {TNetStatus::Failed, 0, NoSockets}; }

int PlatNetDatagramToPeer(int, TNetAddress&, std::string& Error)
{
    Error = NoSockets;
    return 0;
}

TNetResult PlatNetSendTo(int, const TNetAddress&, const void*, size_t) { return {TNetStatus::Failed, 0, NoSockets}; }
TNetResult PlatNetReceiveFrom(int, TNetAddress&, void*, size_t) { return {TNetStatus::Failed, 0, NoSockets}; }
void PlatNetEndStreams(const std::vector<int>&, uint32_t) {}
void PlatNetClose(int) {}

bool PlatNetConnectRefused(int) { return false; }

// No router can be asked from a page.
void PlatPortMapStart(uint16_t, uint32_t) {}
TPortMapState PlatPortMapState()
{
    TPortMapState s;
    s.Kind = TPortMapState::Failed;
    s.Why = NoSockets;
    return s;
}
void PlatPortMapStop() {}
