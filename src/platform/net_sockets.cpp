// Network sockets of the desktop and Windows backends: one shape for both,
// over the system calls of net_system.h. Handles index a table of the
// system's sockets; a connection being made keeps the addresses left to try.
#include <cstring>
#include <vector>

#include "platform/net_system.h"
#include "platform/platform.h"

namespace {

struct TSocket {
    bool Used = false;
    bool Failed = false;  // a connection none of whose addresses answered
    bool Stream = false;  // a connection: closed gracefully
    TSysSocket S = NoSysSocket;
    // A connection being made: every address of the name, the one tried now,
    // when it was started, and what each failed one answered.
    std::vector<sockaddr_storage> Addresses;
    std::vector<TSysAddressLength> Lengths;
    size_t Trying = 0;
    uint32_t TryStart = 0;
    std::string Failures;
    size_t Refusals = 0;  // addresses that refused: nothing listens there
};

std::vector<TSocket> Sockets;  // handle h is Sockets[h - 1]

int Add(TSocket S)
{
    for (size_t i = 0; i < Sockets.size(); ++i)
        if (!Sockets[i].Used) {
            S.Used = true;
            Sockets[i] = std::move(S);
            return static_cast<int>(i + 1);
        }
    S.Used = true;
    Sockets.push_back(std::move(S));
    return static_cast<int>(Sockets.size());
}

TSocket* Get(int h)
{
    if (h < 1 || static_cast<size_t>(h) > Sockets.size() || !Sockets[static_cast<size_t>(h) - 1].Used)
        return nullptr;
    return &Sockets[static_cast<size_t>(h) - 1];
}

std::string SystemError(const std::string& What, int Code) { return What + ": " + SysNetErrorText(Code); }

// Built by appending: GCC warns of overlaps that are not there in the
// concatenation of temporaries.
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

// Every address of Host (empty and Passive: the wildcards), in the
// resolver's order; empty with Error when there is none.
struct TAddress {
    sockaddr_storage Address;
    TSysAddressLength Length;
    int Family, Type, Protocol;
};

std::vector<TAddress> Resolve(const std::string& Host, uint16_t Port, int Type, bool Passive, std::string& Error)
{
    std::vector<TAddress> out;
    if (!SysNetStart(Error))
        return out;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = Type;
    hints.ai_protocol = Type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP;
    hints.ai_flags = Passive ? AI_PASSIVE : 0;
    const std::string port = std::to_string(Port);
    addrinfo* list = nullptr;
    const int r = getaddrinfo(Host.empty() ? nullptr : Host.c_str(), port.c_str(), &hints, &list);
    if (r != 0) {
        Error = "cannot resolve '" + Host + "': " + SysResolveErrorText(r);
        return out;
    }
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        TAddress t{};
        std::memcpy(&t.Address, a->ai_addr, a->ai_addrlen);
        t.Length = static_cast<TSysAddressLength>(a->ai_addrlen);
        t.Family = a->ai_family;
        t.Type = a->ai_socktype;
        t.Protocol = a->ai_protocol;
        out.push_back(t);
    }
    freeaddrinfo(list);
    if (out.empty())
        Error = "cannot resolve '" + Host + "': no address";
    return out;
}

// A listening stream or a bound datagram socket on the first address that
// takes it; without an address, the IPv6 wildcard, which also takes IPv4,
// comes first.
int Bind(const std::string& Address, uint16_t Port, int Type, std::string& Error)
{
    std::vector<TAddress> list = Resolve(Address, Port, Type, true, Error);
    std::vector<TAddress> order;
    for (const TAddress& a : list)
        if (Address.empty() && a.Family == AF_INET6)
            order.insert(order.begin(), a);
        else
            order.push_back(a);
    for (const TAddress& a : order) {
        const TSysSocket s = SysSocket(a.Family, a.Type, a.Protocol);
        if (s == NoSysSocket) {
            Error = SystemError("socket", SysNetError());
            continue;
        }
        SysListenOptions(s, a.Family == AF_INET6 && Address.empty());
        const sockaddr* at = reinterpret_cast<const sockaddr*>(&a.Address);
        if (bind(s, at, a.Length) != 0 || (Type == SOCK_STREAM && listen(s, 8) != 0)) {
            Error = SystemError("cannot listen on " + AddressText(at), SysNetError());
            SysClose(s);
            continue;
        }
        Error.clear();
        TSocket t;
        t.S = s;
        return Add(std::move(t));
    }
    return 0;
}

// Starts the connection to the address T.Trying, or to the next that can
// be started; false when none is left.
bool StartNext(TSocket& T)
{
    for (; T.Trying < T.Addresses.size(); ++T.Trying) {
        const sockaddr* at = reinterpret_cast<const sockaddr*>(&T.Addresses[T.Trying]);
        const TSysSocket s = SysSocket(at->sa_family, SOCK_STREAM, IPPROTO_TCP);
        if (s == NoSysSocket) {
            T.Failures += (T.Failures.empty() ? "" : "; ") + SystemError(AddressText(at), SysNetError());
            continue;
        }
        SysNoDelay(s);
        if (connect(s, at, T.Lengths[T.Trying]) != 0 && !SysInProgress(SysNetError())) {
            T.Refusals += SysRefused(SysNetError()) ? 1 : 0;
            T.Failures += (T.Failures.empty() ? "" : "; ") + SystemError(AddressText(at), SysNetError());
            SysClose(s);
            continue;
        }
        T.S = s;
        T.TryStart = PlatTickCount();
        return true;
    }
    return false;
}

