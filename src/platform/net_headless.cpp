// Network sockets of the headless backend: in-memory streams and datagrams
// whose other end is a scripted peer (headless_net.h).
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/headless_net.h"
#include "platform/platform.h"

namespace {

// Plays both ends of a network in memory, with no waiting and no real sockets. What one side sends
// is appended to a buffer in Conns, from which the other side takes it; the program reaches its
// connection through a number into Handles, the test through a peer number into Conns. Both
// numbers are the index plus one, so that 0 means none. Conns only grows until HeadlessNetReset,
// so a peer's number and its unread bytes outlive the closing of either end.
struct TConn {
    std::string Target;     // what the program connected to; empty for accepted ones
    std::string ToProgram, ToPeer;
    bool PeerClosed = false, PeerBroken = false, ProgramClosed = false;
    bool Accepted = false;  // an incoming connection that the program has taken
    uint16_t Port = 0;      // the listener's, for incoming ones
    size_t Window = SIZE_MAX;  // what the program may send that the peer has not taken
    std::vector<std::string> DatagramsToPeer;
};

// Kind decides which fields count: a listener has Port, a connection Peer, and datagrams one of
// the two, with the other left 0. The brace initialisers passed to NewHandle rely on this order of
// fields.
struct THandle {
    enum { Free, Listener, Conn, Datagrams } Kind = Free;
    uint16_t Port = 0;  // a listener's; datagrams on a port
    int Peer = 0;       // index + 1 into Conns; datagrams towards its peer
    std::deque<std::pair<int, std::string>> Arrived;  // datagrams: sender peer, bytes
};

std::vector<TConn> Conns;
std::vector<THandle> Handles;
int LastOutgoing = 0;
std::string StateFolder;
uint32_t RandomCounter = 0;
// PortMap is what the program sees. PortMapScript is the test's prepared answer, kept apart so
// that it survives PlatPortMapStop and serves the next start.
TPortMapState PortMap, PortMapScript;
uint16_t PortMapPort = 0;
uint32_t PortMapLease = 0;

// A scripted peer's datagram address: its number.
TNetAddress AddressOf(int Peer)
{
    TNetAddress a;
    std::memcpy(a.Bytes, &Peer, sizeof Peer);
    a.Size = sizeof Peer;
    return a;
}

int PeerAt(const TNetAddress& A)
{
    int peer = 0;
    // An address of another size cannot come from AddressOf. The 0 makes ConnOf give null.
    if (A.Size != sizeof peer)
        return 0;
    std::memcpy(&peer, A.Bytes, sizeof peer);
    return peer;
}

// Slots of closed handles are not used again, so a stale number cannot reach a newer socket before
// a reset. The push may move the table: pointers from HandleOf must not be used after this call.
int NewHandle(const THandle& h)
{
    Handles.push_back(h);
    return static_cast<int>(Handles.size());
}

THandle* HandleOf(int h)
{
    if (h < 1 || static_cast<size_t>(h) > Handles.size())
        return nullptr;
    return &Handles[static_cast<size_t>(h) - 1];
}

TConn* ConnOf(int Peer)
{
    if (Peer < 1 || static_cast<size_t>(Peer) > Conns.size())
        return nullptr;
    return &Conns[static_cast<size_t>(Peer) - 1];
}

// Null also for a handle that the program has closed, since PlatNetClose sets its Kind to Free;
// sends and receives on it then fail.
TConn* ProgramConn(int Socket)
{
    THandle* h = HandleOf(Socket);
    return h && h->Kind == THandle::Conn ? ConnOf(h->Peer) : nullptr;
}

// Incoming connections per port, dialled but not yet accepted.
std::vector<std::pair<uint16_t, int>> Pending;

}  // namespace

void HeadlessNetReset()
{
    Conns.clear();
    Handles.clear();
    Pending.clear();
    LastOutgoing = 0;
    StateFolder.clear();
    RandomCounter = 0;
    PortMap = PortMapScript = TPortMapState{};
    PortMapPort = 0;
    PortMapLease = 0;
}

