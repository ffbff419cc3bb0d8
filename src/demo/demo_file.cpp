// Reading and writing demo files.
#include "demo/demo_file.h"

#include <cerrno>
#include <cstring>

#include "platform/platform.h"

namespace {

void PutU8(std::string& s, uint8_t v) { s.push_back(static_cast<char>(v)); }

void PutU16(std::string& s, uint16_t v)
{
    PutU8(s, static_cast<uint8_t>(v));
    PutU8(s, static_cast<uint8_t>(v >> 8));
}

// All the numbers go out low byte first whatever the machine, the order TCursor reads: 0x01020304
// becomes 04 03 02 01.
void PutU32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        PutU8(s, static_cast<uint8_t>(v >> (8 * i)));
}

void PutI32(std::string& s, int32_t v) { PutU32(s, static_cast<uint32_t>(v)); }

void PutBytes(std::string& s, const std::string& b)
{
    PutU32(s, static_cast<uint32_t>(b.size()));
    s += b;
}

// Two bytes of count, then nine bytes for each read, so two reads take 20 bytes; TCursor::Reads
// must take the fields in this same order.
void PutReads(std::string& s, const std::vector<TPlatRead>& reads)
{
    PutU16(s, static_cast<uint16_t>(reads.size()));
    for (const TPlatRead& r : reads) {
        PutU8(s, static_cast<uint8_t>(r.Kind));
        PutI32(s, r.A);
        PutI32(s, r.B);
    }
}

// Nine bytes stand before the payload: kind, tick and payload length. ParseRecords needs the
// length to give each payload its own bounds, so an empty one, as in the End record, still writes
// a length of 0.
std::string Record(TRecordKind kind, uint32_t tick, const std::string& payload)
{
    std::string s;
    PutU8(s, static_cast<uint8_t>(kind));
    PutU32(s, tick);
    PutU32(s, static_cast<uint32_t>(payload.size()));
    return s + payload;
}

// Bounds-checked reading of the bytes; every read fails once past the end.
// A pointer position or screen size that some screen can have.
bool Coordinate(int32_t V) { return V >= -MaxDemoCoordinate && V <= MaxDemoCoordinate; }

// A moving window on bytes that the caller keeps alive. P and Left change only in Take or by
// assigning a whole cursor, so they stay in step, and a copy is enough to remember a position or
// to limit a reader to one payload.
struct TCursor {
    const uint8_t* P;
    size_t Left;

    // Comparing n with Left avoids forming a pointer past the end. On failure the cursor stays
    // where it was and at is not set, so callers must look at the result before reading through
    // at.
    bool Take(size_t n, const uint8_t*& at)
    {
        if (n > Left)
            return false;
        at = P;
        P += n;
        Left -= n;
        return true;
    }
    bool U8(uint8_t& v)
    {
        const uint8_t* at;
        if (!Take(1, at))
            return false;
        v = at[0];
        return true;
    }
    bool U16(uint16_t& v)
    {
        const uint8_t* at;
        if (!Take(2, at))
            return false;
        v = static_cast<uint16_t>(at[0] | at[1] << 8);
        return true;
    }
    bool U32(uint32_t& v)
    {
        const uint8_t* at;
        if (!Take(4, at))
            return false;
        // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would
        // not fit after the shift by 24.
        v = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
            static_cast<uint32_t>(at[3]) << 24;
        return true;
    }
    bool I32(int32_t& v)
    {
        uint32_t u;
        if (!U32(u))
            return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    // A length-prefixed string no longer than max; the length is checked
    // against the limit and the bytes left before anything is allocated.
    bool Bytes(std::string& s, size_t max, bool& tooLong)
    {
        uint32_t n;
        if (!U32(n))
            return false;
        if (n > max) {
            tooLong = true;
            return false;
        }
        const uint8_t* at;
        if (!Take(n, at))
            return false;
        s.assign(reinterpret_cast<const char*>(at), n);
        return true;
    }
    // Returns false in two ways: with error set when a value is out of bounds, and with error
    // untouched when the bytes ran out. Callers tell the two apart by error.empty(), so error must
    // be empty on entry.
    bool Reads(std::vector<TPlatRead>& out, std::string& error)
    {
        uint16_t n;
        if (!U16(n))
            return false;
        if (n > MaxDemoReads) {
            error = "a handler call with " + std::to_string(n) + " platform values (at most " +
                    std::to_string(MaxDemoReads) + ")";
            return false;
        }
        out.clear();
        out.reserve(n);
        for (uint16_t i = 0; i < n; ++i) {
            uint8_t k;
            TPlatRead r{};
            if (!U8(k) || !I32(r.A) || !I32(r.B))
                return false;
            if (k < static_cast<uint8_t>(TReadKind::CursorPos) || k > static_cast<uint8_t>(TReadKind::ClockSeed)) {
                error = "a platform value of unknown kind " + std::to_string(k);
                return false;
            }
            r.Kind = static_cast<TReadKind>(k);
            if ((r.Kind == TReadKind::CursorPos && !(Coordinate(r.A) && Coordinate(r.B))) ||
                (r.Kind == TReadKind::ScreenSize && !(r.A >= 0 && r.B >= 0 && Coordinate(r.A) && Coordinate(r.B)))) {
                error = std::string("a ") + (r.Kind == TReadKind::CursorPos ? "cursor position" : "screen size") +
                        " of " + std::to_string(r.A) + ", " + std::to_string(r.B) + " pixels";
                return false;
            }
            out.push_back(r);
        }
        return true;
    }
};

std::string VersionText(uint32_t v) { return std::to_string(v); }

// The CRC-32 table of the reflected polynomial 0xEDB88320.
struct TCrcTable {
    uint32_t T[256];
    constexpr TCrcTable() : T()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // Eight steps, one for each bit of the index, low bit first. For i = 128 seven shifts
            // bring the bit down to 1, and the eighth step gives 0xEDB88320.
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            T[i] = c;
        }
    }
};
constexpr TCrcTable CrcTable;

