// The network game's messages: each kind through its bytes and back, and
// the decoder's refusals of malformed, oversized and out-of-order streams.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "net/net_proto.h"

namespace {

// Takes messages through EncodeNetMessage and TNetDecoder, and separately through TNetOrder, which
// sees whole messages and no bytes. The decoder judges one message at a time: its length, its
// fields and their limits. TNetOrder judges what may follow what from one side, so a greeting of a
// wrong version decodes well and is refused only there. Both keep state between calls, which is
// why a new one is made for every stream tested.
TNetMessage Hello(uint32_t Version)
{
    TNetMessage m;
    m.Type = TNetType::Hello;
    m.Version = Version;
    m.Text = "0.1.0";
    return m;
}

TNetMessage BundleOf(uint32_t Tick, std::vector<TNetEntry> Entries)
{
    TNetMessage m;
    m.Type = TNetType::Bundle;
    m.Bundle.Tick = Tick;
    m.Bundle.Entries = std::move(Entries);
    return m;
}

// The controls are a fixed sample, so two of these differ in their tick alone, and the stream and
// order tests can tell them apart by it.
TNetMessage InputAt(uint32_t Tick)
{
    TNetMessage m;
    m.Type = TNetType::Input;
    m.Tick = Tick;
    m.Input.Controls = 0x41;
    return m;
}

// Decodes one whole encoded message.
bool RoundTrip(const TNetMessage& In, TNetMessage& Out, std::string& Error, size_t Cap = MaxNetHostMessage)
{
    // The cap defaults to the host's, since the welcome and the bundles sent by a host go through
    // here as well as a joiner's messages.
    TNetDecoder d(Cap);
    const std::string bytes = EncodeNetMessage(In);
    d.Feed(bytes.data(), bytes.size());
    return d.Next(Out, Error) == TNetDecoder::Message;
}

TEST(NetProto, EveryKindComesBackAsItWent)
{
    TNetMessage welcome;
    welcome.Type = TNetType::Welcome;
    welcome.Walker = 3;
    welcome.Tick = welcome.Present = 1234;
    welcome.Lead = 3;
    welcome.Text = "Maze.txt";
    // The zero byte in the middle and the byte 0xFF show that the map travels by its counted
    // length: code that stopped at a zero would lose the end, and the text need not be valid
    // UTF-8.
    welcome.MapText = std::string("#####\n#@  #\n#####\n") + '\0' + "\xff";
    welcome.Seeds = {1, 0xFFFFFFFFu};
    welcome.Link = 0x8123456789ABCDEFull;  // all 64 bits travel
    welcome.Token = "0f1e2d3c";
    // Resume is left untouched here, and the check near the end expects it to come back as
    // NetNoResume. A plain greeting therefore differs from one that resumes at tick 0, which is a
    // real tick.
    TNetMessage again = Hello(NetProtocolVersion);
    again.Token = "0f1e2d3c";
    TNetMessage resume = again;
    resume.Resume = 0;  // back in a running game from tick 0 on
    resume.Try = 0xFFFFFFFEu;
    TNetInput face;
    face.Controls = 0xFF;
    face.HasFace = true;
    face.Spaces = 2;
    face.Modes = 255;
    face.FaceX = -0.0;  // the exact bits travel, the sign of zero too
    // This sum is not the double nearest to 0.3, so a trip through rounded decimal text or a float
    // would change it and fail the exact comparison below.
    face.FaceZ = 0.1 + 0.2;
    TNetMessage check;
    check.Type = TNetType::Checksum;
    check.Tick = 15;
    check.Parts = {1, 2, 3};
    TNetMessage refuse;
    refuse.Type = TNetType::Refuse;
    refuse.Text = "the game is full";
    TNetMessage input = InputAt(7);
    input.Input = face;
    TNetMessage wait;
    wait.Type = TNetType::Waiting;
    TNetMessage waitTwo = wait;
    // 29 is the highest walker there is: the malformed cases below have walker 30 refused as one
    // that does not exist.
    waitTwo.Walkers = {1, 29};
    TNetMessage step;
    step.Type = TNetType::OutOfStep;
    step.Tick = 31;
    step.Walker = 2;
    TNetMessage clock;
    clock.Type = TNetType::Clock;
    clock.Tick = 4000;
    clock.Lag = -37;  // behind by 37 sixteenths
    TNetMessage firstClock = clock;
    firstClock.Lag = NetLagUnknown;
    TNetMessage end;
    end.Type = TNetType::End;
    const TNetMessage all[] = {
        Hello(NetProtocolVersion), again, resume, refuse, welcome,
        BundleOf(9, {{0, TNetChange::None, face}, {4, TNetChange::Joins, {}}, {29, TNetChange::Leaves, {}}}),
        input, check, wait, waitTwo, step, clock, firstClock, end,
    };
    for (const TNetMessage& m : all) {
        SCOPED_TRACE(static_cast<int>(m.Type));
        TNetMessage out;
        std::string error;
        ASSERT_TRUE(RoundTrip(m, out, error)) << error;
        // Comparing the bytes covers every kind without a field-by-field comparison. A field the
        // encoder left out would be missing from both sides and pass unseen, so the fields that
        // matter most are compared by value after the loop.
        EXPECT_EQ(EncodeNetMessage(out), EncodeNetMessage(m));
    }
    TNetMessage out;
    std::string error;
    ASSERT_TRUE(RoundTrip(input, out, error));
    // The sign has to be asked for by itself, because -0.0 == 0.0 is true and an equality check
    // would not notice its loss.
    EXPECT_TRUE(std::signbit(out.Input.FaceX));
    EXPECT_EQ(out.Input.FaceZ, 0.1 + 0.2);
    ASSERT_TRUE(RoundTrip(welcome, out, error));
    EXPECT_EQ(out.Link, welcome.Link);
    EXPECT_EQ(out.Token, welcome.Token);
    ASSERT_TRUE(RoundTrip(resume, out, error));
    EXPECT_EQ(out.Resume, 0u);
    EXPECT_EQ(out.Try, resume.Try);
    ASSERT_TRUE(RoundTrip(again, out, error));
    EXPECT_EQ(out.Resume, NetNoResume);
    ASSERT_TRUE(RoundTrip(waitTwo, out, error));
    EXPECT_EQ(out.Walkers, waitTwo.Walkers);
}

TEST(NetProto, StreamSplitAnywhereGivesTheSameMessages)
{
    const std::string bytes = EncodeNetMessage(Hello(NetProtocolVersion)) + EncodeNetMessage(InputAt(3)) + EncodeNetMessage(InputAt(4));
    // Both ends are included: at cut 0 the first piece is empty and at bytes.size() the second is,
    // so feeding no bytes must do no harm. Cuts between them fall inside the length fields as well
    // as the bodies.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        TNetDecoder d(MaxNetJoinerMessage);
        std::vector<TNetMessage> got;
        TNetMessage m;
        std::string error;
        for (const auto& piece : {bytes.substr(0, cut), bytes.substr(cut)}) {
            d.Feed(piece.data(), piece.size());
            // One piece can complete several messages, so Next is called until it has no more to
            // give. With the cut at 0, all three come out of the second piece.
            while (d.Next(m, error) == TNetDecoder::Message)
                got.push_back(m);
        }
        ASSERT_EQ(got.size(), 3u) << "cut at " << cut;
        EXPECT_EQ(got[2].Tick, 4u);
    }
}