void HeadlessNetSetStateFolder(const std::string& Folder) { StateFolder = Folder; }

void HeadlessNetPeerSetWindow(int Peer, size_t Bytes)
{
    if (TConn* c = ConnOf(Peer))
        c->Window = Bytes;
}

bool HeadlessNetPeerSendDatagram(int Peer, const std::string& Bytes)
{
    const TConn* c = ConnOf(Peer);
    if (!c)
        return false;
    // An incoming connection's datagrams go to the datagrams on its
    // listener's port; an outgoing one's to those made towards it.
    for (THandle& h : Handles)
        if (h.Kind == THandle::Datagrams && (c->Target.empty() ? h.Port == c->Port && h.Port != 0 : h.Peer == Peer)) {
            // The sender's number travels with the bytes, since PlatNetReceiveFrom makes the reply
            // address from it. Only the first handle that matches gets the datagram.
            h.Arrived.push_back({Peer, Bytes});
            return true;
        }
    return false;
}

std::vector<std::string> HeadlessNetPeerTakeDatagrams(int Peer)
{
    TConn* c = ConnOf(Peer);
    if (!c)
        return {};
    std::vector<std::string> out;
    out.swap(c->DatagramsToPeer);
    return out;
}

// The peer exists from here on, before the program accepts it: bytes it sends meanwhile wait in
// ToProgram. After a reset, the first successful dial gives peer 1, at Conns[0].
int HeadlessNetDial(uint16_t Port)
{
    bool listening = false;
    for (const THandle& h : Handles)
        listening = listening || (h.Kind == THandle::Listener && h.Port == Port);
    if (!listening)
        return 0;
    Conns.push_back({});
    Conns.back().Port = Port;
    const int peer = static_cast<int>(Conns.size());
    Pending.push_back({Port, peer});
    return peer;
}

int HeadlessNetLastOutgoing() { return LastOutgoing; }

std::string HeadlessNetTarget(int Peer)
{
    const TConn* c = ConnOf(Peer);
    return c ? c->Target : std::string();
}

void HeadlessNetPeerSend(int Peer, const std::string& Bytes)
{
    if (TConn* c = ConnOf(Peer))
        c->ToProgram += Bytes;
}

std::string HeadlessNetPeerTake(int Peer)
{
    TConn* c = ConnOf(Peer);
    if (!c)
        return {};
    std::string out;
    out.swap(c->ToPeer);
    return out;
}

void HeadlessNetPeerClose(int Peer)
{
    if (TConn* c = ConnOf(Peer))
        c->PeerClosed = true;
}

void HeadlessNetPeerBreak(int Peer)
{
    if (TConn* c = ConnOf(Peer))
        c->PeerBroken = true;
}

bool HeadlessNetProgramClosed(int Peer)
{
    const TConn* c = ConnOf(Peer);
    return c && c->ProgramClosed;
}

// Only listeners are compared, so a stream listener and datagrams may share a port number, as with
// TCP and UDP.
int PlatNetListen(const std::string&, uint16_t Port, std::string& Error)
{
    for (const THandle& h : Handles)
        if (h.Kind == THandle::Listener && h.Port == Port) {
            Error = "cannot listen on port " + std::to_string(Port) + ": Address already in use";
            return 0;
        }
    return NewHandle({THandle::Listener, Port, 0, {}});
}

// A result of 0 with Error empty means that no one is waiting, which is no failure.
int PlatNetAccept(int Listener, std::string& Peer, std::string& Error)
{
    Error.clear();
    THandle* l = HandleOf(Listener);
    if (!l || l->Kind != THandle::Listener)
        return 0;
    const uint16_t port = l->Port;
    for (size_t i = 0; i < Pending.size(); ++i)
        if (Pending[i].first == port) {
            const int peer = Pending[i].second;
            // The search runs from the front, so the peers of one port are accepted in the order
            // they dialled.
            Pending.erase(Pending.begin() + static_cast<std::ptrdiff_t>(i));
            ConnOf(peer)->Accepted = true;
            Peer = "peer " + std::to_string(peer);
            return NewHandle({THandle::Conn, 0, peer, {}});
        }
    return 0;
}