// One record's payload, checked against the state of the file so far.
bool ParseRecord(uint8_t kind, uint32_t tick, TCursor payload, TDemo& d, std::string& error)
{
    const std::string at = " at tick " + std::to_string(tick);
    if (d.Ended) {
        error = "a record after the end of the game";
        return false;
    }
    bool complete = false;
    switch (static_cast<TRecordKind>(kind)) {
    case TRecordKind::KeyDown:
    case TRecordKind::KeyUp:
    case TRecordKind::MouseMove: {
        // TickCount counts the ticks already ended, so it is also the number of the tick in
        // progress: after the ends of ticks 0 and 1, events must carry tick 2.
        if (tick != d.TickCount) {
            error = "an event for tick " + std::to_string(tick) + " after tick " + std::to_string(d.TickCount) +
                    " (events out of order)";
            return false;
        }
        TDemoEvent e{};
        e.Tick = tick;
        e.Kind = static_cast<TRecordKind>(kind);
        bool ok = payload.U8(e.Player) && payload.U8(e.Flags) && payload.I32(e.A);
        if (ok && e.Kind == TRecordKind::MouseMove)
            ok = payload.I32(e.B);
        else if (ok)
            ok = payload.U8(e.Shift);
        // An empty error means that the payload ran out, which becomes the too-short message after
        // the switch. This works because ParseDemo clears the error before any record is read.
        if (ok && !payload.Reads(e.Reads, error)) {
            if (!error.empty())
                return false;
            ok = false;
        }
        if (ok && e.Player != 0) {
            error = "an event of player " + std::to_string(e.Player) + at + " (this version has one player)";
            return false;
        }
        if (ok && (e.Flags & ~unsigned{EventBeforeFrame}) != 0) {
            error = "an event with unknown flags" + at;
            return false;
        }
        if (ok && e.Kind == TRecordKind::MouseMove && !(Coordinate(e.A) && Coordinate(e.B))) {
            error = "a mouse move to " + std::to_string(e.A) + ", " + std::to_string(e.B) + at;
            return false;
        }
        if (ok && e.Kind != TRecordKind::MouseMove && (e.Shift & ~3u) != 0) {
            error = "a key event with unknown modifier bits" + at;
            return false;
        }
        complete = ok;
        if (ok)
            d.Events.push_back(std::move(e));
        break;
    }
    case TRecordKind::TickEnd: {
        if (tick != d.TickCount) {
            error = "the end of tick " + std::to_string(tick) + " where tick " + std::to_string(d.TickCount) +
                    " was due";
            return false;
        }
        TClientSize size{};
        complete = payload.I32(size.Width) && payload.I32(size.Height);
        if (complete) {
            d.ClientSizes.push_back(size);
            ++d.TickCount;
        }
        break;
    }
    case TRecordKind::Checksum: {
        // A checksum follows the end of its own tick and comes once at most: with TickCount 5 only
        // tick 4 is accepted, and not if the last stored checksum is already of tick 4. The test
        // for 0 comes first because TickCount - 1 would wrap.
        if (d.TickCount == 0 || tick != d.TickCount - 1 || (!d.Checksums.empty() && d.Checksums.back().Tick >= tick)) {
            error = "a checksum for tick " + std::to_string(tick) + " after tick " + std::to_string(d.TickCount) +
                    " had completed (out of order)";
            return false;
        }
        uint16_t n;
        if (!payload.U16(n))
            break;
        if (n == 0 || n > MaxDemoChecksumParts) {
            error = "a checksum of " + std::to_string(n) + " parts" + at;
            return false;
        }
        TDemoChecksum sum{tick, std::vector<uint32_t>(n)};
        complete = true;
        for (uint32_t& p : sum.Parts)
            complete = complete && payload.U32(p);
        if (complete)
            d.Checksums.push_back(std::move(sum));
        break;
    }
    case TRecordKind::NetGame: {
        // A NetWalker of 0 or more marks a network game, so a second such record is refused, as is
        // one after a tick has ended.
        if (d.FormatVersion < 2 || d.NetWalker >= 0 || d.TickCount != 0 || tick != 0) {
            error = "a network game's record where none may be" + at;
            return false;
        }
        uint8_t w = 0;
        complete = payload.U8(w);
        if (complete && w >= MaxNetEntries) {
            error = "a network game of walker " + std::to_string(w) + at;
            return false;
        }
        d.NetWalker = w;
        break;
    }
    case TRecordKind::NetTick: {
        // One set of inputs belongs to each tick, before its end: NetTicks.size() equals TickCount
        // only while this tick's inputs are still due. That keeps NetTicks[t] the inputs of tick
        // t, which EncodeDemo relies on.
        if (d.NetWalker < 0 || tick != d.TickCount || d.NetTicks.size() != d.TickCount) {
            error = "a network game's inputs for tick " + std::to_string(tick) + " out of order";
            return false;
        }
        TNetMessage m;
        const uint8_t* body;
        const size_t n = payload.Left;
        // Taking exactly what is left cannot fail, so body is set and Left becomes 0 for the
        // length check at the end.
        payload.Take(n, body);
        std::string why;
        if (!DecodeNetBody(body, n, m, why) || m.Type != TNetType::Bundle || m.Bundle.Tick != tick) {
            error = "a network game's inputs that do not read" + at + (why.empty() ? "" : ": " + why);
            return false;
        }
        d.NetTicks.push_back(std::move(m.Bundle));
        complete = true;
        break;
    }
    case TRecordKind::End:
        // The End carries the number of ticks played, not the last tick's number: after ticks 0 to
        // 4 it carries 5.
        if (tick != d.TickCount) {
            error = "the end of the game at tick " + std::to_string(tick) + " after " + std::to_string(d.TickCount) +
                    " ticks";
            return false;
        }
        d.Ended = true;
        complete = true;
        break;
    default:
        error = "a record of unknown kind " + std::to_string(kind) + at;
        return false;
    }
    if (!complete) {
        error = "a record too short for its kind" + at;
        return false;
    }
    if (payload.Left != 0) {
        error = "a record longer than its kind" + at;
        return false;
    }
    return true;
}

}  // namespace

