// The system calls under the socket backend: net_sockets.cpp holds the one
// shape of the backend (handles, address lists, connecting, streams and
// datagrams); net_posix.cpp and net_win32.cpp give these calls for POSIX and
// for Winsock. Only src/platform includes this header.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstddef>
#include <string>

#ifdef _WIN32
using TSysSocket = SOCKET;
constexpr TSysSocket NoSysSocket = INVALID_SOCKET;
using TSysAddressLength = int;
#else
using TSysSocket = int;
constexpr TSysSocket NoSysSocket = -1;
using TSysAddressLength = socklen_t;
#endif

// Starts the system's sockets once (Winsock's start-up; POSIX: a vanished
// peer gives an error, not a signal); false with Error when it cannot.
bool SysNetStart(std::string& Error);
// The last socket call's error code, and its words.
int SysNetError();
std::string SysNetErrorText(int Code);
// What getaddrinfo's result code means.
std::string SysResolveErrorText(int Code);

// Error classes: nothing to do now; a connection on its way; an accept or a
// datagram read that failed for one peer only (the socket goes on).
bool SysWouldBlock(int Code);
bool SysInProgress(int Code);
bool SysTransient(int Code);
// A connection refused: nothing listens at that address and port.
bool SysRefused(int Code);

// A socket that never blocks and is not inherited by child processes.
TSysSocket SysSocket(int Family, int Type, int Protocol);
void SysClose(TSysSocket S);
// Sends the end of a connection's stream; what comes in can still be read.
void SysShutdownSend(TSysSocket S);
// Streams: Nagle's algorithm off.
void SysNoDelay(TSysSocket S);
// A listening socket: the port can be taken again at once (POSIX) and by
// nobody else meanwhile (Winsock); the IPv6 wildcard takes IPv4 too.
void SysListenOptions(TSysSocket S, bool DualStack);
// A new connection from a listener, never blocking; NoSysSocket if none.
TSysSocket SysAccept(TSysSocket Listener, sockaddr_storage& From, TSysAddressLength& Length);
// 1 when a started connection is made, 0 while it is on its way, -1 when it
// failed (Code).
int SysConnectState(TSysSocket S, int& Code);
// Bytes moved, or -1 (SysNetError tells why). At most what an int holds.
long long SysSend(TSysSocket S, const void* Data, size_t Size);
long long SysReceive(TSysSocket S, void* Data, size_t Size);
long long SysSendTo(TSysSocket S, const void* Data, size_t Size, const sockaddr* To, TSysAddressLength Length);
long long SysReceiveFrom(TSysSocket S, void* Data, size_t Size, sockaddr_storage& From, TSysAddressLength& Length);
