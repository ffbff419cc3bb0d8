// Network sockets of the desktop backend: POSIX TCP, non-blocking, with
// Nagle's algorithm off. A handle is the descriptor plus one.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "platform/platform.h"

namespace {

// Descriptor 0 is valid, but a handle of 0 means failure, hence the shift by one.
int Fd(int Socket) { return Socket - 1; }

// Reads errno, so it has to run before any other call that may change it, such as close.
std::string SystemError(const char* What)
{
    return std::string(What) + ": " + std::strerror(errno);
}

// The current flags are read first so that setting O_NONBLOCK keeps the others.
bool NonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Small messages go out at once instead of being held back to be joined. The result is ignored
// because the socket also works without the option.
void NoDelay(int fd)
{
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A peer that vanishes must give an error, not a signal that ends the program.
void IgnoreBrokenPipes()
{
    static bool done = false;
    if (!done) {
        signal(SIGPIPE, SIG_IGN);
        done = true;
    }
}

// On success the caller owns the list and must release it with freeaddrinfo; on failure the result
// is null and Error is set. An empty Host is passed as null, which with Passive gives the wildcard
// addresses.
addrinfo* Resolve(const std::string& Host, uint16_t Port, bool Passive, std::string& Error)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = Passive ? AI_PASSIVE : 0;
    const std::string port = std::to_string(Port);
    addrinfo* list = nullptr;
    const int r = getaddrinfo(Host.empty() ? nullptr : Host.c_str(), port.c_str(), &hints, &list);
    if (r != 0) {
        Error = "cannot resolve '" + Host + "': " + gai_strerror(r);
        return nullptr;
    }
    return list;
}

std::string AddressText(const sockaddr* a)
{
    char text[INET6_ADDRSTRLEN + 8] = "?";
    uint16_t port = 0;
    if (a->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(a);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        port = ntohs(v4->sin_port);
        return std::string(text) + ":" + std::to_string(port);
    }
    if (a->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        port = ntohs(v6->sin6_port);
        // The brackets keep the port apart from the colons of the address, as in [::1]:80.
        return "[" + std::string(text) + "]:" + std::to_string(port);
    }
    return text;
}

}  // namespace

// Tries the addresses in turn until one is listening. Error is cleared on success, so a message
// from an earlier address does not survive; if all fail, it holds the last one.
int PlatNetListen(const std::string& Address, uint16_t Port, std::string& Error)
{
    IgnoreBrokenPipes();
    addrinfo* list = Resolve(Address, Port, true, Error);
    if (!list)
        return 0;
    // Without an address, the IPv6 wildcard, which also takes IPv4, comes first.
    std::vector<addrinfo*> order;
    // For example, a resolved list of IPv4 then IPv6 is tried as IPv6 then IPv4. With an address
    // given, the resolver's order is kept.
    for (addrinfo* a = list; a; a = a->ai_next)
        if (Address.empty() && a->ai_family == AF_INET6)
            order.insert(order.begin(), a);
        else
            order.push_back(a);
    int result = 0;
    for (addrinfo* a : order) {
        if (result)
            break;
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            Error = SystemError("socket");
            continue;
        }
        const int one = 1, zero = 0;
        // Lets a restarted program bind the port while old connections on it are still in
        // TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The system default may limit an IPv6 socket to IPv6, so the limit is lifted explicitly;
        // this has to happen before bind.
        if (a->ai_family == AF_INET6 && Address.empty())
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 8) != 0 || !NonBlocking(fd)) {
            // The text is built before close, which could overwrite errno.
            Error = SystemError(("cannot listen on " + AddressText(a->ai_addr)).c_str());
            close(fd);
            continue;
        }
        result = fd + 1;
        Error.clear();
    }
    freeaddrinfo(list);
    return result;
}

int PlatNetAccept(int Listener, std::string& Peer, std::string& Error)
{
    Error.clear();
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    // On Linux an accepted socket does not inherit non-blocking mode from its listener, so it is
    // requested here.
    const int fd = accept4(Fd(Listener), reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        // Nobody waiting, an interrupted call or a client that gave up before being accepted is no
        // error: the result is 0 with Error empty, and the caller can try again later.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
            Error = SystemError("accept");
        return 0;
    }
    NoDelay(fd);
    Peer = AddressText(reinterpret_cast<sockaddr*>(&from));
    return fd + 1;
}

// Returns as soon as a connection attempt is under way, usually before it is made;
// PlatNetConnectDone reports the outcome. An address is passed over only if its attempt fails at
// once.
int PlatNetConnect(const std::string& Host, uint16_t Port, std::string& Error)
{
    IgnoreBrokenPipes();
    addrinfo* list = Resolve(Host, Port, false, Error);
    if (!list)
        return 0;
    int result = 0;
    for (addrinfo* a = list; a && !result; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            Error = SystemError("socket");
            continue;
        }
        NoDelay(fd);
        // EINPROGRESS is the normal answer of a non-blocking connect, not a failure.
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
            Error = SystemError(("cannot connect to " + AddressText(a->ai_addr)).c_str());
            close(fd);
            continue;
        }
        result = fd + 1;
        Error.clear();
    }
    freeaddrinfo(list);
    return result;
}

// Returns 1 when connected, 0 while still pending and -1 on failure. The zero timeout makes select
// a poll, so the call does not wait.
int PlatNetConnectDone(int Socket, std::string& Error)
{
    // Writable means the connection is made or has failed; SO_ERROR tells which.
    fd_set w;
    FD_ZERO(&w);
    FD_SET(Fd(Socket), &w);
    timeval none{0, 0};
    const int r = select(Fd(Socket) + 1, nullptr, &w, nullptr, &none);
    if (r < 0) {
        Error = SystemError("select");
        return -1;
    }
    if (r == 0)
        return 0;
    int e = 0;
    socklen_t length = sizeof e;
    // The outcome arrives in e, not in errno, which is why the message below uses strerror
    // directly instead of SystemError.
    getsockopt(Fd(Socket), SOL_SOCKET, SO_ERROR, &e, &length);
    if (e != 0) {
        Error = std::string("cannot connect: ") + std::strerror(e);
        return -1;
    }
    return 1;
}

// May accept fewer bytes than Size; the caller has to send the rest again, starting after the
// count returned.
TNetResult PlatNetSend(int Socket, const void* Data, size_t Size)
{
    const ssize_t n = send(Fd(Socket), Data, Size, MSG_NOSIGNAL);
    if (n >= 0)
        return {TNetStatus::Ok, static_cast<size_t>(n), {}};
    // An interrupted call has sent nothing, so it is reported like a full send buffer and the
    // caller simply retries.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return {TNetStatus::WouldBlock, 0, {}};
    return {TNetStatus::Failed, 0, SystemError("send")};
}

// Size must be above 0: recv also returns 0 for an empty buffer, which would be taken for the end
// of the stream.
TNetResult PlatNetReceive(int Socket, void* Data, size_t Size)
{
    const ssize_t n = recv(Fd(Socket), Data, Size, 0);
    if (n > 0)
        return {TNetStatus::Ok, static_cast<size_t>(n), {}};
    if (n == 0)
        return {TNetStatus::Closed, 0, {}};
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return {TNetStatus::WouldBlock, 0, {}};
    return {TNetStatus::Failed, 0, SystemError("receive")};
}

// A handle of 0 is ignored, so the result of a failed listen, accept or connect may be passed in.
void PlatNetClose(int Socket)
{
    if (Socket > 0)
        close(Fd(Socket));
}