namespace {

// The header's fields after the format version.
bool ParseHeaderFields(TCursor& c, TDemo& Out, std::string& Error)
{
    bool tooLong = false;
    if (!c.Bytes(Out.ProgramVersion, MaxDemoStringBytes, tooLong) || !c.Bytes(Out.MapName, MaxDemoStringBytes, tooLong)) {
        Error = tooLong ? "a header text too long" : "cut off in its header";
        return false;
    }
    if (!c.Bytes(Out.MapText, MaxDemoMapBytes, tooLong)) {
        Error = tooLong ? "a map larger than " + std::to_string(MaxDemoMapBytes >> 20) + " MiB" : "cut off in its map";
        return false;
    }
    if (Out.MapText.empty()) {
        Error = "a demo without a map";
        return false;
    }
    std::string readError;
    if (!c.Reads(Out.StartReads, readError)) {
        Error = readError.empty() ? "cut off in its header" : readError;
        return false;
    }
    return true;
}

// Records up to the end of c. A last record cut short ends the records
// (CutOff) where Partial allows it, and is an error where not.
bool ParseRecords(TCursor& c, TDemo& Out, std::string& Error, bool Partial)
{
    while (c.Left > 0) {
        const TCursor start = c;
        uint8_t kind;
        uint32_t tick, length;
        const uint8_t* body;
        if (!c.U8(kind) || !c.U32(tick) || !c.U32(length)) {
            c = start;
            if (!Partial)
                break;
            Out.CutOff = true;
            return true;
        }
        // Tested before the bytes are taken, so an oversized length is an error even where Partial
        // would accept a cut-off record.
        if (length > MaxDemoRecordBytes) {
            Error = "a record of " + std::to_string(length) + " bytes at tick " + std::to_string(tick);
            return false;
        }
        if (!c.Take(length, body)) {
            if (!Partial)
                break;
            c = start;
            Out.CutOff = true;
            return true;
        }
        if (!ParseRecord(kind, tick, TCursor{body, length}, Out, Error))
            return false;
    }
    if (c.Left > 0) {
        Error = "a record cut by the end of its block at tick " + std::to_string(Out.TickCount);
        return false;
    }
    return true;
}

// A covered file's blocks, after its prefix. The first block is the header.
bool ParseBlocks(TCursor& c, const uint8_t* Data, size_t PrefixSize, TDemo& Out, std::string& Error)
{
    // The running check value starts over the magic and the version, so a changed version byte
    // that still passes as a known covered format shows up at the first block.
    uint32_t chain = DemoCrc32(0, Data, PrefixSize);
    bool header = true;
    while (c.Left > 0) {
        const size_t at = static_cast<size_t>(c.P - Data);
        const uint8_t* lengthBytes = c.P;
        uint32_t length, lengthCheck, check;
        if (!c.U32(length) || !c.U32(lengthCheck)) {
            Out.CutOff = true;
            break;
        }
        // The length has a check of its own because it is used before the block's check can be.
        // Without it a damaged length pointing past the end would pass for a recording that was
        // cut off.
        if (lengthCheck != DemoCrc32(chain, lengthBytes, 4)) {
            Error = "damaged: the check value of a block's length does not match, at byte " + std::to_string(at);
            return false;
        }
        if (length > MaxDemoBlockBytes) {
            Error = "a block of " + std::to_string(length) + " bytes at byte " + std::to_string(at);
            return false;
        }
        const uint8_t* body;
        // The length has matched its check here, so missing bytes mean that the file stops inside
        // this block; the blocks before it stay usable.
        if (!c.Take(length, body) || !c.U32(check)) {
            Out.CutOff = true;
            break;
        }
        // The chain runs on through every block, so a check value also depends on all the blocks
        // before it and on their order.
        chain = DemoCrc32(chain, body, length);
        if (check != chain) {
            Error = "damaged: the check value of the block at byte " + std::to_string(at) + " does not match" +
                    (header ? " (the header)" : " (after tick " + std::to_string(Out.TickCount) + ")");
            return false;
        }
        TCursor b{body, length};
        if (header) {
            if (!ParseHeaderFields(b, Out, Error))
                return false;
            if (b.Left != 0) {
                Error = "a header longer than its fields";
                return false;
            }
            header = false;
            continue;
        }
        if (!ParseRecords(b, Out, Error, false))
            return false;
    }
    if (header) {
        Error = "cut off in its header";
        return false;
    }
    return true;
}

}  // namespace

