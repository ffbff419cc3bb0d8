// libFuzzer target: arbitrary bytes as the stream a network peer sends. The
// first byte picks the side (even: from a joiner, odd: from the host) and
// where the stream is cut in two feeds; the rest goes through the decoder
// and the order checks of that side, and as a datagram through its decoder.
// Every message decoded must encode to bytes that decode to the same
// message, and every bundle is applied to the walkers as a game would.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/net_datagram.h"
#include "net/net_game.h"
#include "net/net_proto.h"
#include "app/reset.h"
#include "walkers/walker.h"

namespace {

[[noreturn]] void Fail(const char* What)
{
    std::fprintf(stderr, "net_fuzz: %s\n", What);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool fromHost = (data[0] & 1) != 0;
    const size_t cut = size > 1 ? (data[0] >> 1) % size : 0;
    ++data;
    --size;
    // The same bytes as a datagram: taken whole or refused with a reason.
    {
        TNetDatagram d;
        std::string error;
        if (!DecodeNetDatagram(data, size, MaxNetJoinerMessage, d, error) && error.empty())
            Fail("a datagram refused without a reason");
    }
    ResetAllGlobals();
    WalkerCount = MaxWalkers;

    TNetDecoder decoder(fromHost ? MaxNetHostMessage : MaxNetJoinerMessage);
    TNetOrder order(fromHost ? TNetOrder::FromHost : TNetOrder::FromJoiner);
    const size_t first = cut < size ? cut : size;
    decoder.Feed(data, first);
    bool fedRest = false;
    for (;;) {
        TNetMessage m;
        std::string error;
        const auto r = decoder.Next(m, error);
        if (r == TNetDecoder::Bad) {
            if (error.empty())
                Fail("a refusal without a reason");
            break;
        }
        if (r == TNetDecoder::NeedMore) {
            if (fedRest)
                break;
            decoder.Feed(data + first, size - first);
            fedRest = true;
            continue;
        }
        const std::string bytes = EncodeNetMessage(m);
        TNetDecoder again(MaxNetHostMessage);
        again.Feed(bytes.data(), bytes.size());
        TNetMessage back;
        if (again.Next(back, error) != TNetDecoder::Message || EncodeNetMessage(back) != bytes)
            Fail("a decoded message does not come back through its bytes");
        if (!order.Accept(m, error)) {
            if (error.empty())
                Fail("an order refusal without a reason");
            break;
        }
        if (m.Type == TNetType::Bundle)
            NetApplyBundle(m.Bundle);
    }
    return 0;
}