std::string AllFailed(const TSocket& T)
{
    return (T.Addresses.size() > 1 ? "cannot connect to any of its " + std::to_string(T.Addresses.size()) +
                                         " addresses: "
                                   : std::string("cannot connect to ")) +
           T.Failures;
}

// A connection ended so that the peer reads all that was sent, then the end
// of the stream: the end is sent first and what has come in is read away,
// since closing with unread data would reset the connection instead.
void CloseStream(TSysSocket S)
{
    SysShutdownSend(S);
    char away[4096];
    for (int i = 0; i < 256 && SysReceive(S, away, sizeof away) > 0; ++i) {
    }
    SysClose(S);
}

void Copy(const sockaddr_storage& From, TSysAddressLength Length, TNetAddress& To)
{
    To = TNetAddress{};
    if (Length <= 0 || static_cast<size_t>(Length) > sizeof To.Bytes)
        return;
    std::memcpy(To.Bytes, &From, static_cast<size_t>(Length));
    To.Size = static_cast<uint8_t>(Length);
}

}  // namespace

int PlatNetListen(const std::string& Address, uint16_t Port, std::string& Error)
{
    return Bind(Address, Port, SOCK_STREAM, Error);
}

int PlatNetDatagramListen(const std::string& Address, uint16_t Port, std::string& Error)
{
    return Bind(Address, Port, SOCK_DGRAM, Error);
}

int PlatNetAccept(int Listener, std::string& Peer, std::string& Error)
{
    Error.clear();
    const TSocket* l = Get(Listener);
    if (!l)
        return 0;
    sockaddr_storage from{};
    TSysAddressLength length = sizeof from;
    const TSysSocket s = SysAccept(l->S, from, length);
    if (s == NoSysSocket) {
        const int e = SysNetError();
        if (!SysWouldBlock(e) && !SysTransient(e))
            Error = SystemError("accept", e);
        return 0;
    }
    SysNoDelay(s);
    Peer = AddressText(reinterpret_cast<const sockaddr*>(&from));
    TSocket t;
    t.S = s;
    t.Stream = true;
    return Add(std::move(t));
}

int PlatNetConnect(const std::string& Host, uint16_t Port, std::string& Error)
{
    const std::vector<TAddress> list = Resolve(Host, Port, SOCK_STREAM, false, Error);
    if (list.empty())
        return 0;
    TSocket t;
    t.Stream = true;
    for (const TAddress& a : list) {
        t.Addresses.push_back(a.Address);
        t.Lengths.push_back(a.Length);
    }
    if (!StartNext(t)) {
        Error = AllFailed(t);
        return 0;
    }
    return Add(std::move(t));
}

int PlatNetConnectDone(int Socket, std::string& Error)
{
    TSocket* t = Get(Socket);
    if (!t) {
        Error = "cannot connect: no such connection";
        return -1;
    }
    if (t->Failed) {
        Error = t->Failures;
        return -1;
    }
    if (t->Addresses.empty())
        return 1;
    int code = 0;
    const int state = SysConnectState(t->S, code);
    if (state > 0) {
        t->Addresses.clear();
        t->Lengths.clear();
        return 1;
    }
    const bool more = t->Trying + 1 < t->Addresses.size();
    if (state == 0 && !(more && PlatTickCount() - t->TryStart >= NetConnectTryMs))
        return 0;
    // This address failed or is slow to answer: on to the next.
    t->Refusals += state < 0 && SysRefused(code) ? 1 : 0;
    const sockaddr* at = reinterpret_cast<const sockaddr*>(&t->Addresses[t->Trying]);
    t->Failures += (t->Failures.empty() ? "" : "; ") +
                   (state < 0 ? SystemError(AddressText(at), code) : AddressText(at) + ": no answer");
    SysClose(t->S);
    t->S = NoSysSocket;
    ++t->Trying;
    if (StartNext(*t))
        return 0;
    // The handle stays taken until the caller closes it.
    t->Failed = true;
    t->Failures = Error = AllFailed(*t);
    return -1;
}

bool PlatNetConnectRefused(int Socket)
{
    const TSocket* t = Get(Socket);
    return t && t->Failed && t->Refusals == t->Addresses.size();
}

TNetResult PlatNetSend(int Socket, const void* Data, size_t Size)
{
    const TSocket* t = Get(Socket);
    if (!t)
        return {TNetStatus::Failed, 0, "send: no such connection"};
    const long long n = SysSend(t->S, Data, Size);
    if (n >= 0)
        return {TNetStatus::Ok, static_cast<size_t>(n), {}};
    const int e = SysNetError();
    if (SysWouldBlock(e))
        return {TNetStatus::WouldBlock, 0, {}};
    return {TNetStatus::Failed, 0, SystemError("send", e)};
}

