// Encoding and decoding of the network game's messages.
#include "net/net_proto.h"

#include <cmath>
#include <cstring>

namespace {

// Turns messages into bytes and back, and checks the order in which they arrive. The Put functions
// append fields to a body, and EncodeNetMessage puts the body's length in front. On the other side
// TNetDecoder gathers stream bytes, cuts them at those lengths and gives each body to
// DecodeNetBody, which reads it through TReader. Encoder and decoder must list the same fields in
// the same order, so a change to one needs the other. TNetOrder then judges decoded messages
// against what its side has sent so far.
void PutU8(std::string& s, uint8_t v) { s.push_back(static_cast<char>(v)); }
// Lowest byte first whatever the machine's own order: 258 goes out as 02 01 00 00.
void PutU32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string& s, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutF64(std::string& s, double v)
{
    uint64_t b = 0;
    std::memcpy(&b, &v, 8);
    for (int i = 0; i < 8; ++i)
        s.push_back(static_cast<char>((b >> (8 * i)) & 0xFF));
}
// The length goes first and no terminator follows, so the text may hold zero bytes. The caps on
// length are checked by the reader, not here.
void PutString(std::string& s, const std::string& v)
{
    PutU32(s, static_cast<uint32_t>(v.size()));
    s += v;
}

// Four bytes, or twenty with a facing: the second byte tells the reader whether the two doubles
// follow.
void PutInput(std::string& s, const TNetInput& in)
{
    PutU8(s, in.Controls);
    PutU8(s, in.HasFace ? 1 : 0);
    PutU8(s, in.Spaces);
    PutU8(s, in.Modes);
    if (in.HasFace) {
        PutF64(s, in.FaceX);
        PutF64(s, in.FaceZ);
    }
}

// Reads a body front to back; the first failure sticks.
struct TReader {
    // Points into the caller's buffer, which must outlive the reader; String copies out what it
    // returns.
    const uint8_t* P;
    size_t Left;
    std::string Error;

    // Keeps the first message and drops later ones, so the error names the cause and not what
    // followed from it. It returns false so that Need can pass the result straight on.
    bool Fail(const std::string& What)
    {
        if (Error.empty())
            Error = What;
        Left = 0;
        return false;
    }
    // Every read goes through here before touching P. After a failure it stays false and the reads
    // return zero or empty, so a caller can read several fields in a row and look at Error once at
    // the end.
    bool Need(size_t n, const char* What)
    {
        if (!Error.empty())
            return false;
        if (Left < n)
            return Fail(std::string("message ends inside ") + What);
        return true;
    }
    uint8_t U8(const char* What)
    {
        if (!Need(1, What))
            return 0;
        --Left;
        return *P++;
    }
    uint32_t U32(const char* What)
    {
        if (!Need(4, What))
            return 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(P[i]) << (8 * i);
        P += 4;
        Left -= 4;
        return v;
    }
    uint64_t U64(const char* What)
    {
        // The low half is read in a statement of its own: with both calls in one expression, the
        // compiler could choose which runs first and swap the halves.
        const uint64_t low = U32(What);
        return low | static_cast<uint64_t>(U32(What)) << 32;
    }
    double F64(const char* What)
    {
        if (!Need(8, What))
            return 0;
        uint64_t b = 0;
        for (int i = 0; i < 8; ++i)
            b |= static_cast<uint64_t>(P[i]) << (8 * i);
        P += 8;
        Left -= 8;
        double v = 0;
        std::memcpy(&v, &b, 8);
        return v;
    }
    std::string String(size_t Cap, const char* What)
    {
        const uint32_t n = U32(What);
        if (!Error.empty())
            return {};
        // The cap is tested before the bytes are looked for, so an oversized length is reported as
        // such, and no string is built for it.
        if (n > Cap) {
            Fail(std::string(What) + " of " + std::to_string(n) + " bytes, more than " + std::to_string(Cap));
            return {};
        }
        if (!Need(n, What))
            return {};
        std::string s(reinterpret_cast<const char*>(P), n);
        P += n;
        Left -= n;
        return s;
    }
    // Reads what PutInput wrote. The facing test is a negated "within range" because NaN compares
    // false with everything: "greater than 1" would let it through, while this form fails it.
    TNetInput Input()
    {
        TNetInput in;
        in.Controls = U8("an input");
        const uint8_t flags = U8("an input");
        if (flags > 1)
            Fail("an input with unknown flags " + std::to_string(flags));
        in.HasFace = flags == 1;
        in.Spaces = U8("an input");
        in.Modes = U8("an input");
        if (in.HasFace) {
            in.FaceX = F64("a facing");
            in.FaceZ = F64("a facing");
            // A player's facing is a short horizontal step; anything else
            // (NaN, infinite, huge) would only carry a walker off the maze.
            if (!(std::fabs(in.FaceX) <= 1.0 && std::fabs(in.FaceZ) <= 1.0))
                Fail("an input with a facing that no player has");
        }
        return in;
    }
};

}  // namespace

