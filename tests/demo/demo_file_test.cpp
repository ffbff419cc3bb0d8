// The demo file format: round trip, versions, a file cut short, and damaged
// or hostile files, which are refused with a message; in the covered format
// every changed byte is refused.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "demo/demo_file.h"

namespace {

TDemo SampleDemo(uint32_t Version = DemoVersion)
{
    TDemo d;
    d.FormatVersion = Version;
    d.ProgramVersion = "0.1.0";
    d.MapName = "Colonnade.txt";
    d.MapText = "#####\n#@ o#\r\n#####";
    d.StartReads = {{TReadKind::ClockSeed, 12345, 0}, {TReadKind::CursorPos, 640, 360}, {TReadKind::ClockSeed, -7, 0}};
    d.Events = {
        {0, TRecordKind::KeyDown, 0, 0, 38, 0, 1, {}},
        {0, TRecordKind::MouseMove, 0, 0, 700, -20,
         0, {{TReadKind::ScreenSize, 1280, 720}, {TReadKind::CursorPos, 700, 340}}},
        {2, TRecordKind::KeyUp, 0, EventBeforeFrame, 38, 0, 2, {}},
        {3, TRecordKind::KeyDown, 0, 0, 121, 0, 0, {{TReadKind::CursorPos, 1, 2}}},
    };
    d.TickCount = 4;
    d.ClientSizes = {{1280, 720}, {1280, 720}, {1280, 720}, {365, 315}};
    d.Checksums = {{1, {1, 2, 3, 4, 5}}, {3, {6, 7, 8, 9, 10}}};
    d.Ended = true;
    return d;
}

bool Parse(const std::string& bytes, TDemo& out, std::string& error)
{
    return ParseDemo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out, error);
}

// The bytes before the first record: the header, or the prefix and the
// header's block.
size_t HeaderSize(uint32_t Version = DemoVersion)
{
    const TDemo d = SampleDemo(Version);
    if (!d.Covered())
        return EncodeDemoHeader(d).size();
    return EncodeDemoPrefix(Version).size() + 12 + EncodeDemoHeaderFields(d).size();
}