int PlatNetConnect(const std::string& Host, uint16_t Port, std::string&)
{
    TConn c;
    // Never empty, even for an empty Host, because of the colon; an empty Target therefore marks
    // an incoming connection.
    c.Target = Host + ":" + std::to_string(Port);
    Conns.push_back(c);
    LastOutgoing = static_cast<int>(Conns.size());
    return NewHandle({THandle::Conn, 0, LastOutgoing, {}});
}

// A connection counts as made at the first call, unless the test has broken the peer before it;
// that is how a refused connection is played.
int PlatNetConnectDone(int Socket, std::string& Error)
{
    const TConn* c = ProgramConn(Socket);
    if (!c || c->PeerBroken) {
        Error = "cannot connect: Connection refused";
        return -1;
    }
    return 1;
}

bool PlatNetConnectRefused(int Socket)
{
    const TConn* c = ProgramConn(Socket);
    return !c || c->PeerBroken;
}

TNetResult PlatNetSend(int Socket, const void* Data, size_t Size)
{
    TConn* c = ProgramConn(Socket);
    if (!c || c->PeerBroken)
        return {TNetStatus::Failed, 0, "send: Connection reset by peer"};
    if (c->PeerClosed)
        return {TNetStatus::Failed, 0, "send: Broken pipe"};
    // With a window of 10 and 7 bytes not yet taken, room is 3: a send of 5 passes 3 and reports
    // 3, and the next one would block. The comparison keeps the unsigned difference from wrapping
    // when the window was set below what already waits.
    const size_t room = c->Window > c->ToPeer.size() ? c->Window - c->ToPeer.size() : 0;
    if (room == 0)
        return {TNetStatus::WouldBlock, 0, {}};
    const size_t n = Size < room ? Size : room;
    c->ToPeer.append(static_cast<const char*>(Data), n);
    return {TNetStatus::Ok, n, {}};
}

TNetResult PlatNetReceive(int Socket, void* Data, size_t Size)
{
    TConn* c = ProgramConn(Socket);
    // A break comes first and hides bytes still unread, whereas a close lets them be read to the
    // end before Closed is reported.
    if (!c || c->PeerBroken)
        return {TNetStatus::Failed, 0, "receive: Connection reset by peer"};
    if (c->ToProgram.empty())
        return {c->PeerClosed ? TNetStatus::Closed : TNetStatus::WouldBlock, 0, {}};
    const size_t n = Size < c->ToProgram.size() ? Size : c->ToProgram.size();
    c->ToProgram.copy(static_cast<char*>(Data), n);
    c->ToProgram.erase(0, n);
    return {TNetStatus::Ok, n, {}};
}

// The wait is not needed: bytes already sent stay in ToPeer, where the test can take them after
// the close.
void PlatNetEndStreams(const std::vector<int>& Sockets, uint32_t)
{
    for (int s : Sockets)
        PlatNetClose(s);
}

void PlatNetClose(int Socket)
{
    THandle* h = HandleOf(Socket);
    if (!h)
        return;
    if (h->Kind == THandle::Conn)
        if (TConn* c = ConnOf(h->Peer))
            c->ProgramClosed = true;
    // Only the handle is given up; the TConn stays, so HeadlessNetProgramClosed and
    // HeadlessNetPeerTake still work for the peer.
    h->Kind = THandle::Free;
}

int PlatNetDatagramListen(const std::string&, uint16_t Port, std::string& Error)
{
    for (const THandle& h : Handles)
        if (h.Kind == THandle::Datagrams && h.Port == Port) {
            Error = "cannot listen on port " + std::to_string(Port) + ": Address already in use";
            return 0;
        }
    THandle h;
    h.Kind = THandle::Datagrams;
    h.Port = Port;
    return NewHandle(h);
}