// Returns a whole frame, ready for the stream. The counts of lists are written as one byte, so a
// list must hold fewer than 256 items. End has no fields: its frame is 01 00 00 00 and the type
// byte.
std::string EncodeNetMessage(const TNetMessage& M)
{
    std::string b;
    PutU8(b, static_cast<uint8_t>(M.Type));
    switch (M.Type) {
    case TNetType::Hello:
        b.append(NetMagic, sizeof NetMagic);
        // The version stands right after the magic bytes, and the decoder reads it before the
        // fields that depend on it, so these two must keep their places.
        PutU32(b, M.Version);
        PutString(b, M.Text);
        PutString(b, M.Token);
        PutU32(b, M.Resume);
        PutU32(b, M.Try);
        break;
    case TNetType::Refuse:
        PutString(b, M.Text);
        break;
    case TNetType::Welcome:
        PutU8(b, M.Walker);
        PutU32(b, M.Tick);
        PutU32(b, M.Present);
        PutU8(b, M.Lead);
        PutString(b, M.Text);
        PutString(b, M.MapText);
        PutU8(b, static_cast<uint8_t>(M.Seeds.size()));
        for (uint32_t s : M.Seeds)
            PutU32(b, s);
        PutU64(b, M.Link);
        PutString(b, M.Token);
        break;
    case TNetType::Bundle:
        PutU32(b, M.Bundle.Tick);
        PutU8(b, static_cast<uint8_t>(M.Bundle.Entries.size()));
        for (const TNetEntry& e : M.Bundle.Entries) {
            PutU8(b, e.Walker);
            PutU8(b, static_cast<uint8_t>(e.Change));
            PutInput(b, e.Input);
        }
        break;
    case TNetType::Input:
        PutU32(b, M.Tick);
        PutInput(b, M.Input);
        break;
    case TNetType::Checksum:
        PutU32(b, M.Tick);
        PutU8(b, static_cast<uint8_t>(M.Parts.size()));
        for (uint32_t p : M.Parts)
            PutU32(b, p);
        break;
    case TNetType::Waiting:
        PutU8(b, static_cast<uint8_t>(M.Walkers.size()));
        for (uint8_t w : M.Walkers)
            PutU8(b, w);
        break;
    case TNetType::OutOfStep:
        PutU32(b, M.Tick);
        PutU8(b, M.Walker);
        break;
    case TNetType::Clock:
        PutU32(b, M.Tick);
        // A negative lag travels as its unsigned bit pattern, -1 as FFFFFFFF, and the decoder
        // casts it back to signed.
        PutU32(b, static_cast<uint32_t>(M.Lag));
        break;
    case TNetType::End:
        break;
    }
    std::string out;
    PutU32(out, static_cast<uint32_t>(b.size()));
    return out + b;
}