bool ParseDemo(const uint8_t* Data, size_t Size, TDemo& Out, std::string& Error)
{
    // Out is replaced at once and filled as parsing goes on, so after a false result it may hold
    // part of a game and must not be used.
    Out = TDemo{};
    Error.clear();
    TCursor c{Data, Size};
    const uint8_t* magic;
    if (!c.Take(sizeof DemoMagic, magic) || std::memcmp(magic, DemoMagic, sizeof DemoMagic) != 0) {
        Error = "not a quandor demo (no demo header)";
        return false;
    }
    uint32_t version;
    if (!c.U32(version)) {
        Error = "cut off in its header";
        return false;
    }
    if (version > DemoVersion) {
        Error = "made by a newer quandor (demo format " + VersionText(version) + "; this one reads formats " +
                VersionText(MinDemoVersion) + " to " + VersionText(DemoVersion) + ")";
        return false;
    }
    if (version < MinDemoVersion) {
        Error = "of unknown demo format " + VersionText(version) + " (this quandor reads formats " +
                VersionText(MinDemoVersion) + " to " + VersionText(DemoVersion) + ")";
        return false;
    }
    Out.FormatVersion = version;
    if (Out.Covered()) {
        if (!ParseBlocks(c, Data, Size - c.Left, Out, Error))
            return false;
    } else {
        // Records up to the end; a last record cut short (a killed recorder)
        // ends the demo at the last complete tick.
        if (!ParseHeaderFields(c, Out, Error) || !ParseRecords(c, Out, Error, true))
            return false;
    }
    // A whole recording ends in its End record: bytes after it were added
    // by something else, and such a file is not the recorded one.
    if (Out.Ended && Out.CutOff) {
        Error = "bytes after the end of the recorded game (the file was changed)";
        return false;
    }
    if (Out.TickCount == 0 && !Out.Ended) {
        Error = "cut off before its first tick";
        return false;
    }
    // What follows the last complete tick never ran in a tick.
    while (!Out.Ended && !Out.Events.empty() && Out.Events.back().Tick >= Out.TickCount)
        Out.Events.pop_back();
    return true;
}

