// The network game's datagrams: what goes in comes back, a datagram never
// outgrows what a link carries whole, and anything else is refused.

#include <gtest/gtest.h>

#include "net/net_datagram.h"

namespace {

// Gives one encoded bundle with its length in front, ready to follow a datagram head. Walkers are
// numbered from 0 to Players - 1, one entry each.
std::string BundleBytes(uint32_t Tick, int Players)
{
    TNetMessage m;
    m.Type = TNetType::Bundle;
    m.Bundle.Tick = Tick;
    for (int w = 0; w < Players; ++w) {
        TNetEntry e;
        e.Walker = static_cast<uint8_t>(w);
        e.Input.HasFace = true;  // the largest entries
        e.Input.FaceX = 0.5;
        m.Bundle.Entries.push_back(e);
    }
    return EncodeNetMessage(m);
}

TEST(NetDatagram, CarriesMessagesAfterItsHeadAndStaysWithinOneLinkPacket)
{
    // All eight bytes of the link differ and its top bit is set, so a swapped byte order or a cut
    // to 32 bits would show.
    std::string d = EncodeNetDatagramHead(0xFEDCBA9876543210ull, 77);
    for (uint32_t t = 10; t < 13; ++t)
        ASSERT_TRUE(AppendNetDatagram(d, BundleBytes(t, 4)));
    TNetDatagram out;
    std::string error;
    ASSERT_TRUE(DecodeNetDatagram(d.data(), d.size(), MaxNetJoinerMessage, out, error)) << error;
    EXPECT_EQ(out.Link, 0xFEDCBA9876543210ull);
    EXPECT_EQ(out.Ack, 77u);
    ASSERT_EQ(out.Messages.size(), 3u);
    EXPECT_EQ(out.Messages[2].Bundle.Tick, 12u);
    EXPECT_EQ(out.Messages[2].Bundle.Entries.size(), 4u);

    // Thirty players with mouse look: a few bundles fit, then no more.
    std::string full = EncodeNetDatagramHead(1, 0);
    int fitted = 0;
    // Ends at the first bundle that is refused. A refused append must leave the string as it was:
    // a partial message left behind would make the decode below fail.
    while (AppendNetDatagram(full, BundleBytes(static_cast<uint32_t>(fitted), 30)))
        ++fitted;
    EXPECT_GE(fitted, 1);
    EXPECT_LE(full.size(), MaxNetDatagram);
    ASSERT_TRUE(DecodeNetDatagram(full.data(), full.size(), MaxNetJoinerMessage, out, error)) << error;
    EXPECT_EQ(out.Messages.size(), static_cast<size_t>(fitted));
    // A head alone is an acknowledgement.
    const std::string head = EncodeNetDatagramHead(5, 6);
    ASSERT_TRUE(DecodeNetDatagram(head.data(), head.size(), MaxNetJoinerMessage, out, error)) << error;
    // The same out held the fitted bundles a moment ago, so this also checks that decoding drops
    // what an earlier call left.
    EXPECT_TRUE(out.Messages.empty());
}

TEST(NetDatagram, RefusesWhatIsNotAWholeDatagramOfThisVersion)
{
    const std::string good = EncodeNetDatagramHead(1, 2) + BundleBytes(3, 2);
    std::string otherVersion = good;
    otherVersion[4] = static_cast<char>(NetProtocolVersion + 1);
    std::string badBody = good;
    // The head takes 20 bytes and the length 4, so the type is byte 24. The cuts below follow from
    // this: 19 bytes lack the head's last one, 22 leave two of the length's four.
    badBody[20 + 4] = '\x63';  // the first message's type
    const struct {
        const char* Name;
        std::string Bytes;
        // Largest message body the decoder may accept; with 8, the otherwise valid bundle is too
        // long.
        size_t MaxBody;
        const char* Says;
    } cases[] = {
        {"empty", "", MaxNetJoinerMessage, "not a datagram"},
        {"another program's", "GET / HTTP/1.1\r\n\r\n", MaxNetJoinerMessage, "not a datagram"},
        {"cut in its head", good.substr(0, 19), MaxNetJoinerMessage, "not a datagram"},
        {"another version", otherVersion, MaxNetJoinerMessage, "protocol version"},
        {"cut in a length", good.substr(0, 22), MaxNetJoinerMessage, "inside a length"},
        {"cut in a message", good.substr(0, good.size() - 1), MaxNetJoinerMessage, "bytes"},
        {"a message over the cap", good, 8, "bytes"},
        {"a message that does not decode", badBody, MaxNetJoinerMessage, "unknown type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TNetDatagram out;
        std::string error;
        EXPECT_FALSE(DecodeNetDatagram(c.Bytes.data(), c.Bytes.size(), c.MaxBody, out, error));
        // Matching part of the error text shows that the refusal came from the intended check and
        // not from an earlier one.
        EXPECT_NE(error.find(c.Says), std::string::npos) << error;
    }
}

}  // namespace