// Frames a payload by hand, so that the encoder is not needed to make bytes it would not write
// itself. The length counts the payload without its own four bytes: Body("\x63") is 1, 0, 0, 0,
// 0x63.
std::string Body(const std::string& Payload)
{
    std::string s(4, '\0');
    const uint32_t n = static_cast<uint32_t>(Payload.size());
    std::memcpy(&s[0], &n, 4);  // the test machine is little-endian, as the format
    return s + Payload;
}

std::string U32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string F64(double v) { return std::string(reinterpret_cast<const char*>(&v), 8); }

TEST(NetProto, MalformedAndOversizedMessagesAreRefusedWithAReason)
{
    // The length is given because the magic is raw bytes: sizeof takes the whole array and does
    // not look for a closing zero.
    const std::string magic(NetMagic, sizeof NetMagic);
    // The first two rows hold a length and no body, so the refusal must come from the length
    // alone, before the decoder waits for 4 GB. Counts stand one past their limit: 0x1f is 31
    // players, 0x41 is 65 parts, 0x09 is 9 seeds. Literals with zero bytes inside carry an
    // explicit size, or they would end at the first zero.
    const struct {
        const char* Name;
        std::string Bytes;
        const char* Says;
    } cases[] = {
        {"length over the cap", U32(MaxNetJoinerMessage + 1), "more than"},
        {"length of 4 GB", U32(0xFFFFFFFFu), "more than"},
        {"empty body", Body(""), "empty"},
        {"unknown type", Body("\x63"), "unknown type"},
        {"wrong greeting", Body("\x01QNDRDEMO" + U32(1) + U32(0)), "wrong greeting"},
        {"string past the cap", Body("\x01" + magic + U32(1) + U32(100000)), "more than"},
        {"string past the end", Body("\x01" + magic + U32(1) + U32(10) + "abc"), "ends inside"},
        {"bytes after the end", Body("\x01" + magic + U32(NetProtocolVersion) + U32(0) + U32(0) + U32(NetNoResume) + U32(0) + "x"), "too many"},
        {"greeting without its resume", Body("\x01" + magic + U32(NetProtocolVersion) + U32(0) + U32(0)), "ends inside the greeting"},
        {"greeting without its try", Body("\x01" + magic + U32(NetProtocolVersion) + U32(0) + U32(0) + U32(7)), "ends inside the greeting"},
        {"a wait for 31 players", Body("\x07\x1f"), "more than 30"},
        {"a wait for walker 30", Body("\x07\x02\x01\x1e"), "does not exist"},
        {"token past the end", Body("\x01" + magic + U32(NetProtocolVersion) + U32(0) + U32(5) + "ab"), "ends inside a token"},
        {"input with unknown flags", Body("\x05" + U32(1) + std::string("\x00\x02\x00\x00", 4)), "unknown flags"},
        {"facing not a number", Body("\x05" + U32(1) + std::string("\x00\x01\x00\x00", 4) + F64(std::nan("")) + F64(0)), "no player has"},
        {"facing of infinite length", Body("\x05" + U32(1) + std::string("\x00\x01\x00\x00", 4) + F64(0) + F64(-INFINITY)), "no player has"},
        {"facing far too long", Body("\x05" + U32(1) + std::string("\x00\x01\x00\x00", 4) + F64(1e300) + F64(0)), "no player has"},
        {"face cut short", Body("\x05" + U32(1) + std::string("\x00\x01\x00\x00", 4) + "1234"), "ends inside"},
        {"31 players", Body("\x04" + U32(0) + "\x1f"), "more than 30"},
        {"walkers out of order", Body("\x04" + U32(0) + "\x02" + std::string("\x03\x00\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00", 12)), "rising"},
        {"unknown change", Body("\x04" + U32(0) + "\x01" + std::string("\x01\x07\x00\x00\x00\x00", 6)), "unknown change"},
        {"too many checksum parts", Body("\x06" + U32(0) + "\x41"), "more than 64"},
        {"too many seeds", Body("\x03\x01" + U32(0) + U32(0) + "\x03" + U32(0) + U32(0) + "\x09"), "more than 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TNetDecoder d(MaxNetJoinerMessage);
        d.Feed(c.Bytes.data(), c.Bytes.size());
        TNetMessage m;
        std::string error;
        ASSERT_EQ(d.Next(m, error), TNetDecoder::Bad);
        // Says is only a part of the reason, enough to show that the intended check refused the
        // bytes and not another one that happened to come first.
        EXPECT_NE(error.find(c.Says), std::string::npos) << error;
        // A broken stream stays broken.
        d.Feed("\0\0\0\0", 4);
        EXPECT_EQ(d.Next(m, error), TNetDecoder::Bad);
    }
}

TEST(NetProto, OrderOfEachSidesMessages)
{
    TNetMessage welcome;
    welcome.Type = TNetType::Welcome;
    TNetMessage refuse;
    refuse.Type = TNetType::Refuse;
    TNetMessage check;
    check.Type = TNetType::Checksum;
    check.Tick = 15;
    TNetMessage clock;
    clock.Type = TNetType::Clock;
    const uint32_t v = NetProtocolVersion;
    // FirstRefused is an index into Stream. A joiner's inputs may begin at any tick and then rise
    // by exactly one: after 3, another 3 is a repeat and 5 is a skip. A host's bundles begin at
    // tick 0 unless told otherwise. Clocks may stand between either without disturbing the count.
    const struct {
        const char* Name;
        TNetOrder::TSide Side;
        std::vector<TNetMessage> Stream;
        int FirstRefused;  // -1: all taken
        const char* Says;
    } cases[] = {
        {"a joiner's game", TNetOrder::FromJoiner, {Hello(v), InputAt(3), clock, InputAt(4), check, InputAt(5)}, -1, ""},
        {"input before hello", TNetOrder::FromJoiner, {InputAt(3)}, 0, "before the greeting"},
        {"clock before hello", TNetOrder::FromJoiner, {clock}, 0, "before the greeting"},
        {"another version", TNetOrder::FromJoiner, {Hello(v + 1)}, 0, "this game speaks version"},
        {"the version before", TNetOrder::FromJoiner, {Hello(v - 1)}, 0, "this game speaks version"},
        {"hello twice", TNetOrder::FromJoiner, {Hello(v), Hello(v)}, 1, "does not send"},
        {"duplicate input", TNetOrder::FromJoiner, {Hello(v), InputAt(3), InputAt(3)}, 2, "after one for tick 3"},
        {"input going back", TNetOrder::FromJoiner, {Hello(v), InputAt(5), InputAt(4)}, 2, "after one"},
        {"missing input", TNetOrder::FromJoiner, {Hello(v), InputAt(3), InputAt(5)}, 2, "skip"},
        {"checksum twice", TNetOrder::FromJoiner, {Hello(v), check, check}, 2, "checksum"},
        {"joiner sends a bundle", TNetOrder::FromJoiner, {Hello(v), BundleOf(0, {})}, 1, "does not send"},
        {"a host's game", TNetOrder::FromHost, {welcome, BundleOf(0, {}), clock, BundleOf(1, {}), BundleOf(2, {})}, -1, ""},
        {"clock before welcome", TNetOrder::FromHost, {clock, welcome}, 0, "before the welcome"},
        {"bundle before welcome", TNetOrder::FromHost, {BundleOf(0, {})}, 0, "before the welcome"},
        {"bundle skipped", TNetOrder::FromHost, {welcome, BundleOf(0, {}), BundleOf(2, {})}, 2, "tick 1 was due"},
        {"bundle repeated", TNetOrder::FromHost, {welcome, BundleOf(0, {}), BundleOf(0, {})}, 2, "tick 1 was due"},
        {"anything after a refusal", TNetOrder::FromHost, {refuse, welcome}, 1, "after the refusal"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TNetOrder order(c.Side);
        int refused = -1;
        std::string error;
        // The loop stops at the first refusal, so error still holds the reason for that message
        // when it is compared.
        for (size_t i = 0; i < c.Stream.size() && refused < 0; ++i)
            if (!order.Accept(c.Stream[i], error))
                refused = static_cast<int>(i);
        EXPECT_EQ(refused, c.FirstRefused);
        EXPECT_NE(error.find(c.Says), std::string::npos) << error;
    }
    // A joiner back in its game takes the bundles from its next one on.
    TNetOrder resumed(TNetOrder::FromHost);
    std::string error;
    ASSERT_TRUE(resumed.Accept(welcome, error));
    // Called after the welcome, this moves the next bundle due from tick 0 to 40, so the bundle
    // for tick 0, right for a new game, is now refused.
    resumed.BundlesFrom(40);
    EXPECT_FALSE(resumed.Accept(BundleOf(0, {}), error));
    // A second order is used so that the refusal just provoked cannot affect what is accepted
    // here.
    TNetOrder again(TNetOrder::FromHost);
    again.Accept(welcome, error);
    again.BundlesFrom(40);
    EXPECT_TRUE(again.Accept(BundleOf(40, {}), error)) << error;
    // From the new start the count goes on by one as usual, so 41 is due after 40.
    EXPECT_TRUE(again.Accept(BundleOf(41, {}), error)) << error;
}

}  // namespace