bool LoadDemo(const std::string& Path, TDemo& Out, std::string& Error)
{
    // Only a regular file is read, as with maps: a FIFO would wait for a
    // writer and a device might never end.
    const TFileKind kind = PlatFileKind(Path);
    if (kind == TFileKind::Folder) {
        Error = Path + ": " + std::strerror(EISDIR);
        return false;
    }
    if (kind == TFileKind::Other) {
        Error = Path + ": " + DemoNotARegularFile;
        return false;
    }
    std::FILE* f = PlatOpenFile(Path, "rb");
    if (!f) {
        Error = Path + ": " + std::strerror(errno);
        return false;
    }
    std::string bytes;
    char buf[1 << 16];
    bool readFailed = false;
    for (;;) {
        size_t got = std::fread(buf, 1, sizeof buf, f);
        if (got == 0) {
            // fread returns 0 both at the end of the file and on an error; only ferror tells them
            // apart.
            readFailed = std::ferror(f) != 0;
            break;
        }
        // Subtracting keeps the comparison free of overflow, as bytes never grows beyond the
        // limit. A file of exactly MaxDemoFileBytes is still accepted.
        if (got > MaxDemoFileBytes - bytes.size()) {
            std::fclose(f);
            Error = Path + ": larger than " + std::to_string(MaxDemoFileBytes >> 20) + " MiB, too large for a demo";
            return false;
        }
        bytes.append(buf, got);
    }
    // Saved first, because fclose may change errno.
    const int err = errno;
    std::fclose(f);
    if (readFailed) {
        Error = Path + ": " + std::strerror(err ? err : EIO);
        return false;
    }
    if (!ParseDemo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), Out, Error)) {
        Error = Path + ": demo refused: " + Error;
        return false;
    }
    return true;
}

// Crc is the result for the bytes before Data, or 0 at the start. Undoing the final complement on
// entry lets calls be strung together: the CRC of "ab" equals DemoCrc32 of "b" started with the
// CRC of "a". With Size 0 the result is Crc itself.
uint32_t DemoCrc32(uint32_t Crc, const void* Data, size_t Size)
{
    const unsigned char* b = static_cast<const unsigned char*>(Data);
    uint32_t c = ~Crc;
    for (size_t i = 0; i < Size; ++i)
        c = CrcTable.T[(c ^ b[i]) & 0xff] ^ (c >> 8);
    return ~c;
}

void TDemoCover::Begin(const std::string& Prefix) { Chain = DemoCrc32(0, Prefix.data(), Prefix.size()); }

// Wraps Bytes as length, check of the length, the bytes and the check of the chain, 12 bytes more
// than the payload. Every call moves Chain on, so call Begin first and then Block once for each
// block, in the order in which they go into the file.
std::string TDemoCover::Block(const std::string& Bytes)
{
    std::string s;
    PutU32(s, static_cast<uint32_t>(Bytes.size()));
    // At this point s holds just the four length bytes, the same ones ParseBlocks checks against
    // the chain before this block. This value does not go into Chain.
    PutU32(s, DemoCrc32(Chain, s.data(), 4));
    s += Bytes;
    Chain = DemoCrc32(Chain, Bytes.data(), Bytes.size());
    PutU32(s, Chain);
    return s;
}

