// The system calls of the socket backend on POSIX (net_system.h), the
// system's random source and the user's state folder.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/select.h>
#include <unistd.h>

#include "platform/net_system.h"
#include "platform/platform.h"

// Puts the POSIX socket calls into the shape that net_sockets.cpp works with. A failed call leaves
// its code in errno, so SysNetError must be read before another call can change it; the predicates
// then sort the code into wait, ignore or give up. Sockets are non-blocking from their creation,
// so a connection in progress is polled with SysConnectState.
bool SysNetStart(std::string&)
{
    // A peer that vanishes must give an error, not a signal that ends the program.
    static bool done = false;
    if (!done) {
        signal(SIGPIPE, SIG_IGN);
        done = true;
    }
    return true;
}

int SysNetError() { return errno; }
std::string SysNetErrorText(int Code) { return std::strerror(Code); }
std::string SysResolveErrorText(int Code) { return gai_strerror(Code); }

// An interrupted call has moved no data, so it is treated like one that would block: the caller
// tries again later.
bool SysWouldBlock(int Code) { return Code == EAGAIN || Code == EWOULDBLOCK || Code == EINTR; }
bool SysInProgress(int Code) { return Code == EINPROGRESS; }
// Each concerns one peer, not the socket: a connection dropped before it was accepted, or an
// earlier datagram that found no one listening.
bool SysTransient(int Code) { return Code == ECONNABORTED || Code == ECONNREFUSED; }
bool SysRefused(int Code) { return Code == ECONNREFUSED; }

TSysSocket SysSocket(int Family, int Type, int Protocol)
{
    // Setting the flags in the call itself leaves no moment at which a program started by another
    // thread could inherit the socket.
    return socket(Family, Type | SOCK_CLOEXEC | SOCK_NONBLOCK, Protocol);
}

void SysClose(TSysSocket S) { close(S); }

// Ends only the sending half; CloseStream and PlatNetEndStreams go on reading after it.
void SysShutdownSend(TSysSocket S) { shutdown(S, SHUT_WR); }

void SysNoDelay(TSysSocket S)
{
    // Small writes leave at once instead of being held back to be joined with later ones.
    const int one = 1;
    setsockopt(S, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void SysListenOptions(TSysSocket S, bool DualStack)
{
    const int one = 1, zero = 0;
    // Lets a restarted program bind its port while old connections linger in TIME_WAIT. Like
    // IPV6_V6ONLY, it must be set before bind.
    setsockopt(S, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (DualStack)
        setsockopt(S, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
}

TSysSocket SysAccept(TSysSocket Listener, sockaddr_storage& From, TSysAddressLength& Length)
{
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
    // asked for again.
    return accept4(Listener, reinterpret_cast<sockaddr*>(&From), &Length, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

// Gives 1 when connected, 0 while pending and -1 on failure, with the reason in Code.
int SysConnectState(TSysSocket S, int& Code)
{
    // Writable means the connection is made or has failed; SO_ERROR tells which.
    fd_set w;
    FD_ZERO(&w);
    FD_SET(S, &w);
    // A zero timeout makes select look and return at once.
    timeval none{0, 0};
    const int r = select(S + 1, nullptr, &w, nullptr, &none);
    if (r < 0) {
        Code = errno;
        return -1;
    }
    if (r == 0)
        return 0;
    int e = 0;
    socklen_t length = sizeof e;
    // Reading SO_ERROR also clears it, so the failure must be acted on now.
    getsockopt(S, SOL_SOCKET, SO_ERROR, &e, &length);
    Code = e;
    return e == 0 ? 1 : -1;
}

long long SysSend(TSysSocket S, const void* Data, size_t Size) { return send(S, Data, Size, MSG_NOSIGNAL); }
long long SysReceive(TSysSocket S, void* Data, size_t Size) { return recv(S, Data, Size, 0); }

long long SysSendTo(TSysSocket S, const void* Data, size_t Size, const sockaddr* To, TSysAddressLength Length)
{
    return sendto(S, Data, Size, MSG_NOSIGNAL, To, Length);
}

long long SysReceiveFrom(TSysSocket S, void* Data, size_t Size, sockaddr_storage& From, TSysAddressLength& Length)
{
    return recvfrom(S, Data, Size, 0, reinterpret_cast<sockaddr*>(&From), &Length);
}

bool PlatRandomBytes(void* Data, size_t Size)
{
    auto* p = static_cast<unsigned char*>(Data);
    while (Size > 0) {
        const ssize_t n = getrandom(p, Size, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // getrandom may give fewer bytes than asked, so the loop goes on behind those received.
        p += n;
        Size -= static_cast<size_t>(n);
    }
    return true;
}

std::string PlatStateFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative or empty value is passed over in favour of HOME; if that is not absolute either,
    // the result is empty.
    if (state && state[0] == '/')
        return std::string(state) + "/quandor";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/quandor";
    return {};
}
