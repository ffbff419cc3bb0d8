// The demo file format: round trip, versions, a file cut short, and damaged
// or hostile files, which are refused with a message.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "demo/demo_file.h"

namespace {

TDemo SampleDemo()
{
    TDemo d;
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

size_t HeaderSize() { return EncodeDemoHeader(SampleDemo()).size(); }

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
// its last complete tick, and what ran after that tick is dropped.
TEST(DemoFileTest, FileCutShortEndsAtTheLastCompleteTick)
{
    const std::string full = EncodeDemo(SampleDemo());
    TDemo whole;
    std::string error;
    ASSERT_TRUE(Parse(full, whole, error));
    for (size_t n = HeaderSize(); n < full.size(); ++n) {
        TDemo d;
        const std::string cut = full.substr(0, n);
        if (!Parse(cut, d, error)) {
            // Only a file without a single complete tick is refused.
            EXPECT_NE(error.find("before its first tick"), std::string::npos) << n << ": " << error;
            continue;
        }
        EXPECT_FALSE(d.Ended) << n;
        EXPECT_GE(d.TickCount, 1u);
        EXPECT_LT(d.TickCount, 5u);
        for (const TDemoEvent& e : d.Events)
            EXPECT_LT(e.Tick, d.TickCount) << n;
        EXPECT_EQ(d.ClientSizes.size(), d.TickCount);
        for (const TDemoChecksum& c : d.Checksums)
            EXPECT_LT(c.Tick, d.TickCount);
    }
    for (size_t n = 0; n < HeaderSize(); ++n) {
        TDemo d;
        EXPECT_FALSE(Parse(full.substr(0, n), d, error)) << n;
    }
}

TEST(DemoFileTest, DamagedOrHostileFilesAreRefused)
{
    const std::string good = EncodeDemo(SampleDemo());
    const size_t magic = sizeof DemoMagic;
    const size_t programLen = magic + 4;
    const size_t mapNameLen = programLen + 4 + SampleDemo().ProgramVersion.size();
    const size_t mapTextLen = mapNameLen + 4 + SampleDemo().MapName.size();
    const size_t readCount = mapTextLen + 4 + SampleDemo().MapText.size();
    const size_t firstRecord = HeaderSize();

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
    TDemo afterEnd = SampleDemo();
    std::string afterEndBytes = EncodeDemo(afterEnd) + EncodeTickEnd(4, {1, 1});
    TDemo backwards = SampleDemo();
    backwards.Events[2].Tick = 1;  // encoded after tick 2 has ended
    std::string backwardsBytes = EncodeDemoHeader(backwards) + EncodeTickEnd(0, {1, 1}) + EncodeTickEnd(1, {1, 1}) +
                                 EncodeTickEnd(2, {1, 1}) + EncodeEvent(backwards.Events[2]);
    TDemo withBadRead = SampleDemo();
    withBadRead.Events[0].Reads = {{static_cast<TReadKind>(9), 0, 0}};
    const std::string badRead = EncodeDemo(withBadRead);
    // A key event whose record says it is shorter than its fields.
    std::string shortEvent = good;
    PutU32At(shortEvent, firstRecord + 5, 3);
    std::string future = EncodeDemoHeader(SampleDemo()) + EncodeEvent({5, TRecordKind::KeyDown, 0, 0, 1, 0, 0, {}});

    // Pointer and screen values no screen has: the mouse arithmetic on them
    // would overflow.
    auto withRead = [](TReadKind Kind, int32_t A, int32_t B) {
        TDemo d = SampleDemo();
        d.Events[0].Reads = {{Kind, A, B}};
        return EncodeDemo(d);
    };
    auto withMove = [](int32_t X, int32_t Y) {
        TDemo d = SampleDemo();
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
             TDemo d = SampleDemo();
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
    EXPECT_FALSE(LoadDemo("/dev/zero", d, error));  // endless: read up to the limit only
    EXPECT_NE(error.find("/dev/zero: larger than 256 MiB"), std::string::npos) << error;
    EXPECT_FALSE(LoadDemo("/nonexistent/demo.qdm", d, error));
    EXPECT_NE(error.find("/nonexistent/demo.qdm: "), std::string::npos) << error;
    EXPECT_FALSE(LoadDemo("/", d, error));
    EXPECT_NE(error.find("/: "), std::string::npos) << error;
}

}  // namespace