std::string EncodeDemoPrefix(uint32_t Version)
{
    std::string s(DemoMagic, sizeof DemoMagic);
    PutU32(s, Version);
    return s;
}

std::string EncodeDemoHeader(const TDemo& Demo)
{
    return EncodeDemoPrefix(Demo.FormatVersion) + EncodeDemoHeaderFields(Demo);
}

std::string EncodeDemoHeaderFields(const TDemo& Demo)
{
    std::string s;
    PutBytes(s, Demo.ProgramVersion);
    PutBytes(s, Demo.MapName);
    PutBytes(s, Demo.MapText);
    PutReads(s, Demo.StartReads);
    return s;
}

// The layout depends on the kind: a mouse move has a second coordinate of four bytes where a key
// event has one byte of Shift. ParseRecord must branch the same way.
std::string EncodeEvent(const TDemoEvent& Event)
{
    std::string p;
    PutU8(p, Event.Player);
    PutU8(p, Event.Flags);
    PutI32(p, Event.A);
    if (Event.Kind == TRecordKind::MouseMove)
        PutI32(p, Event.B);
    else
        PutU8(p, Event.Shift);
    PutReads(p, Event.Reads);
    return Record(Event.Kind, Event.Tick, p);
}

std::string EncodeTickEnd(uint32_t Tick, TClientSize Size)
{
    std::string p;
    PutI32(p, Size.Width);
    PutI32(p, Size.Height);
    return Record(TRecordKind::TickEnd, Tick, p);
}

std::string EncodeChecksum(const TDemoChecksum& Sum)
{
    std::string p;
    PutU16(p, static_cast<uint16_t>(Sum.Parts.size()));
    for (uint32_t v : Sum.Parts)
        PutU32(p, v);
    return Record(TRecordKind::Checksum, Sum.Tick, p);
}

std::string EncodeEnd(uint32_t TickCount) { return Record(TRecordKind::End, TickCount, std::string()); }

std::string EncodeNetGame(int Walker)
{
    std::string p;
    PutU8(p, static_cast<uint8_t>(Walker));
    return Record(TRecordKind::NetGame, 0, p);
}

std::string EncodeNetTick(const TNetBundle& Bundle)
{
    TNetMessage m;
    m.Type = TNetType::Bundle;
    m.Bundle = Bundle;
    // The message without its length prefix.
    return Record(TRecordKind::NetTick, Bundle.Tick, EncodeNetMessage(m).substr(4));
}

// Writes the records in the order ParseRecord demands. The events and checksums must be sorted by
// tick: each index only moves forward, so an entry behind its turn would stop all later ones from
// being written.
std::string EncodeDemo(const TDemo& Demo)
{
    // The records in the pieces one tick writes: the events before the tick,
    // its inputs, its end and checksums; the last piece what follows the
    // last tick.
    std::vector<std::string> pieces(1);
    if (Demo.NetWalker >= 0)
        pieces.back() += EncodeNetGame(Demo.NetWalker);
    size_t e = 0, c = 0;
    for (uint32_t t = 0; t <= Demo.TickCount; ++t) {
        for (; e < Demo.Events.size() && Demo.Events[e].Tick == t; ++e)
            pieces.back() += EncodeEvent(Demo.Events[e]);
        // The last round is only for events that came after the last complete tick. With TickCount
        // 2 the rounds for 0 and 1 write ticks, and round 2 writes just such events.
        if (t == Demo.TickCount)
            break;
        if (t < Demo.NetTicks.size())
            pieces.back() += EncodeNetTick(Demo.NetTicks[t]);
        pieces.back() += EncodeTickEnd(t, t < Demo.ClientSizes.size() ? Demo.ClientSizes[t] : TClientSize{0, 0});
        for (; c < Demo.Checksums.size() && Demo.Checksums[c].Tick == t; ++c)
            pieces.back() += EncodeChecksum(Demo.Checksums[c]);
        // One more piece than there are ticks: 2 ticks give 3 pieces, and the last takes the
        // events and the End.
        pieces.emplace_back();
    }
    if (Demo.Ended)
        pieces.back() += EncodeEnd(Demo.TickCount);
    if (!Demo.Covered()) {
        std::string s = EncodeDemoHeader(Demo);
        for (const std::string& p : pieces)
            s += p;
        return s;
    }
    std::string s = EncodeDemoPrefix(Demo.FormatVersion);
    TDemoCover cover;
    cover.Begin(s);
    s += cover.Block(EncodeDemoHeaderFields(Demo));
    for (const std::string& p : pieces)
        if (!p.empty())
            s += cover.Block(p);
    return s;
}