// Decodes one body, without its length prefix. Fields are gathered in a local message, so on
// failure Out stays as it was and Error says why.
bool DecodeNetBody(const uint8_t* Data, size_t Size, TNetMessage& Out, std::string& Error)
{
    TReader r{Data, Size, {}};
    TNetMessage m;
    const uint8_t type = r.U8("the message type");
    if (!r.Error.empty()) {
        Error = "an empty message";
        return false;
    }
    m.Type = static_cast<TNetType>(type);
    switch (m.Type) {
    case TNetType::Hello: {
        // Need comes first, so memcmp never reads past the end. If Need failed, its own message
        // stays, since the Fail below does not replace it.
        if (!r.Need(sizeof NetMagic, "the greeting") || std::memcmp(r.P, NetMagic, sizeof NetMagic) != 0) {
            r.Fail("not a Quandor network game (wrong greeting)");
            break;
        }
        r.P += sizeof NetMagic;
        r.Left -= sizeof NetMagic;
        m.Version = r.U32("the greeting");
        m.Text = r.String(MaxNetStringBytes, "a program version");
        // Another version's greeting may go on otherwise: it is refused by
        // its version, whatever follows.
        if (m.Version != NetProtocolVersion)
            r.Left = 0;
        else {
            // Reached only with a matching version. In the other branch Left is set to 0 so that
            // the check for surplus bytes at the end passes and TNetOrder can refuse the greeting
            // by its version.
            m.Token = r.String(MaxNetStringBytes, "a token");
            m.Resume = r.U32("the greeting");
            m.Try = r.U32("the greeting");
        }
        break;
    }
    case TNetType::Refuse:
        m.Text = r.String(MaxNetStringBytes, "a reason");
        break;
    case TNetType::Welcome: {
        m.Walker = r.U8("the welcome");
        m.Tick = r.U32("the welcome");
        m.Present = r.U32("the welcome");
        m.Lead = r.U8("the welcome");
        m.Text = r.String(MaxNetStringBytes, "a map name");
        m.MapText = r.String(MaxNetMapBytes, "a map");
        const uint8_t n = r.U8("the seeds");
        if (n > MaxNetSeeds)
            r.Fail(std::to_string(n) + " seeds, more than " + std::to_string(MaxNetSeeds));
        // The test of Error ends the loop at the first failure; without it the list would fill up
        // with zeros from failed reads.
        for (uint8_t i = 0; i < n && r.Error.empty(); ++i)
            m.Seeds.push_back(r.U32("the seeds"));
        m.Link = r.U64("the welcome");
        m.Token = r.String(MaxNetStringBytes, "a token");
        if (r.Error.empty() && m.Walker >= MaxNetEntries)
            r.Fail("walker " + std::to_string(m.Walker) + " does not exist");
        // The host may run ahead of the last bundle, never behind it.
        if (r.Error.empty() && m.Present < m.Tick)
            r.Fail("a present before the join tick");
        break;
    }
    case TNetType::Bundle: {
        m.Bundle.Tick = r.U32("a bundle");
        const uint8_t n = r.U8("a bundle");
        if (n > MaxNetEntries)
            r.Fail("a bundle of " + std::to_string(n) + " players, more than " + std::to_string(MaxNetEntries));
        // Starts below every walker number, so walker 0 may come first. Each walker must then
        // exceed the one before: 0, 3, 3 fails at the third entry, which rules out duplicates.
        int last = -1;
        for (uint8_t i = 0; i < n && r.Error.empty(); ++i) {
            TNetEntry e;
            e.Walker = r.U8("a bundle");
            const uint8_t change = r.U8("a bundle");
            e.Input = r.Input();
            if (!r.Error.empty())
                break;
            if (e.Walker >= MaxNetEntries || static_cast<int>(e.Walker) <= last)
                r.Fail("a bundle whose walkers are not distinct, rising and below 30");
            else if (change > 2)
                r.Fail("a bundle with an unknown change " + std::to_string(change));
            e.Change = static_cast<TNetChange>(change);
            last = e.Walker;
            m.Bundle.Entries.push_back(e);
        }
        break;
    }
    case TNetType::Input:
        m.Tick = r.U32("an input");
        m.Input = r.Input();
        break;
    case TNetType::Checksum: {
        m.Tick = r.U32("a checksum");
        const uint8_t n = r.U8("a checksum");
        if (n > MaxNetChecksumParts)
            r.Fail("a checksum of " + std::to_string(n) + " parts, more than " + std::to_string(MaxNetChecksumParts));
        for (uint8_t i = 0; i < n && r.Error.empty(); ++i)
            m.Parts.push_back(r.U32("a checksum"));
        break;
    }
    case TNetType::Waiting: {
        const uint8_t n = r.U8("a wait");
        if (n > MaxNetEntries)
            r.Fail("a wait for " + std::to_string(n) + " players, more than " + std::to_string(MaxNetEntries));
        for (uint8_t i = 0; i < n && r.Error.empty(); ++i) {
            const uint8_t w = r.U8("a wait");
            if (w >= MaxNetEntries)
                r.Fail("a wait for walker " + std::to_string(w) + ", which does not exist");
            m.Walkers.push_back(w);
        }
        break;
    }
    case TNetType::OutOfStep:
        m.Tick = r.U32("a step report");
        m.Walker = r.U8("a step report");
        break;
    case TNetType::Clock:
        m.Tick = r.U32("a clock");
        m.Lag = static_cast<int32_t>(r.U32("a clock"));
        break;
    case TNetType::End:
        break;
    default:
        Error = "a message of unknown type " + std::to_string(type);
        return false;
    }
    // A body must be used up exactly. Surplus bytes mean that the two sides disagree on the
    // layout, even if each field read well.
    if (r.Error.empty() && r.Left != 0)
        r.Fail(std::to_string(r.Left) + " bytes too many in a message");
    if (!r.Error.empty()) {
        Error = r.Error;
        return false;
    }
    Out = std::move(m);
    return true;
}

