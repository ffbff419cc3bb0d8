// The network game's datagrams. Plain code: no GL, no platform.
//
// Beside the stream, the time-critical messages also go as datagrams, which
// a lost packet does not hold up: each datagram repeats what the other side
// has not yet acknowledged, so one that arrives makes up for those lost.
//
//   magic "QNDG", u32 protocol version, u64 link (the key the host's welcome
//   gave this joiner), u32 ack, then messages as in the stream (u32 body
//   length and the body) to the end of the datagram.
//
// From a joiner: ack is the tick of the next bundle it has not received, and
// the messages are Inputs of rising ticks. From the host: ack is the tick of
// the joiner's next input it has not received, and the messages are Bundles
// of rising ticks from the joiner's ack on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/net_proto.h"

// A datagram stays within what every link carries unfragmented.
constexpr size_t MaxNetDatagram = 1200;

struct TNetDatagram {
    uint64_t Link = 0;
    uint32_t Ack = 0;
    std::vector<TNetMessage> Messages;
};

// The header; messages are then appended while they fit in MaxNetDatagram.
std::string EncodeNetDatagramHead(uint64_t Link, uint32_t Ack);
// Appends one encoded message (length prefix included) if the datagram
// stays within MaxNetDatagram; false when it does not fit.
bool AppendNetDatagram(std::string& Datagram, const std::string& Message);

// False with Error for anything but a whole datagram of this version whose
// messages each decode and are no longer than MaxBody.
bool DecodeNetDatagram(const void* Data, size_t Size, size_t MaxBody, TNetDatagram& Out, std::string& Error);
