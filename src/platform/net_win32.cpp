// Network sockets of the Windows backend: Winsock TCP, non-blocking, with
// Nagle's algorithm off. Handles index a table of the system's sockets.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>
#include <vector>

#include "platform/platform.h"

namespace {

// Turns TCP operations into calls that return at once, with results the caller polls.
// PlatNetListen and PlatNetConnect resolve an address, try the results in turn and store the first
// usable socket with Add; PlatNetAccept adds one for each peer it takes. The other calls look a
// handle up through Get, and PlatNetClose frees its slot for Add to reuse. A connecting caller
// polls PlatNetConnectDone until it gives 1 before it sends or receives. The table has no lock, so
// calls must not overlap across threads.
std::vector<SOCKET> Sockets;  // handle h is Sockets[h - 1]

// Starts Winsock on first use. Only success is remembered, so a failed start is tried again at the
// next call. Resolve is the one caller, which is enough because every handle comes, directly or
// through a listener, from a call that resolved first.
bool Started()
{
    static bool started = false;
    if (!started) {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    return started;
}

std::string SystemError(const char* What, int Code)
{
    char text[256] = "";
    // No insert arguments are passed, so inserts in the message must be ignored. On failure the
    // buffer stays empty and the number is used: code 10061 would give "error 10061".
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(Code), 0, text,
                   sizeof text, nullptr);
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == '.'))
        t.pop_back();
    if (t.empty())
        t = "error " + std::to_string(Code);
    return std::string(What) + ": " + t;
}

// Fills the first freed slot before growing the table. With slots 1 and 3 in use, the next socket
// gets handle 2.
int Add(SOCKET s)
{
    for (size_t i = 0; i < Sockets.size(); ++i)
        if (Sockets[i] == INVALID_SOCKET) {
            Sockets[i] = s;
            return static_cast<int>(i + 1);
        }
    Sockets.push_back(s);
    return static_cast<int>(Sockets.size());
}

SOCKET Get(int h)
{
    // With three slots, handles 1 to 3 pass; 0, -1 and 4 give INVALID_SOCKET, as does a closed
    // slot.
    if (h < 1 || static_cast<size_t>(h) > Sockets.size())
        return INVALID_SOCKET;
    return Sockets[static_cast<size_t>(h) - 1];
}

void Prepare(SOCKET s)
{
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    BOOL one = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

// On success the caller owns the list and must release it with freeaddrinfo; on failure it gets
// null and Error is set. The lookup is synchronous, so a slow name server holds up the caller even
// though the sockets never wait.
addrinfo* Resolve(const std::string& Host, uint16_t Port, bool Passive, std::string& Error)
{
    if (!Started()) {
        Error = "the network cannot be started";
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = Passive ? AI_PASSIVE : 0;
    const std::string port = std::to_string(Port);
    addrinfo* list = nullptr;
    // A null host with AI_PASSIVE yields the wildcard addresses, which is how an empty listen
    // address comes to mean every interface.
    const int r = getaddrinfo(Host.empty() ? nullptr : Host.c_str(), port.c_str(), &hints, &list);
    if (r != 0) {
        Error = SystemError(("cannot resolve '" + Host + "'").c_str(), r);
        return nullptr;
    }
    return list;
}

std::string AddressText(const sockaddr* a)
{
    char text[INET6_ADDRSTRLEN + 8] = "?";
    std::string out;
    if (a->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(a);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        out.append(text);
        out.push_back(':');
        out.append(std::to_string(ntohs(v4->sin_port)));
    } else if (a->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        out.push_back('[');
        out.append(text);
        out.append("]:");
        out.append(std::to_string(ntohs(v6->sin6_port)));
    } else {
        out.append(text);
    }
    return out;
}

}  // namespace

int PlatNetListen(const std::string& Address, uint16_t Port, std::string& Error)
{
    addrinfo* list = Resolve(Address, Port, true, Error);
    if (!list)
        return 0;
    // Without an address, the IPv6 wildcard, which also takes IPv4, comes first.
    std::vector<addrinfo*> order;
    for (addrinfo* a = list; a; a = a->ai_next)
        if (Address.empty() && a->ai_family == AF_INET6)
            order.insert(order.begin(), a);
        else
            order.push_back(a);
    int result = 0;
    for (addrinfo* a : order) {
        // One listener is enough, so the first address that works ends the search.
        if (result)
            break;
        SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            Error = SystemError("socket", WSAGetLastError());
            continue;
        }
        DWORD zero = 0;
        // Windows makes IPv6 sockets IPv6-only by default, and the option must be changed before
        // bind.
        if (a->ai_family == AF_INET6 && Address.empty())
            setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&zero), sizeof zero);
        BOOL exclusive = TRUE;
        setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
        if (bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 || listen(s, 8) != 0) {
            Error = SystemError(("cannot listen on " + AddressText(a->ai_addr)).c_str(), WSAGetLastError());
            closesocket(s);
            continue;
        }
        Prepare(s);
        result = Add(s);
        // Drops the message of an earlier address that failed, since the call as a whole
        // succeeded.
        Error.clear();
    }
    // The pointers in order lead into this list, so it is freed only after the loop.
    freeaddrinfo(list);
    return result;
}