// Looks at file kinds only and creates nothing, so the open may still fail after a true result,
// for example for lack of permission.
bool DemoTargetWritable(const std::string& Path, std::string& Error)
{
    switch (PlatFileKind(Path)) {
    case TFileKind::Regular:
    case TFileKind::Unknown:  // left for the open to tell
        return true;
    case TFileKind::Folder:
        Error = Path + ": " + std::strerror(EISDIR);
        return false;
    case TFileKind::Other:
        Error = Path + ": " + DemoNotARegularFile;
        return false;
    case TFileKind::Missing:
        break;
    }
    // Nothing there yet: the folder it goes into must be one.
    const size_t cut = Path.find_last_of(PlatFolderSeparator() == '/' ? "/" : "/\\");
    // A bare name goes into the current folder and a cut at 0 means the root, so there is no
    // folder name to ask about.
    if (cut == std::string::npos || cut == 0)
        return true;
    const TFileKind folder = PlatFileKind(Path.substr(0, cut));
    if (folder != TFileKind::Folder && folder != TFileKind::Unknown) {
        Error = Path + ": " + std::strerror(folder == TFileKind::Missing ? ENOENT : ENOTDIR);
        return false;
    }
    return true;
}

TDemoWriter::~TDemoWriter() { Close(); }

bool TDemoWriter::Open(const std::string& Path, const TDemo& Header, std::string& Error)
{
    // Finishes an earlier file first, with its pending records; its WriteFailed and Failure are
    // cleared right after, so read them before opening again.
    Close();
    WriteFailed = false;
    Failure.clear();
    // Only a regular file is emptied and written: opening a FIFO would wait
    // for a reader, and a device is nothing to keep a demo in.
    if (!DemoTargetWritable(Path, Error))
        return false;
    File = PlatOpenFile(Path, "wb");
    if (!File) {
        Error = Path + ": " + std::strerror(errno);
        return false;
    }
    // Each block goes to the system in one write, so that a failure leaves
    // the file ending in the block that failed.
    std::setvbuf(File, nullptr, _IONBF, 0);
    // The file is written in DemoVersion, whatever Header.FormatVersion says, and always in
    // blocks. Begin must see the same prefix that goes into the file.
    const std::string prefix = EncodeDemoPrefix(DemoVersion);
    Cover.Begin(prefix);
    Put(prefix + Cover.Block(EncodeDemoHeaderFields(Header)));
    return true;
}

// Only collects: the records reach the file as one block at the next Flush or Close, so what is
// pending is lost if the program dies.
void TDemoWriter::Write(const std::string& Bytes) { Pending += Bytes; }

// The first failure is final: later blocks are dropped, since the file now ends in a broken one,
// and Failure keeps the first reason.
void TDemoWriter::Put(const std::string& Bytes)
{
    if (!File || WriteFailed)
        return;
    // Cleared so that an old errno is not reported; if the library sets none, EIO stands in.
    errno = 0;
    if (std::fwrite(Bytes.data(), 1, Bytes.size(), File) != Bytes.size() || std::fflush(File) != 0) {
        WriteFailed = true;
        Failure = std::strerror(errno ? errno : EIO);
    }
}

// Cover advances with each block even when Put drops it, and Pending is emptied in either case, so
// failed records are not tried again.
void TDemoWriter::Flush()
{
    if (!Pending.empty())
        Put(Cover.Block(Pending));
    Pending.clear();
}

// Can be called repeatedly, as File is null afterwards. The pending records must be flushed before
// fclose, and an fclose error counts only if no write failed earlier.
void TDemoWriter::Close()
{
    if (!File)
        return;
    Flush();
    errno = 0;
    if (std::fclose(File) != 0 && !WriteFailed) {
        WriteFailed = true;
        Failure = std::strerror(errno ? errno : EIO);
    }
    File = nullptr;
}
