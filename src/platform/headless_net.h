// Scripted network peers of the headless backend: the test plays the other
// end of every connection the program listens for or makes, byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Forgets every listener and connection.
void HeadlessNetReset();

// A scripted peer connects to the program's listener on Port; the program's
// next PlatNetAccept gets it. Returns the peer, or 0 when nothing listens.
int HeadlessNetDial(uint16_t Port);

// The peer end of the last connection the program made with PlatNetConnect,
// or 0; "Host:Port" that it asked for.
int HeadlessNetLastOutgoing();
std::string HeadlessNetTarget(int Peer);

// Bytes from the peer to the program, and what the program has sent to the
// peer since the last take.
void HeadlessNetPeerSend(int Peer, const std::string& Bytes);
std::string HeadlessNetPeerTake(int Peer);

// The peer ends its stream (the program then receives Closed), or breaks it
// (the program gets a failure).
void HeadlessNetPeerClose(int Peer);
void HeadlessNetPeerBreak(int Peer);
// The program has closed its end.
bool HeadlessNetProgramClosed(int Peer);

// Datagrams between a peer and the program: to the program's datagrams on
// the port the peer dialled (false when there are none), or to those it made
// towards the peer; and what the program has sent to the peer since the
// last take.
bool HeadlessNetPeerSendDatagram(int Peer, const std::string& Bytes);
std::vector<std::string> HeadlessNetPeerTakeDatagrams(int Peer);

// The program's sends to the peer stop (would block) while the peer has not
// taken this many of them; without a window they never stop.
void HeadlessNetPeerSetWindow(int Peer, size_t Bytes);

// What PlatStateFolder gives (empty at the start).
void HeadlessNetSetStateFolder(const std::string& Folder);

// Port mapping: the state that PlatPortMapState gives while a mapping runs
// (Asking until set); the port and lease of the last start (0: none since
// the reset) and whether a mapping runs (started, not stopped).
struct TPortMapState;
void HeadlessPortMapSet(const TPortMapState& State);
uint16_t HeadlessPortMapPort();
uint32_t HeadlessPortMapLease();
bool HeadlessPortMapRunning();