int PlatNetAccept(int Listener, std::string& Peer, std::string& Error)
{
    Error.clear();
    sockaddr_storage from{};
    int length = sizeof from;
    SOCKET s = accept(Get(Listener), reinterpret_cast<sockaddr*>(&from), &length);
    if (s == INVALID_SOCKET) {
        const int e = WSAGetLastError();
        // Nothing waiting, or a peer that left before it was accepted, is no failure of the
        // listener: 0 with an empty Error.
        if (e != WSAEWOULDBLOCK && e != WSAECONNRESET && e != WSAEINTR)
            Error = SystemError("accept", e);
        return 0;
    }
    Prepare(s);
    Peer = AddressText(reinterpret_cast<sockaddr*>(&from));
    return Add(s);
}

int PlatNetConnect(const std::string& Host, uint16_t Port, std::string& Error)
{
    addrinfo* list = Resolve(Host, Port, false, Error);
    if (!list)
        return 0;
    int result = 0;
    for (addrinfo* a = list; a && !result; a = a->ai_next) {
        SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            Error = SystemError("socket", WSAGetLastError());
            continue;
        }
        // Must come before connect, which would otherwise wait for the handshake. Now it normally
        // reports WSAEWOULDBLOCK, which counts as started, and the outcome is left to
        // PlatNetConnectDone.
        Prepare(s);
        if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 && WSAGetLastError() != WSAEWOULDBLOCK) {
            Error = SystemError(("cannot connect to " + AddressText(a->ai_addr)).c_str(), WSAGetLastError());
            closesocket(s);
            continue;
        }
        result = Add(s);
        Error.clear();
    }
    freeaddrinfo(list);
    return result;
}

int PlatNetConnectDone(int Socket, std::string& Error)
{
    // Writable means connected; a failed attempt shows in the except set.
    const SOCKET s = Get(Socket);
    fd_set w, x;
    FD_ZERO(&w);
    FD_ZERO(&x);
    FD_SET(s, &w);
    FD_SET(s, &x);
    timeval none{0, 0};
    // Winsock ignores the first argument. The zero timeout makes this a poll, and select leaves in
    // each set only the sockets that are ready.
    const int r = select(0, nullptr, &w, &x, &none);
    if (r == SOCKET_ERROR) {
        Error = SystemError("select", WSAGetLastError());
        return -1;
    }
    if (FD_ISSET(s, &x)) {
        int e = 0;
        int length = sizeof e;
        // The reason for a failed attempt is kept on the socket, not in WSAGetLastError.
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&e), &length);
        Error = SystemError("cannot connect", e);
        return -1;
    }
    return FD_ISSET(s, &w) ? 1 : 0;
}

TNetResult PlatNetSend(int Socket, const void* Data, size_t Size)
{
    // Caps a call at 1 MiB so that the size fits an int. Of 3 MiB at most 1048576 bytes go out,
    // and the caller sends the rest from the returned Bytes onward.
    const int chunk = Size > 1 << 20 ? 1 << 20 : static_cast<int>(Size);
    const int n = send(Get(Socket), static_cast<const char*>(Data), chunk, 0);
    if (n != SOCKET_ERROR)
        return {TNetStatus::Ok, static_cast<size_t>(n), {}};
    const int e = WSAGetLastError();
    if (e == WSAEWOULDBLOCK || e == WSAEINTR)
        return {TNetStatus::WouldBlock, 0, {}};
    return {TNetStatus::Failed, 0, SystemError("send", e)};
}

TNetResult PlatNetReceive(int Socket, void* Data, size_t Size)
{
    const int chunk = Size > 1 << 20 ? 1 << 20 : static_cast<int>(Size);
    const int n = recv(Get(Socket), static_cast<char*>(Data), chunk, 0);
    if (n > 0)
        return {TNetStatus::Ok, static_cast<size_t>(n), {}};
    // Zero bytes marks the orderly end of the peer's stream, unlike WouldBlock, where more may
    // still come.
    if (n == 0)
        return {TNetStatus::Closed, 0, {}};
    const int e = WSAGetLastError();
    if (e == WSAEWOULDBLOCK || e == WSAEINTR)
        return {TNetStatus::WouldBlock, 0, {}};
    return {TNetStatus::Failed, 0, SystemError("receive", e)};
}

void PlatNetClose(int Socket)
{
    const SOCKET s = Get(Socket);
    if (s == INVALID_SOCKET)
        return;
    closesocket(s);
    // The slot is emptied, not erased, so other handles keep their numbers. Closing again does
    // nothing until Add reuses the slot; from then on the old number means the new socket.
    Sockets[static_cast<size_t>(Socket) - 1] = INVALID_SOCKET;
}