void TNetDecoder::Feed(const void* Data, size_t Size)
{
    if (Broken)
        return;
    // Drop what has been read before the buffer grows.
    if (Start > 0 && Start * 2 >= Buffer.size()) {
        Buffer.erase(0, Start);
        Start = 0;
    }
    Buffer.append(static_cast<const char*>(Data), Size);
}

// Takes at most one message. One Feed may bring several, or part of one, so call it until it
// returns NeedMore. Bad is final: Feed then ignores new data, and each later call returns Bad
// again.
TNetDecoder::TResult TNetDecoder::Next(TNetMessage& Out, std::string& Error)
{
    if (Broken) {
        Error = "the stream is broken";
        return Bad;
    }
    const size_t have = Buffer.size() - Start;
    if (have < 4)
        return NeedMore;
    const auto* p = reinterpret_cast<const uint8_t*>(Buffer.data() + Start);
    // The top byte is widened to unsigned first, as shifting it by 24 in a plain int could run
    // into the sign bit.
    const uint32_t length = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    // Tested before waiting for the body; otherwise a huge length would keep the buffer growing
    // for a message that is not wanted.
    if (length > MaxBody) {
        Broken = true;
        Error = "a message of " + std::to_string(length) + " bytes, more than " + std::to_string(MaxBody);
        return Bad;
    }
    // At least 4 bytes are here, so the subtraction cannot wrap. Start has not moved, so the next
    // call reads the same length again.
    if (have - 4 < length)
        return NeedMore;
    const bool ok = DecodeNetBody(p + 4, length, Out, Error);
    Start += 4 + length;
    if (!ok) {
        Broken = true;
        return Bad;
    }
    return Message;
}

// Takes messages in the order they came. Side says who sends them, and each side has its own
// rules. A refused message changes none of the recorded state; only Error is set.
bool TNetOrder::Accept(const TNetMessage& M, std::string& Error)
{
    auto refuse = [&](const std::string& What) {
        Error = What;
        return false;
    };
    if (Side == FromJoiner) {
        if (!Greeted) {
            if (M.Type != TNetType::Hello)
                return refuse("a message before the greeting");
            if (M.Version != NetProtocolVersion)
                return refuse("protocol version " + std::to_string(M.Version) + ", this game speaks version " +
                              std::to_string(NetProtocolVersion));
            Greeted = true;
            return true;
        }
        if (M.Type == TNetType::Input) {
            // Compared as signed 64-bit, because LastInput is negative until an input has come,
            // and the first may then carry any tick. After 41 only 42 passes: 41 fails here, 43
            // fails the next test.
            if (static_cast<int64_t>(M.Tick) <= LastInput)
                return refuse("an input for tick " + std::to_string(M.Tick) + " after one for tick " +
                              std::to_string(LastInput));
            if (LastInput >= 0 && static_cast<int64_t>(M.Tick) != LastInput + 1)
                return refuse("inputs skip from tick " + std::to_string(LastInput) + " to " + std::to_string(M.Tick));
            LastInput = M.Tick;
            return true;
        }
        if (M.Type == TNetType::Checksum) {
            // Checksums must rise but may leave gaps, unlike inputs: 16, 32, 64 passes, and a
            // second 32 does not.
            if (static_cast<int64_t>(M.Tick) <= LastChecksum)
                return refuse("a checksum for tick " + std::to_string(M.Tick) + " after one for tick " +
                              std::to_string(LastChecksum));
            LastChecksum = M.Tick;
            return true;
        }
        if (M.Type == TNetType::Clock)
            return true;
        return refuse("a message a joiner does not send");
    }
    // A refusal ends the conversation, so not even a welcome is taken after it.
    if (Refused)
        return refuse("a message after the refusal");
    if (!Greeted) {
        if (M.Type == TNetType::Refuse) {
            Refused = true;
            return true;
        }
        if (M.Type != TNetType::Welcome)
            return refuse("a message before the welcome");
        Greeted = true;
        return true;
    }
    switch (M.Type) {
    case TNetType::Bundle:
        // Bundles must come without a gap or a repeat, as each one makes its tick final. The
        // welcome does not set NextBundle here, so the first tick due has to be set outside this
        // function.
        if (M.Bundle.Tick != NextBundle)
            return refuse("the bundle of tick " + std::to_string(M.Bundle.Tick) + " where tick " +
                          std::to_string(NextBundle) + " was due");
        ++NextBundle;
        return true;
    case TNetType::Waiting:
    case TNetType::OutOfStep:
    case TNetType::Clock:
    case TNetType::End:
        return true;
    // A second welcome, or a refusal after the welcome, ends up here too.
    default:
        return refuse("a message the host does not send");
    }
}