void PutU32At(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

TEST(DemoFileTest, RoundTripKeepsEveryField)
{
    const TDemo d = SampleDemo();
    TDemo back;
    std::string error;
    ASSERT_TRUE(Parse(EncodeDemo(d), back, error)) << error;
    EXPECT_EQ(back.FormatVersion, DemoVersion);
    EXPECT_EQ(back.ProgramVersion, d.ProgramVersion);
    EXPECT_EQ(back.MapName, d.MapName);
    EXPECT_EQ(back.MapText, d.MapText);
    EXPECT_EQ(back.StartReads, d.StartReads);
    EXPECT_EQ(back.Events, d.Events);
    EXPECT_EQ(back.Checksums, d.Checksums);
    EXPECT_EQ(back.ClientSizes, d.ClientSizes);
    EXPECT_EQ(back.TickCount, 4u);
    EXPECT_TRUE(back.Ended);
    EXPECT_FALSE(back.CutOff);
}

TEST(DemoFileTest, EveryReadableVersionIsReadAndOthersRefused)
{
    for (uint32_t v = MinDemoVersion; v <= DemoVersion; ++v) {
        TDemo d = SampleDemo();
        d.FormatVersion = v;
        TDemo back;
        std::string error;
        EXPECT_TRUE(Parse(EncodeDemo(d), back, error)) << "version " << v << ": " << error;
    }
    const struct {
        uint32_t Version;
        const char* Says;
    } refused[] = {{DemoVersion + 1, "newer quandor"}, {0xffffffffu, "newer quandor"}, {0, "unknown demo format"}};
    for (const auto& c : refused) {
        TDemo d = SampleDemo();
        d.FormatVersion = c.Version;
        TDemo back;
        std::string error;
        EXPECT_FALSE(Parse(EncodeDemo(d), back, error)) << c.Version;
        EXPECT_NE(error.find(c.Says), std::string::npos) << error;
    }
}

// A recorder killed midway leaves a file that ends anywhere: it plays up to
// its last complete tick (its last complete block, when covered), and what
// ran after that tick is dropped.
TEST(DemoFileTest, FileCutShortEndsAtTheLastCompleteTick)
{
    for (uint32_t version : {2u, DemoVersion}) {
        SCOPED_TRACE(version);
        const std::string full = EncodeDemo(SampleDemo(version));
        TDemo whole;
        std::string error;
        ASSERT_TRUE(Parse(full, whole, error));
        uint32_t lastTicks = 0;
        for (size_t n = HeaderSize(version); n < full.size(); ++n) {
            TDemo d;
            const std::string cut = full.substr(0, n);
            if (!Parse(cut, d, error)) {
                // Only a file without a single complete tick is refused.
                EXPECT_TRUE(error.find("before its first tick") != std::string::npos ||
                            (version >= FirstCoveredDemoVersion && error.find("cut off in its header") != std::string::npos &&
                             n < HeaderSize(version) + 1))
                    << n << ": " << error;
                continue;
            }
            EXPECT_FALSE(d.Ended) << n;
            EXPECT_GE(d.TickCount, 1u);
            EXPECT_LT(d.TickCount, 5u);
            EXPECT_GE(d.TickCount, lastTicks) << n;
            lastTicks = d.TickCount;
            for (const TDemoEvent& e : d.Events)
                EXPECT_LT(e.Tick, d.TickCount) << n;
            EXPECT_EQ(d.ClientSizes.size(), d.TickCount);
            for (const TDemoChecksum& c : d.Checksums)
                EXPECT_LT(c.Tick, d.TickCount);
        }
        EXPECT_EQ(lastTicks, 4u);
        for (size_t n = 0; n < HeaderSize(version); ++n) {
            TDemo d;
            EXPECT_FALSE(Parse(full.substr(0, n), d, error)) << n;
        }
    }
}

// Bytes added after a whole recording's end, from 1 to more than a block's
// framing, in every version: refused, never read as the recorded game.
TEST(DemoFileTest, BytesAfterTheEndAreRefused)
{
    for (uint32_t version : {1u, 2u, DemoVersion}) {
        const std::string full = EncodeDemo(SampleDemo(version));
        for (size_t extra : {1, 2, 7, 8, 9, 16}) {
            SCOPED_TRACE(std::to_string(version) + ": " + std::to_string(extra) + " bytes");
            TDemo d;
            std::string error;
            EXPECT_FALSE(Parse(full + std::string(extra, '\x01'), d, error));
            EXPECT_FALSE(error.empty());
        }
    }
}

// Every byte of a covered file changed in turn, in two ways: each change is
// refused, none reads as a demo (nor as one cut off).
TEST(DemoFileTest, EveryChangedByteOfACoveredFileIsRefused)
{
    TDemo sample = SampleDemo();
    sample.NetWalker = -1;
    const std::string good = EncodeDemo(sample);
    for (size_t at = 0; at < good.size(); ++at)
        for (unsigned flip : {0x01u, 0xffu}) {
            std::string bad = good;
            bad[at] = static_cast<char>(bad[at] ^ flip);
            TDemo d;
            std::string error;
            EXPECT_FALSE(Parse(bad, d, error)) << "byte " << at << " ^ " << flip << " read as a demo of " << d.TickCount
                                               << " ticks";
        }
}

// Files whose check values match but whose blocks do not hold together.
TEST(DemoFileTest, CoveredBlocksMustHoldWholeRecords)
{
    // The check is the common CRC-32 (zlib's, PNG's), so that other tools can check a file.
    EXPECT_EQ(DemoCrc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(DemoCrc32(DemoCrc32(0, "1234", 4), "56789", 5), 0xCBF43926u);
    const TDemo d = SampleDemo();
    const std::string prefix = EncodeDemoPrefix(DemoVersion);
    auto covered = [&](const std::vector<std::string>& Blocks) {
        TDemoCover cover;
        cover.Begin(prefix);
        std::string s = prefix;
        for (const std::string& b : Blocks)
            s += cover.Block(b);
        return s;
    };
    const std::string header = EncodeDemoHeaderFields(d);
    const std::string tick0 = EncodeTickEnd(0, {1, 1});
    std::string hugeBlock = prefix;
    {
        std::string len;
        for (int i = 0; i < 4; ++i)
            len.push_back(static_cast<char>(0xff));
        hugeBlock += len;
        const uint32_t check = DemoCrc32(DemoCrc32(0, prefix.data(), prefix.size()), len.data(), 4);
        for (int i = 0; i < 4; ++i)
            hugeBlock.push_back(static_cast<char>(check >> (8 * i)));
    }
    const struct {
        const char* Name;
        std::string Bytes;
        const char* Says;
    } cases[] = {
        {"a record split over two blocks", covered({header, tick0.substr(0, 5), tick0.substr(5)}), "end of its block"},
        {"header and records in one block", covered({header + tick0}), "header longer"},
        {"no header block", covered({}), "cut off in its header"},
        {"a block of 4 GiB", hugeBlock, "a block of 4294967295 bytes"},
        {"ticks in the wrong order, checked as written", covered({header, EncodeTickEnd(1, {1, 1}), tick0}),
         "where tick 0 was due"},
    };
    for (const auto& c : cases) {
        TDemo out;
        std::string error;
        EXPECT_FALSE(Parse(c.Bytes, out, error)) << c.Name;
        EXPECT_NE(error.find(c.Says), std::string::npos) << c.Name << ": " << error;
    }
    // Taken out of a file, a block no longer matches the check before it.
    const std::string three = covered({header, tick0, EncodeTickEnd(1, {1, 1}), EncodeTickEnd(2, {1, 1})});
    const size_t block = 12 + tick0.size();
    const size_t second = HeaderSize();
    std::string dropped = three.substr(0, second) + three.substr(second + block);
    TDemo out;
    std::string error;
    EXPECT_FALSE(Parse(dropped, out, error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
}

// The fields and records that a reader checks beyond the check values, in
// the old format that has none (both formats share the checks).
TEST(DemoFileTest, DamagedOrHostileFilesAreRefused)
{
    const std::string good = EncodeDemo(SampleDemo(2));
    const size_t magic = sizeof DemoMagic;
    const size_t programLen = magic + 4;
    const size_t mapNameLen = programLen + 4 + SampleDemo(2).ProgramVersion.size();
    const size_t mapTextLen = mapNameLen + 4 + SampleDemo(2).MapName.size();
    const size_t readCount = mapTextLen + 4 + SampleDemo(2).MapText.size();
    const size_t firstRecord = HeaderSize(2);

    auto withU32 = [&](size_t at, uint32_t v) {
        std::string s = good;
        PutU32At(s, at, v);
        return s;
    };
    auto withByte = [&](size_t at, char v) {
        std::string s = good;
        s[at] = v;
        return s;
    };
    // A record appended after the game's end, and events with a tick out of order.
    TDemo afterEnd = SampleDemo(2);
    std::string afterEndBytes = EncodeDemo(afterEnd) + EncodeTickEnd(4, {1, 1});
    TDemo backwards = SampleDemo(2);
    backwards.Events[2].Tick = 1;  // encoded after tick 2 has ended
    std::string backwardsBytes = EncodeDemoHeader(backwards) + EncodeTickEnd(0, {1, 1}) + EncodeTickEnd(1, {1, 1}) +
                                 EncodeTickEnd(2, {1, 1}) + EncodeEvent(backwards.Events[2]);
    TDemo withBadRead = SampleDemo(2);
    withBadRead.Events[0].Reads = {{static_cast<TReadKind>(9), 0, 0}};
    const std::string badRead = EncodeDemo(withBadRead);
    // A key event whose record says it is shorter than its fields.
    std::string shortEvent = good;
    PutU32At(shortEvent, firstRecord + 5, 3);
    std::string future = EncodeDemoHeader(SampleDemo(2)) + EncodeEvent({5, TRecordKind::KeyDown, 0, 0, 1, 0, 0, {}});

    // Pointer and screen values no screen has: the mouse arithmetic on them
    // would overflow.
    auto withRead = [](TReadKind Kind, int32_t A, int32_t B) {
        TDemo d = SampleDemo(2);
        d.Events[0].Reads = {{Kind, A, B}};
        return EncodeDemo(d);
    };
    auto withMove = [](int32_t X, int32_t Y) {
        TDemo d = SampleDemo(2);
        d.Events.insert(d.Events.begin(), TDemoEvent{0, TRecordKind::MouseMove, 0, 0, X, Y, 0, {}});
        return EncodeDemo(d);
    };

    const struct {
        const char* Name;
        std::string Bytes;
        const char* Says;
    } cases[] = {
        {"empty file", "", "not a quandor demo"},
        {"bad magic", withByte(0, 'X'), "not a quandor demo"},
        {"a text file", std::string("#####\n#@  #\n#####\n"), "not a quandor demo"},
        {"huge program version", withU32(programLen, 0xfffffff0u), "too long"},
        {"huge map name", withU32(mapNameLen, 1u << 20), "too long"},
        {"map too big", withU32(mapTextLen, 0x7fffffffu), "map larger than"},
        {"no map", EncodeDemo([] {
             TDemo d = SampleDemo(2);
             d.MapText.clear();
             return d;
         }()), "without a map"},
        {"map longer than the file", withU32(mapTextLen, 1u << 20), "cut off"},
        {"huge read count", withU32(readCount, 0xffff) , "platform values"},
        {"unknown record kind", withByte(firstRecord, 99), "unknown kind"},
        {"huge record", withU32(firstRecord + 5, 0xffffffffu), "bytes at tick"},
        {"event before its tick", withU32(firstRecord + 1, 7), "out of order"},
        {"event after a later tick", backwardsBytes, "out of order"},
        {"event of a tick not yet reached", future, "out of order"},
        {"record after the end", afterEndBytes, "after the end"},
        {"unknown read kind", badRead, "unknown kind 9"},
        {"event cut inside its record", shortEvent, "too short"},
        {"event of another player", withByte(firstRecord + 9, 1), "player 1"},
        {"event with unknown flags", withByte(firstRecord + 10, 4), "unknown flags"},
        {"cursor far off any screen", withRead(TReadKind::CursorPos, INT32_MIN, 0), "cursor position of -2147483648"},
        {"screen of negative width", withRead(TReadKind::ScreenSize, -1, 720), "screen size of -1, 720"},
        {"screen too big for any", withRead(TReadKind::ScreenSize, 1280, INT32_MAX), "screen size of 1280"},
        {"mouse move far off", withMove(0, INT32_MIN), "mouse move to 0, -2147483648"},
    };
    for (const auto& c : cases) {
        TDemo d;
        std::string error;
        EXPECT_FALSE(Parse(c.Bytes, d, error)) << c.Name;
        EXPECT_NE(error.find(c.Says), std::string::npos) << c.Name << ": " << error;
    }
}

TEST(DemoFileTest, LoadNamesTheFileInItsMessagesAndStopsAtItsLimit)
{
    TDemo d;
    std::string error;
    // Only regular files are read: a device might never end, a FIFO waits.
    EXPECT_FALSE(LoadDemo("/dev/zero", d, error));
    EXPECT_NE(error.find("/dev/zero: Not a regular file"), std::string::npos) << error;
    EXPECT_FALSE(LoadDemo("/nonexistent/demo.qdm", d, error));
    EXPECT_NE(error.find("/nonexistent/demo.qdm: "), std::string::npos) << error;
    EXPECT_FALSE(LoadDemo("/", d, error));
    EXPECT_NE(error.find("/: "), std::string::npos) << error;
}

}  // namespace