TNetResult PlatNetReceive(int Socket, void* Data, size_t Size)
{
    const TSocket* t = Get(Socket);
    if (!t)
        return {TNetStatus::Failed, 0, "receive: no such connection"};
    const long long n = SysReceive(t->S, Data, Size);
    if (n > 0)
        return {TNetStatus::Ok, static_cast<size_t>(n), {}};
    if (n == 0)
        return {TNetStatus::Closed, 0, {}};
    const int e = SysNetError();
    if (SysWouldBlock(e))
        return {TNetStatus::WouldBlock, 0, {}};
    return {TNetStatus::Failed, 0, SystemError("receive", e)};
}

int PlatNetDatagramToPeer(int Stream, TNetAddress& Peer, std::string& Error)
{
    const TSocket* t = Get(Stream);
    if (!t) {
        Error = "no such connection";
        return 0;
    }
    sockaddr_storage at{};
    TSysAddressLength length = sizeof at;
    if (getpeername(t->S, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
        Error = SystemError("the host's address", SysNetError());
        return 0;
    }
    const TSysSocket s = SysSocket(at.ss_family, SOCK_DGRAM, IPPROTO_UDP);
    if (s == NoSysSocket) {
        Error = SystemError("socket", SysNetError());
        return 0;
    }
    // Bound at once to a port of the system's choice, so that it can be read
    // before it first sends (Winsock refuses reads of an unbound socket).
    sockaddr_storage any{};
    any.ss_family = at.ss_family;
    const TSysAddressLength anyLength = at.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (bind(s, reinterpret_cast<const sockaddr*>(&any), anyLength) != 0) {
        Error = SystemError("bind", SysNetError());
        SysClose(s);
        return 0;
    }
    Copy(at, length, Peer);
    TSocket d;
    d.S = s;
    return Add(std::move(d));
}

TNetResult PlatNetSendTo(int Socket, const TNetAddress& To, const void* Data, size_t Size)
{
    const TSocket* t = Get(Socket);
    if (!t || To.Size == 0)
        return {TNetStatus::Failed, 0, "send: no such socket or address"};
    sockaddr_storage at{};
    std::memcpy(&at, To.Bytes, To.Size);
    const long long n =
        SysSendTo(t->S, Data, Size, reinterpret_cast<const sockaddr*>(&at), static_cast<TSysAddressLength>(To.Size));
    if (n >= 0)
        return {TNetStatus::Ok, static_cast<size_t>(n), {}};
    const int e = SysNetError();
    if (SysWouldBlock(e) || SysTransient(e))
        return {TNetStatus::WouldBlock, 0, {}};
    return {TNetStatus::Failed, 0, SystemError("send", e)};
}

TNetResult PlatNetReceiveFrom(int Socket, TNetAddress& From, void* Data, size_t Size)
{
    const TSocket* t = Get(Socket);
    if (!t)
        return {TNetStatus::Failed, 0, "receive: no such socket"};
    for (;;) {
        sockaddr_storage at{};
        TSysAddressLength length = sizeof at;
        const long long n = SysReceiveFrom(t->S, Data, Size, at, length);
        if (n >= 0) {
            Copy(at, length, From);
            return {TNetStatus::Ok, static_cast<size_t>(n), {}};
        }
        const int e = SysNetError();
        // One peer's unreachable port or a cut datagram says nothing of the rest.
        if (SysTransient(e))
            continue;
        if (SysWouldBlock(e))
            return {TNetStatus::WouldBlock, 0, {}};
        return {TNetStatus::Failed, 0, SystemError("receive", e)};
    }
}

void PlatNetEndStreams(const std::vector<int>& Sockets, uint32_t WaitMs)
{
    std::vector<int> open;
    for (int s : Sockets)
        if (const TSocket* t = Get(s); t && t->Stream && t->S != NoSysSocket) {
            SysShutdownSend(t->S);
            open.push_back(s);
        } else {
            PlatNetClose(s);
        }
    const uint32_t start = PlatTickCount();
    char away[4096];
    while (!open.empty()) {
        for (size_t i = 0; i < open.size();) {
            long long n;
            while ((n = SysReceive(Get(open[i])->S, away, sizeof away)) > 0) {
            }
            if (n == 0 || !SysWouldBlock(SysNetError())) {  // its end, or it broke
                PlatNetClose(open[i]);
                open.erase(open.begin() + static_cast<std::ptrdiff_t>(i));
            } else {
                ++i;
            }
        }
        if (open.empty() || PlatTickCount() - start >= WaitMs)
            break;
        PlatSleep(5);
    }
    for (int s : open)
        PlatNetClose(s);
}

void PlatNetClose(int Socket)
{
    TSocket* t = Get(Socket);
    if (!t)
        return;
    if (t->S != NoSysSocket && t->Stream)
        CloseStream(t->S);
    else if (t->S != NoSysSocket)
        SysClose(t->S);
    *t = TSocket{};
}