int PlatNetDatagramToPeer(int Stream, TNetAddress& Peer, std::string& Error)
{
    const THandle* s = HandleOf(Stream);
    if (!s || s->Kind != THandle::Conn) {
        Error = "no such connection";
        return 0;
    }
    THandle h;
    h.Kind = THandle::Datagrams;
    // Ties the handle to the stream's peer, by which HeadlessNetPeerSendDatagram finds it for a
    // connection that the program made.
    h.Peer = s->Peer;
    Peer = AddressOf(s->Peer);
    return NewHandle(h);
}

TNetResult PlatNetSendTo(int Socket, const TNetAddress& To, const void* Data, size_t Size)
{
    const THandle* h = HandleOf(Socket);
    if (!h || h->Kind != THandle::Datagrams)
        return {TNetStatus::Failed, 0, "send: no such socket"};
    // To alone decides who gets the datagram, not the handle's own peer. One to an unknown address
    // is dropped and still reported as sent, as a datagram gives no word of its arrival.
    if (TConn* c = ConnOf(PeerAt(To)))
        c->DatagramsToPeer.emplace_back(static_cast<const char*>(Data), Size);
    return {TNetStatus::Ok, Size, {}};
}

TNetResult PlatNetReceiveFrom(int Socket, TNetAddress& From, void* Data, size_t Size)
{
    THandle* h = HandleOf(Socket);
    if (!h || h->Kind != THandle::Datagrams)
        return {TNetStatus::Failed, 0, "receive: no such socket"};
    if (h->Arrived.empty())
        return {TNetStatus::WouldBlock, 0, {}};
    // A copy, since pop_front destroys the element.
    const auto d = h->Arrived.front();
    h->Arrived.pop_front();
    From = AddressOf(d.first);
    // What does not fit is lost with the datagram: 10 bytes read into 4 give 4, and the next read
    // starts at the next datagram. PlatNetReceive instead keeps the rest of a stream.
    const size_t n = d.second.size() < Size ? d.second.size() : Size;
    std::memcpy(Data, d.second.data(), n);
    return {TNetStatus::Ok, n, {}};
}

// A fixed sequence, so that runs repeat.
bool PlatRandomBytes(void* Data, size_t Size)
{
    auto* p = static_cast<unsigned char*>(Data);
    // The counter runs on from call to call until HeadlessNetReset. Each byte is the top one of a
    // 32-bit product that wraps: counts 1 and 2 give 0x9E and 0x3C.
    for (size_t i = 0; i < Size; ++i)
        p[i] = static_cast<unsigned char>((++RandomCounter * 2654435761u) >> 24);
    return true;
}

std::string PlatStateFolder() { return StateFolder; }

void PlatPortMapStart(uint16_t Port, uint32_t LeaseSeconds)
{
    PortMapPort = Port;
    PortMapLease = LeaseSeconds;
    PortMap.Kind = TPortMapState::Asking;
    // A state scripted before the start replaces Asking at once.
    if (PortMapScript.Kind != TPortMapState::Off)
        PortMap = PortMapScript;
}

TPortMapState PlatPortMapState() { return PortMap; }

// The port and lease stay, so that a test can still read those of the last start.
void PlatPortMapStop() { PortMap = TPortMapState{}; }

void HeadlessPortMapSet(const TPortMapState& State)
{
    PortMapScript = State;
    // While no mapping runs, the state only waits in the script; showing it now would make
    // HeadlessPortMapRunning true without a start.
    if (PortMap.Kind != TPortMapState::Off)
        PortMap = State;
}

uint16_t HeadlessPortMapPort() { return PortMapPort; }
uint32_t HeadlessPortMapLease() { return PortMapLease; }
bool HeadlessPortMapRunning() { return PortMap.Kind != TPortMapState::Off; }
