// Demo files: a recorded game as its inputs, and checksums of the state it
// reached. Plain code: no GL, no platform.
//
// Layout, all integers little-endian:
//   header  "QNDRDEMO", u32 format version, string program version,
//           string map name, blob map text, reads of start-up
//   records u8 kind, u32 tick, u32 payload length, payload; until the end
//           of the file
// From version 3 every byte after the format version is covered by check
// values: the rest of the file is blocks, each
//   u32 length, u32 check of the length, the bytes, u32 check of the bytes
// where a check is the CRC-32 of its bytes started from the check of the
// block before (the first from the CRC-32 of the magic and version). The
// first block holds the header's fields, each later one the records that
// one tick wrote, whole. A file cut off inside a block ends at the block
// before it; a check that does not match refuses the file as damaged.
// A string or blob is a u32 length and its bytes; reads are a u16 count and
// per read u8 kind, i32 A, i32 B.
//
// Record kinds of version 1:
//   KeyDown, KeyUp  u8 player, u8 flags, i32 key, u8 shift bits (1 Shift,
//                   2 Ctrl), reads
//   MouseMove       u8 player, u8 flags, i32 x, i32 y, reads
// Flag 1 of an event: it ran before the frame of the tick before it was
// drawn (a playback runs it right after that tick, so the frames match).
//   TickEnd         i32 client width, i32 client height at the tick's end
//   Checksum        u16 part count, u32 per part (see state_checksum.h)
//   End             nothing; the game ended properly
// Record kinds added in version 2, for a network game:
//   NetGame         u8 the walker of the recording machine's player; once,
//                   before the first NetTick
//   NetTick         every player's input for the tick, as the network's
//                   bundle message body (net_proto.h); before the tick runs
// An event's tick is the tick before which it ran: the number of ticks
// completed when it ran. A TickEnd's tick is the number of the tick that
// completed, counted from 0, and a Checksum's the tick it follows.
//
// The player byte is 0 (the one player). A reader takes every version from
// MinDemoVersion to DemoVersion and refuses others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "net/net_proto.h"

constexpr char DemoMagic[8] = {'Q', 'N', 'D', 'R', 'D', 'E', 'M', 'O'};
constexpr uint32_t DemoVersion = 3;
// The first version whose bytes are covered by check values.
constexpr uint32_t FirstCoveredDemoVersion = 3;
constexpr uint32_t MinDemoVersion = 1;

// Limits a reader applies before it allocates anything.
constexpr size_t MaxDemoFileBytes = size_t{256} << 20;  // some 60 hours of play
constexpr size_t MaxDemoMapBytes = size_t{16} << 20;  // a 4096 x 4096 map
constexpr size_t MaxDemoStringBytes = 4096;
constexpr size_t MaxDemoRecordBytes = 4096;
// A block holds the header, or one tick's records.
constexpr size_t MaxDemoBlockBytes = MaxDemoMapBytes + 3 * MaxDemoStringBytes;
constexpr size_t MaxDemoReads = 64;
constexpr size_t MaxDemoChecksumParts = 64;
// Pointer positions and screen sizes beyond this are no screen's: a file
// with them is refused, so that the mouse arithmetic never overflows.
constexpr int32_t MaxDemoCoordinate = int32_t{1} << 24;

// A platform value that the simulation read, in the order it read them.
enum class TReadKind : uint8_t { CursorPos = 1, ScreenSize = 2, ClockSeed = 3 };

struct TPlatRead {
    TReadKind Kind;
    int32_t A, B;  // x and y, width and height, or the seed in A

    bool operator==(const TPlatRead&) const = default;
};

enum class TRecordKind : uint8_t {
    KeyDown = 1,
    KeyUp = 2,
    MouseMove = 3,
    TickEnd = 4,
    Checksum = 5,
    End = 6,
    NetGame = 7,
    NetTick = 8,
};

// A handler call: key down or up (A the key, Shift its bits) or a mouse move
// (A, B the position), with the platform values it read.
struct TDemoEvent {
    uint32_t Tick;
    TRecordKind Kind;
    uint8_t Player;
    uint8_t Flags;  // EventBeforeFrame
    int32_t A, B;
    uint8_t Shift;
    std::vector<TPlatRead> Reads;

    bool operator==(const TDemoEvent&) const = default;
};

