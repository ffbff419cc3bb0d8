// The system calls of the socket backend on Winsock (net_system.h), the
// system's random source and the user's state folder.
#define _CRT_RAND_S
#include <stdlib.h>

#include "platform/net_system.h"

#include <windows.h>

#include "platform/platform.h"

bool SysNetStart(std::string& Error)
{
    // Only a success is remembered: after a failed WSAStartup the next call tries again, and later
    // calls after a success do nothing.
    static bool started = false;
    if (!started) {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    if (!started)
        Error = "the network cannot be started";
    return started;
}

int SysNetError() { return WSAGetLastError(); }

// FormatMessageA leaves the buffer empty for a code it has no words for, and the number then
// stands in. System messages end in a full stop and a line break, so "refused.\r\n" becomes
// "refused" and can sit inside a longer sentence.
std::string SysNetErrorText(int Code)
{
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(Code), 0, text,
                   sizeof text, nullptr);
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r' || t.back() == '.'))
        t.pop_back();
    if (t.empty())
        t = "error " + std::to_string(Code);
    return t;
}

// Winsock's getaddrinfo returns ordinary Winsock error codes, so the same system messages serve.
std::string SysResolveErrorText(int Code) { return SysNetErrorText(Code); }

bool SysWouldBlock(int Code) { return Code == WSAEWOULDBLOCK || Code == WSAEINTR; }
// Winsock reports a non-blocking connect under way with the code SysWouldBlock also takes, so only
// the call that failed tells the two apart.
bool SysInProgress(int Code) { return Code == WSAEWOULDBLOCK; }
// A datagram's peer whose port is closed shows as a reset; a datagram larger
// than the buffer as too long.
bool SysTransient(int Code) { return Code == WSAECONNRESET || Code == WSAEMSGSIZE || Code == WSAENETRESET; }
bool SysRefused(int Code) { return Code == WSAECONNREFUSED; }

TSysSocket SysSocket(int Family, int Type, int Protocol)
{
    const SOCKET s = socket(Family, Type, Protocol);
    if (s == INVALID_SOCKET)
        return s;
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
    return s;
}

void SysClose(TSysSocket S) { closesocket(S); }

void SysShutdownSend(TSysSocket S) { shutdown(S, SD_SEND); }

void SysNoDelay(TSysSocket S)
{
    BOOL one = TRUE;
    setsockopt(S, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

void SysListenOptions(TSysSocket S, bool DualStack)
{
    DWORD zero = 0;
    // Windows makes IPv6 sockets IPv6-only by default. This option, like the next, has to be set
    // before bind to count.
    if (DualStack)
        setsockopt(S, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&zero), sizeof zero);
    BOOL exclusive = TRUE;
    setsockopt(S, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
}

TSysSocket SysAccept(TSysSocket Listener, sockaddr_storage& From, TSysAddressLength& Length)
{
    const SOCKET s = accept(Listener, reinterpret_cast<sockaddr*>(&From), &Length);
    if (s != INVALID_SOCKET) {
        u_long on = 1;
        ioctlsocket(s, FIONBIO, &on);
    }
    return s;
}

int SysConnectState(TSysSocket S, int& Code)
{
    // Writable means connected; a failed attempt shows in the except set.
    fd_set w, x;
    FD_ZERO(&w);
    FD_ZERO(&x);
    FD_SET(S, &w);
    FD_SET(S, &x);
    // A zero timeout makes select a poll that returns at once; Winsock ignores its first argument.
    timeval none{0, 0};
    const int r = select(0, nullptr, &w, &x, &none);
    if (r == SOCKET_ERROR) {
        Code = WSAGetLastError();
        return -1;
    }
    // The failure is looked at before writability, and SO_ERROR holds the reason for the failed
    // attempt. In neither set, the attempt is still on its way.
    if (FD_ISSET(S, &x)) {
        int e = 0;
        int length = sizeof e;
        getsockopt(S, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&e), &length);
        Code = e;
        return -1;
    }
    return FD_ISSET(S, &w) ? 1 : 0;
}

namespace {
// Winsock takes lengths as int, so one call moves at most 1 MiB: a Size of 3,000,000 becomes
// 1,048,576, and the count returned tells the caller how far it got.
int Chunk(size_t Size) { return Size > 1 << 20 ? 1 << 20 : static_cast<int>(Size); }
// Zero passes through unchanged: from recv on a stream it means that the peer has ended it.
long long Result(int n) { return n == SOCKET_ERROR ? -1 : n; }
}  // namespace

long long SysSend(TSysSocket S, const void* Data, size_t Size)
{
    return Result(send(S, static_cast<const char*>(Data), Chunk(Size), 0));
}

long long SysReceive(TSysSocket S, void* Data, size_t Size)
{
    return Result(recv(S, static_cast<char*>(Data), Chunk(Size), 0));
}

long long SysSendTo(TSysSocket S, const void* Data, size_t Size, const sockaddr* To, TSysAddressLength Length)
{
    return Result(sendto(S, static_cast<const char*>(Data), Chunk(Size), 0, To, Length));
}

// Length goes in as the room in From and comes out as the address's size, so it must be set before
// each call.
long long SysReceiveFrom(TSysSocket S, void* Data, size_t Size, sockaddr_storage& From, TSysAddressLength& Length)
{
    return Result(recvfrom(S, static_cast<char*>(Data), Chunk(Size), 0, reinterpret_cast<sockaddr*>(&From), &Length));
}

// Each rand_s call gives four bytes, lowest first; for a Size of 6 the second call fills only two.
// After false, Data may be partly filled.
bool PlatRandomBytes(void* Data, size_t Size)
{
    auto* p = static_cast<unsigned char*>(Data);
    for (size_t i = 0; i < Size; i += 4) {
        unsigned int v = 0;
        if (rand_s(&v) != 0)
            return false;
        for (size_t k = 0; k < 4 && i + k < Size; ++k)
            p[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
    return true;
}

std::string PlatStateFolder()
{
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !local[0])
        return {};
    // The length -1 makes the count include the closing zero, so 1 means an empty path and 0 a
    // failed conversion.
    const int n = WideCharToMultiByte(CP_UTF8, 0, local, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string out(static_cast<size_t>(n - 1), '\0');
    // Writes n bytes into n - 1 characters: the last is the zero that falls on the string's own
    // terminator.
    WideCharToMultiByte(CP_UTF8, 0, local, -1, out.data(), n, nullptr, nullptr);
    return out + "\\Quandor";
}
