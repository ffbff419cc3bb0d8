// Encoding and decoding of the network game's datagrams.
#include "net/net_datagram.h"

#include <cstring>

namespace {

constexpr char Magic[4] = {'Q', 'N', 'D', 'G'};
// Magic, version, link and ack make 20 bytes; the decoder reads them at offsets 0, 4, 8 and 16, so
// both sides must change together.
constexpr size_t HeadBytes = 4 + 4 + 8 + 4;

// Lowest byte first whatever the machine's own order: 0x0102 in 4 bytes goes out as 02 01 00 00.
void PutLE(std::string& s, uint64_t v, int Bytes)
{
    for (int i = 0; i < Bytes; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint64_t GetLE(const uint8_t* p, int Bytes)
{
    uint64_t v = 0;
    // Widened before the shift, since a byte promoted to int could not be shifted by 32 or more.
    for (int i = 0; i < Bytes; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

std::string EncodeNetDatagramHead(uint64_t Link, uint32_t Ack)
{
    std::string d(Magic, sizeof Magic);
    PutLE(d, NetProtocolVersion, 4);
    PutLE(d, Link, 8);
    PutLE(d, Ack, 4);
    return d;
}

bool AppendNetDatagram(std::string& Datagram, const std::string& Message)
{
    // Tested before appending, so a message that does not fit leaves the datagram as it was.
    if (Datagram.size() + Message.size() > MaxNetDatagram)
        return false;
    Datagram += Message;
    return true;
}

bool DecodeNetDatagram(const void* Data, size_t Size, size_t MaxBody, TNetDatagram& Out, std::string& Error)
{
    const auto* p = static_cast<const uint8_t*>(Data);
    if (Size < HeadBytes || std::memcmp(p, Magic, sizeof Magic) != 0) {
        Error = "not a datagram of this game";
        return false;
    }
    const uint32_t version = static_cast<uint32_t>(GetLE(p + 4, 4));
    if (version != NetProtocolVersion) {
        Error = "a datagram of protocol version " + std::to_string(version);
        return false;
    }
    // Filled apart from Out, which stays untouched when a later message fails.
    TNetDatagram d;
    d.Link = GetLE(p + 8, 8);
    d.Ack = static_cast<uint32_t>(GetLE(p + 16, 4));
    size_t at = HeadBytes;
    while (at < Size) {
        if (Size - at < 4) {
            Error = "a datagram that ends inside a length";
            return false;
        }
        const uint64_t length = GetLE(p + at, 4);
        at += 4;
        // Compared with the bytes left, so no sum can overflow: with Size 30 and at 24, a length
        // of 7 fails.
        if (length > MaxBody || length > Size - at) {
            Error = "a datagram message of " + std::to_string(length) + " bytes";
            return false;
        }
        TNetMessage m;
        if (!DecodeNetBody(p + at, static_cast<size_t>(length), m, Error))
            return false;
        at += static_cast<size_t>(length);
        d.Messages.push_back(std::move(m));
    }
    Out = std::move(d);
    return true;
}
