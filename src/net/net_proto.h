// The network game's messages and their bytes. Plain code: no GL, no platform.
//
// A message is a u32 body length, then the body: u8 type and the payload.
// Integers are little-endian, reals are the 8 bytes of a double, a string is
// a u32 length and its bytes. Every length and count is checked against its
// cap before anything is allocated.
//
//   Hello     joiner to host, first: magic "QNDRNET\0", u32 protocol version,
//             string program version, string token (empty: a new player;
//             else the one its welcome gave, to get its walker back), u32
//             resume (NetNoResume: a join; else a joiner back in its running
//             game after its link broke, which needs the bundles from this
//             tick on and the walker of its token, or a refusal), u32 try
//             (which try of joining again it is: the host takes none older
//             than the one it took last; 0 for a join)
//   Refuse    host to joiner, then the host closes: string reason
//   Welcome   host to joiner: u8 walker, u32 join tick (of the next bundle),
//             (to a resuming joiner: the map text is empty and the bundles
//             that follow begin at its resume tick)
//             u32 present tick (the host's, not before the join tick),
//             u8 input lead, string map name, string map text, u8 seed count,
//             u32 seeds, u64 datagram link (0: none), string token
//   Bundle    host to all, ticks 0, 1, 2, ... in order: u32 tick, u8 entry
//             count, entries in rising walker order (TNetEntry)
//   Input     joiner to host, ticks in rising order: u32 tick, TNetInput
//   Checksum  joiner to host: u32 tick, u8 part count, u32 parts
//   Waiting   host to all: u8 count, u8 walkers of the players the host has
//             not heard from lately (none: everyone is here)
//   OutOfStep host to all: u32 tick, u8 walker that differs
//   Clock     both ways, every few ticks (version 3): u32 the sender's
//             present tick, i32 how many sixteenths of a tick the sender's
//             clock runs ahead of the receiver's messages as they arrive
//             (the lowest i32: not measured yet)
//   End       host to all, before its stream ends: the game is over (version
//             4); a stream that ends without it is a link that broke
//
// TNetInput: u8 controls (bits 0..5 Keys 1..6, 6 RunKey, 7 JumpKey), u8 flags
// (bit 0: a facing follows), u8 Space presses, u8 C presses, [f64 x, f64 z].
// TNetEntry: u8 walker, u8 change (0 none, 1 joins, 2 leaves), TNetInput.
//
// Version 2 added the token of Hello and Welcome and the Welcome's datagram
// link: besides the stream, bundles and inputs also go as datagrams
// (net_datagram.h), which carry the link. Version 3 added Clock: every
// player runs its own input at once and predicts the others' (the input lead
// of the welcome is 0), and the clocks are compared. Version 4 added the
// resume of Hello, and Waiting names every missing player: a joiner whose
// link broke joins its running game again, and the host no longer waits for
// a late player.
#pragma once

#include <cstddef>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

constexpr char NetMagic[8] = {'Q', 'N', 'D', 'R', 'N', 'E', 'T', '\0'};
constexpr uint32_t NetProtocolVersion = 4;
// A Hello's resume when it is a join.
constexpr uint32_t NetNoResume = 0xFFFFFFFFu;
constexpr uint16_t NetDefaultPort = 24680;

// Caps a decoder applies before it allocates.
constexpr size_t MaxNetMapBytes = size_t{16} << 20;
constexpr size_t MaxNetStringBytes = 256;
constexpr size_t MaxNetSeeds = 8;
constexpr size_t MaxNetEntries = 30;
constexpr size_t MaxNetChecksumParts = 64;
// The largest body from a joiner, and from the host (a Welcome with the map).
constexpr size_t MaxNetJoinerMessage = 1024;
constexpr size_t MaxNetHostMessage = MaxNetMapBytes + 4 * MaxNetStringBytes;