enum : uint8_t { EventBeforeFrame = 1 };

struct TDemoChecksum {
    uint32_t Tick;
    std::vector<uint32_t> Parts;

    bool operator==(const TDemoChecksum&) const = default;
};

struct TClientSize {
    int32_t Width, Height;

    bool operator==(const TClientSize&) const = default;
};

struct TDemo {
    uint32_t FormatVersion = DemoVersion;
    std::string ProgramVersion;
    std::string MapName;
    std::string MapText;
    std::vector<TPlatRead> StartReads;  // start-up's clock seeds and cursor
    std::vector<TDemoEvent> Events;     // in the order they ran
    std::vector<TDemoChecksum> Checksums;
    std::vector<TClientSize> ClientSizes;  // per completed tick
    int NetWalker = -1;                 // a network game's: the recording player's walker
    std::vector<TNetBundle> NetTicks;   // a network game's: the inputs of ticks 0, 1, ...
    uint32_t TickCount = 0;  // complete ticks
    bool Ended = false;      // the file has its End record
    bool CutOff = false;     // bytes after the last complete record (or block) were dropped
    bool Covered() const { return FormatVersion >= FirstCoveredDemoVersion; }
};

// Reads a demo from bytes. On failure returns false with a message that says
// what is wrong (without the file's name).
bool ParseDemo(const uint8_t* Data, size_t Size, TDemo& Out, std::string& Error);

// What a FIFO, a device or a socket is told, as a map is.
inline constexpr const char* DemoNotARegularFile = "Not a regular file";

// Reads a demo file (a regular file only); the message names the file.
bool LoadDemo(const std::string& Path, TDemo& Out, std::string& Error);

// The magic and format version that start every demo file.
std::string EncodeDemoPrefix(uint32_t Version);
// The header's fields after the format version.
std::string EncodeDemoHeaderFields(const TDemo& Demo);
// The header of an uncovered (older) file: prefix and fields.
std::string EncodeDemoHeader(const TDemo& Demo);
// The bytes of a covered file's blocks: Begin with the file's prefix, then
// each Block of bytes comes back framed with its check values.
class TDemoCover {
public:
    void Begin(const std::string& Prefix);
    std::string Block(const std::string& Bytes);

private:
    uint32_t Chain = 0;
};
// CRC-32 (as zlib's crc32) of Size bytes, continued from Crc.
uint32_t DemoCrc32(uint32_t Crc, const void* Data, size_t Size);

// The bytes a writer produces for each record.
std::string EncodeEvent(const TDemoEvent& Event);
std::string EncodeTickEnd(uint32_t Tick, TClientSize Size);
std::string EncodeChecksum(const TDemoChecksum& Sum);
std::string EncodeEnd(uint32_t TickCount);
std::string EncodeNetGame(int Walker);
std::string EncodeNetTick(const TNetBundle& Bundle);

// The whole demo as a writer would have written it, in its FormatVersion.
std::string EncodeDemo(const TDemo& Demo);

// Where a recording is written while it goes on: beside its target, which
// it replaces only once it is whole. A killed recorder leaves it there.
inline std::string DemoPartialPath(const std::string& Path) { return Path + ".partial"; }

// Whether a file may be written as a demo: a regular file or nothing yet
// (in a folder that exists). Error says why not.
bool DemoTargetWritable(const std::string& Path, std::string& Error);

// Writes a demo as the game goes, in the current version: the header once,
// the records as they come; Flush puts what was written since the last one
// on disk as one block, so that a killed program leaves a file valid up to
// its last flushed tick. After a failed write nothing more is written, so
// that the file stays valid up to its last complete block.
class TDemoWriter {
public:
    ~TDemoWriter();
    // Creates or empties the file (a regular file only) and writes the header.
    bool Open(const std::string& Path, const TDemo& Header, std::string& Error);
    bool IsOpen() const { return File != nullptr; }
    void Write(const std::string& Bytes);
    void Flush();
    void Close();
    bool Failed() const { return WriteFailed; }
    // The system's words for the failure.
    const std::string& FailureText() const { return Failure; }

private:
    void Put(const std::string& Bytes);
    std::FILE* File = nullptr;
    std::string Pending;
    TDemoCover Cover;
    bool WriteFailed = false;
    std::string Failure;
};