enum class TNetType : uint8_t {
    Hello = 1,
    Refuse = 2,
    Welcome = 3,
    Bundle = 4,
    Input = 5,
    Checksum = 6,
    Waiting = 7,
    OutOfStep = 8,
    Clock = 9,
    End = 10,
};

// A Clock's lag when the sender has not measured one yet.
constexpr int32_t NetLagUnknown = INT32_MIN;

// What one player did to its walker before a tick.
struct TNetInput {
    uint8_t Controls = 0;
    bool HasFace = false;
    uint8_t Spaces = 0;  // Space presses: new colours
    uint8_t Modes = 0;   // C presses: next bot mode
    double FaceX = 0, FaceZ = 0;

    bool operator==(const TNetInput&) const = default;
};

enum class TNetChange : uint8_t { None = 0, Joins = 1, Leaves = 2 };

struct TNetEntry {
    uint8_t Walker = 0;
    TNetChange Change = TNetChange::None;
    TNetInput Input;

    bool operator==(const TNetEntry&) const = default;
};

// Every player's input for one tick, and who joins or leaves at it.
struct TNetBundle {
    uint32_t Tick = 0;
    std::vector<TNetEntry> Entries;

    bool operator==(const TNetBundle&) const = default;
};

struct TNetMessage {
    TNetType Type = TNetType::Hello;
    uint32_t Version = 0;    // Hello
    std::string Text;        // Hello: program version; Refuse: reason; Welcome: map name
    std::string MapText;     // Welcome
    uint8_t Walker = 0;      // Welcome, OutOfStep
    std::vector<uint8_t> Walkers;  // Waiting: the missing players' walkers
    uint32_t Resume = NetNoResume;  // Hello
    uint32_t Try = 0;               // Hello
    uint32_t Tick = 0;       // Welcome: join tick; Input, Checksum, OutOfStep, Clock
    uint32_t Present = 0;    // Welcome
    uint8_t Lead = 0;        // Welcome
    std::vector<uint32_t> Seeds;  // Welcome
    TNetBundle Bundle;       // Bundle
    TNetInput Input;         // Input
    std::vector<uint32_t> Parts;  // Checksum
    std::string Token;       // Hello, Welcome: the secret that gets a walker back
    uint64_t Link = 0;       // Welcome: the key of this joiner's datagrams
    int32_t Lag = NetLagUnknown;  // Clock, in sixteenths of a tick
};

// The bytes of a message, length prefix included.
std::string EncodeNetMessage(const TNetMessage& M);

// Splits a byte stream into messages. Feed what arrives; Next gives each
// whole message in turn.
class TNetDecoder {
public:
    explicit TNetDecoder(size_t MaxBody) : MaxBody(MaxBody) {}
    enum TResult { Message, NeedMore, Bad };
    void Feed(const void* Data, size_t Size);
    // Bad leaves Error saying what is wrong; the stream is unusable after it.
    TResult Next(TNetMessage& Out, std::string& Error);
    size_t Buffered() const { return Buffer.size() - Start; }

private:
    size_t MaxBody;
    std::string Buffer;
    size_t Start = 0;
    bool Broken = false;
};

// One message body (without its length) decoded, or false with Error.
bool DecodeNetBody(const uint8_t* Data, size_t Size, TNetMessage& Out, std::string& Error);

// The order each side's messages must come in: the host checks a joiner's
// (Hello first, then Inputs of rising ticks and Checksums), a joiner the
// host's (Welcome or Refuse first, then Bundles of ticks 0, 1, 2, ...).
class TNetOrder {
public:
    enum TSide { FromJoiner, FromHost };
    explicit TNetOrder(TSide Side) : Side(Side) {}
    bool Accept(const TNetMessage& M, std::string& Error);
    // From the host: the bundles after the welcome begin at Tick (a resume).
    void BundlesFrom(uint32_t Tick) { NextBundle = Tick; }

private:
    TSide Side;
    bool Greeted = false;
    bool Refused = false;
    uint32_t NextBundle = 0;
    int64_t LastInput = -1;
    int64_t LastChecksum = -1;
};
