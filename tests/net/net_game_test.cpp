// The schedule of a network game, with the program as host or as joiner and
// the test as the scripted peer on the other end of the stream.

#include <gtest/gtest.h>

#include "common/message.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "app/command_line.h"
#include "demo/demo_file.h"
#include "app/frmgl.h"
#include "input/input.h"
#include "net/net_game.h"
#include "net/net_datagram.h"
#include "net/net_proto.h"
#include "net/net_token.h"
#include "net/rollback.h"
#include "app/reset.h"
#include "sim/state_checksum.h"
#include "common/random.h"
#include "platform/headless.h"
#include "platform/headless_net.h"
#include "support/app_fixture.h"
#include "walkers/walker.h"
#include "support/capture.h"

namespace {

constexpr uint16_t Port = 27610;

std::string MapText()
{
    std::string t;
    for (const auto& r : SmallMaze())
        t += r + "\n";
    return t;
}

class NetGameTest : public TAppTest {
protected:
    void SetUp() override
    {
        TAppTest::SetUp();
        HeadlessNetReset();
        HeadlessSetClientSize(64, 48);
    }
    void TearDown() override
    {
        TAppTest::TearDown();
        HeadlessNetReset();
    }

    void StartHost()
    {
        WriteMap("Small.txt", SmallMaze());
        std::string error;
        ASSERT_TRUE(NetHost("", Port, error)) << error;
        Start();
        ASSERT_TRUE(frmGL->StartupDone);
    }

    // The messages the program has sent the peer since the last call.
    std::vector<TNetMessage> Received(int Peer)
    {
        const std::string bytes = HeadlessNetPeerTake(Peer);
        Decoder.Feed(bytes.data(), bytes.size());
        std::vector<TNetMessage> out;
        TNetMessage m;
        std::string error;
        TNetDecoder::TResult r;
        while ((r = Decoder.Next(m, error)) == TNetDecoder::Message)
            out.push_back(m);
        EXPECT_NE(r, TNetDecoder::Bad) << error;
        return out;
    }
    std::vector<TNetBundle> Bundles(int Peer)
    {
        std::vector<TNetBundle> b;
        for (const TNetMessage& m : Received(Peer))
            if (m.Type == TNetType::Bundle)
                b.push_back(m.Bundle);
        return b;
    }

    void Send(int Peer, const TNetMessage& M) { HeadlessNetPeerSend(Peer, EncodeNetMessage(M)); }
    void SendHello(int Peer, uint32_t Version = NetProtocolVersion, const std::string& Token = "")
    {
        TNetMessage m;
        m.Type = TNetType::Hello;
        m.Version = Version;
        m.Text = "test";
        m.Token = Token;
        Send(Peer, m);
    }
    // A datagram from the peer with these inputs, acknowledging bundles
    // before Ack.
    void SendDatagram(int Peer, uint64_t Link, uint32_t Ack, const std::vector<TNetMessage>& Messages)
    {
        std::string d = EncodeNetDatagramHead(Link, Ack);
        for (const TNetMessage& m : Messages)
            EXPECT_TRUE(AppendNetDatagram(d, EncodeNetMessage(m)));
        EXPECT_TRUE(HeadlessNetPeerSendDatagram(Peer, d));
    }
    static TNetMessage InputAt(uint32_t Tick, uint8_t Controls)
    {
        TNetMessage m;
        m.Type = TNetType::Input;
        m.Tick = Tick;
        m.Input.Controls = Controls;
        return m;
    }
    // The datagrams the program has sent the peer since the last call.
    std::vector<TNetDatagram> Datagrams(int Peer, size_t MaxBody = MaxNetJoinerMessage)
    {
        std::vector<TNetDatagram> out;
        for (const std::string& d : HeadlessNetPeerTakeDatagrams(Peer)) {
            TNetDatagram g;
            std::string error;
            EXPECT_TRUE(DecodeNetDatagram(d.data(), d.size(), MaxBody, g, error)) << error;
            EXPECT_LE(d.size(), MaxNetDatagram);
            out.push_back(g);
        }
        return out;
    }
    void SendInput(int Peer, uint32_t Tick, uint8_t Controls = 0)
    {
        TNetMessage m;
        m.Type = TNetType::Input;
        m.Tick = Tick;
        m.Input.Controls = Controls;
        Send(Peer, m);
    }

    // What a host sends a joiner first: its walker, at the present tick.
    static TNetMessage HostsWelcome(uint8_t Walker, uint32_t Tick)
    {
        TNetMessage w;
        w.Type = TNetType::Welcome;
        w.Walker = Walker;
        w.Tick = w.Present = Tick;
        w.Lead = NetInputLead;
        w.Text = "Small.txt";
        w.MapText = MapText();
        w.Seeds = {77, 78};
        return w;
    }

    // A joiner greeted and welcomed: returns the peer and its welcome.
    int Join(TNetMessage& Welcome)
    {
        const int peer = HeadlessNetDial(Port);
        EXPECT_NE(peer, 0);
        SendHello(peer);
        HeadlessRun(1);
        const auto msgs = Received(peer);
        EXPECT_FALSE(msgs.empty());
        if (!msgs.empty())
            Welcome = msgs[0];
        Pending = msgs;
        return peer;
    }

    TNetDecoder Decoder{MaxNetHostMessage};
    std::vector<TNetMessage> Pending;
};

TEST_F(NetGameTest, HostWelcomesAJoinerWithTheMapSeedsAndEveryTickSoFar)
{
    StartHost();
    HeadlessRun(20);
    ASSERT_EQ(DemoTick, 20u);
    TNetMessage welcome;
    const int peer = Join(welcome);
    ASSERT_EQ(welcome.Type, TNetType::Welcome);
    EXPECT_EQ(welcome.Walker, 1);  // the lowest bot walker
    EXPECT_EQ(welcome.Tick, 20u);
    EXPECT_EQ(welcome.Lead, NetInputLead);
    EXPECT_EQ(welcome.Text, "Small.txt");
    EXPECT_EQ(welcome.MapText, MapText());
    EXPECT_EQ(welcome.Seeds, (std::vector<uint32_t>{20261222u, 20261222u}));
    // Then the bundles of ticks 0..20; tick 20 has the join.
    std::vector<TNetBundle> b;
    for (const TNetMessage& m : Pending)
        if (m.Type == TNetType::Bundle)
            b.push_back(m.Bundle);
    ASSERT_EQ(b.size(), 21u);
    for (uint32_t t = 0; t < b.size(); ++t)
        EXPECT_EQ(b[t].Tick, t);
    ASSERT_EQ(b[20].Entries.size(), 2u);
    EXPECT_EQ(b[20].Entries[1].Walker, 1);
    EXPECT_EQ(b[20].Entries[1].Change, TNetChange::Joins);
    EXPECT_EQ(b[19].Entries.size(), 1u);
    EXPECT_TRUE(WalkerIsPlayer[1]);
    // A second joiner takes the next walker.
    const int second = HeadlessNetDial(Port);
    SendHello(second);
    HeadlessRun(1);
    const auto msgs = Received(second);
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs[0].Walker, 2);
    (void)peer;
}

TEST_F(NetGameTest, TheHostWaitsForALateInputAQuarterSecondAtMostThenRunsThePlayersNewestControls)
{
    StartHost();
    TNetMessage welcome;
    const int peer = Join(welcome);
    // Until its inputs begin, a joiner (still replaying) holds nobody up.
    HeadlessRun(5);
    EXPECT_EQ(RollbackConfirmedCount(), DemoTick);
    const uint32_t first = DemoTick + 2;
    SendInput(peer, first, 0x01);  // forward
    HeadlessRun(3);
    const uint32_t ranNext = PlatTickCount();  // about when the host ran tick first + 1
    ASSERT_EQ(RollbackConfirmedCount(), first + 1);
    // The bundle of first + 1 waits for its input a quarter of a second, no more.
    while (PlatTickCount() - ranNext < NetLateMs - 60) {
        HeadlessRun(1);
        EXPECT_EQ(RollbackConfirmedCount(), first + 1);
    }
    while (PlatTickCount() - ranNext < NetLateMs + 60)
        HeadlessRun(1);
    EXPECT_GT(RollbackConfirmedCount(), first + 1);
    // On, with the player still silent: the bundles go a quarter of a second
    // after their ticks, its walker running forward as it was last heard.
    for (int i = 0; i < 15; ++i) {
        HeadlessRun(1);
        EXPECT_LE(DemoTick - RollbackConfirmedCount(), NetLateMs / 30 + 2);
    }
    EXPECT_TRUE(Walkers[1].Keys[KeyForward]);
    auto b = Bundles(peer);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.back().Entries[1].Input.Controls, 0x01);
    // Its late input (it stopped at once) comes after its bundle went: the
    // bundles that follow carry it, the host having run what it sent.
    SendInput(peer, first + 1, 0x00);
    HeadlessRun(NetLateMs / 30 + 4);
    EXPECT_FALSE(Walkers[1].Keys[KeyForward]);
    b = Bundles(peer);
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b.back().Entries[1].Input.Controls, 0x00);
    // One who joins now joins at the next bundle, behind the host's present.
    Decoder = TNetDecoder{MaxNetHostMessage};
    TNetMessage second;
    Join(second);
    ASSERT_EQ(second.Type, TNetType::Welcome);
    EXPECT_LT(second.Tick, second.Present);
    EXPECT_EQ(second.Present + 1, DemoTick);
}

TEST_F(NetGameTest, ASilentPlayerHoldsNobodyUpIsNamedMissingStandsAndIsDroppedAfterAMinute)
{
    StartHost();
    TNetMessage welcome, other;
    const int peer = Join(welcome);
    Decoder = TNetDecoder{MaxNetHostMessage};
    const int second = Join(other);
    SendInput(peer, DemoTick + 1, 0x01);
    SendInput(second, DemoTick + 1, 0x01);
    HeadlessRun(3);
    Received(peer);
    const uint32_t t0 = PlatTickCount(), tick0 = DemoTick;
    bool stood = false, named = false;
    while (!HeadlessNetProgramClosed(peer) && PlatTickCount() - t0 < NetKeepMs + 1000) {
        HeadlessRun(1);
        const uint32_t silent = PlatTickCount() - t0;
        // The game never waits a window.
        EXPECT_LT(DemoTick, RollbackConfirmedCount() + NetRollbackWindow);
        if (silent > NetWaitNoticeMs + 100 && silent < NetKeepMs - 100 && !named) {
            EXPECT_EQ(HeadlessWindow().Caption, "Quandor - player 2 and player 3 are missing");
            named = true;
        }
        if (silent > NetDropMs + 100 && silent < NetKeepMs - 100 && !stood) {
            EXPECT_FALSE(Walkers[1].Keys[KeyForward]);  // away: it stands
            EXPECT_TRUE(WalkerIsPlayer[1]);
            stood = true;
        }
        // The second player speaks again after 2 s: only the first is missing.
        if (silent > 2000) {
            TNetMessage clock;
            clock.Type = TNetType::Clock;
            clock.Tick = DemoTick;
            Send(second, clock);
        }
        if (silent > 2500 && silent < 2600) {
            EXPECT_EQ(HeadlessWindow().Caption, "Quandor - player 2 is missing");
        }
    }
    EXPECT_TRUE(named && stood);
    EXPECT_GE(PlatTickCount() - t0, NetKeepMs - 200);
    EXPECT_LT(PlatTickCount() - t0, NetKeepMs + 200);
    EXPECT_GT(DemoTick - tick0, NetKeepMs / 40);
    // Every joiner was told who is missing, all of them.
    std::vector<std::vector<uint8_t>> told;
    for (const TNetMessage& m : Received(peer))
        if (m.Type == TNetType::Waiting)
            told.push_back(m.Walkers);
    EXPECT_EQ(told, (std::vector<std::vector<uint8_t>>{{1, 2}, {1}}));
    HeadlessRun(3);
    EXPECT_FALSE(WalkerIsPlayer[1]);
    EXPECT_TRUE(WalkerIsPlayer[2]);
    // The freed walker is kept for its player while others are free.
    const int next = HeadlessNetDial(Port);
    SendHello(next);
    HeadlessRun(1);
    Decoder = TNetDecoder{MaxNetHostMessage};
    const auto msgs = Received(next);
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs[0].Walker, 3);
}

TEST_F(NetGameTest, AHostWhoseClockRunsAheadOfAPlayersSlowsByAFrameNowAndThenUntilTheClocksAgree)
{
    // The scripted joiner runs at the same rate as the host, Offset ticks
    // behind it (ahead when negative), its messages and the host's taking
    // Delay ms each way.
    const struct {
        int Offset;
        uint32_t Delay;
    } cases[] = {{6, 70}, {-4, 70}, {0, 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.Offset) + ", delay " + std::to_string(c.Delay));
        TearDown();
        SetUp();
        StartHost();
        HeadlessRun(10);
        TNetMessage welcome;
        const int peer = Join(welcome);
        const uint32_t t0 = PlatTickCount();
        const int64_t base = static_cast<int64_t>(DemoTick) - c.Offset;
        auto peerTick = [&] { return base + static_cast<int64_t>((PlatTickCount() - t0) / 34); };
        struct TTimed {
            uint32_t At;
            TNetMessage M;
        };
        std::vector<TTimed> toHost, toPeer;
        int64_t nextInput = peerTick() < 0 ? 0 : peerTick();
        bool heard = false;
        double lag = 0;
        const size_t framesBefore = HeadlessPresentTicks().size();
        int timers = 0;
        int64_t firstAhead = 0;
        for (; timers < 400; ++timers) {
            const uint32_t now = PlatTickCount();
            // The joiner's ticks: an input each, a clock every few.
            for (; nextInput <= peerTick(); ++nextInput) {
                TNetMessage in;
                in.Type = TNetType::Input;
                in.Tick = static_cast<uint32_t>(nextInput);
                toHost.push_back({now + c.Delay, in});
                if (nextInput % NetClockInterval == 0) {
                    TNetMessage k;
                    k.Type = TNetType::Clock;
                    k.Tick = static_cast<uint32_t>(nextInput);
                    k.Lag = heard ? static_cast<int32_t>(std::lround(lag * 16)) : NetLagUnknown;
                    toHost.push_back({now + c.Delay, k});
                }
            }
            for (size_t i = 0; i < toHost.size();)
                if (toHost[i].At <= now) {
                    Send(peer, toHost[i].M);
                    toHost.erase(toHost.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    ++i;
                }
            for (const TNetMessage& m : Received(peer))
                toPeer.push_back({now + c.Delay, m});
            for (size_t i = 0; i < toPeer.size();)
                if (toPeer[i].At <= now) {
                    if (toPeer[i].M.Type == TNetType::Clock) {
                        const double sample = static_cast<double>(peerTick() - toPeer[i].M.Tick);
                        lag = heard ? lag + (sample - lag) / 4 : sample;
                        heard = true;
                    }
                    toPeer.erase(toPeer.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    ++i;
                }
            if (timers == 3)
                firstAhead = static_cast<int64_t>(DemoTick) - peerTick();
            HeadlessRun(1);
        }
        ASSERT_FALSE(HeadlessNetProgramClosed(peer));
        const int64_t ahead = static_cast<int64_t>(DemoTick) - peerTick();
        if (c.Offset > 0) {
            // It was ahead, and slowed once for each tick of it.
            EXPECT_GE(firstAhead, c.Offset - 1);
            EXPECT_LE(std::abs(ahead), 1);
            EXPECT_GE(NetSlowdowns(), static_cast<uint32_t>(c.Offset - 1));
            EXPECT_LE(NetSlowdowns(), static_cast<uint32_t>(c.Offset + 1));
        } else {
            // Behind or level: the one ahead is to slow, not this one.
            EXPECT_EQ(NetSlowdowns(), 0u);
            EXPECT_NEAR(static_cast<double>(ahead), c.Offset, 1.0);
            EXPECT_NEAR(NetClockAhead(), 0.0, 1.0);
        }
        // A slowed frame is a frame: the frames keep their pace.
        EXPECT_GE(HeadlessPresentTicks().size() - framesBefore, static_cast<size_t>(timers) - 2);
    }
}

TEST_F(NetGameTest, APeerThatBreaksTheProtocolIsDroppedAndTheGameGoesOn)
{
    const struct {
        const char* Name;
        bool Greet;
        std::string Bytes;
        bool Refused;  // told why before the close
    } cases[] = {
        {"another protocol version", false, EncodeNetMessage([] {
             TNetMessage m;
             m.Type = TNetType::Hello;
             m.Version = NetProtocolVersion + 1;
             return m;
         }()),
         true},
        {"not a greeting", false, std::string("GET / HTTP/1.1\r\n\r\n"), true},
        {"oversized", true, std::string("\xff\xff\xff\x7f", 4), false},
        {"a bundle from a joiner", true, EncodeNetMessage([] {
             TNetMessage m;
             m.Type = TNetType::Bundle;
             return m;
         }()),
         false},
    };
    StartHost();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Decoder = TNetDecoder{MaxNetHostMessage};
        const int peer = HeadlessNetDial(Port);
        if (c.Greet) {
            SendHello(peer);
            HeadlessRun(1);
            Received(peer);
        }
        HeadlessNetPeerSend(peer, c.Bytes);
        const uint32_t before = DemoTick;
        HeadlessRun(2);
        EXPECT_TRUE(HeadlessNetProgramClosed(peer));
        const auto msgs = Received(peer);
        if (c.Refused) {
            ASSERT_EQ(msgs.size(), 1u);
            EXPECT_EQ(msgs[0].Type, TNetType::Refuse);
            EXPECT_FALSE(msgs[0].Text.empty());
        }
        HeadlessRun(3);
        EXPECT_GE(DemoTick, before + 4);
        for (int w = 1; w < MaxWalkers; ++w)
            EXPECT_FALSE(WalkerIsPlayer[w]);
    }
    // A connection that never greets is refused after the wait.
    {
        Decoder = TNetDecoder{MaxNetHostMessage};
        const int silent = HeadlessNetDial(Port);
        const uint32_t t0 = PlatTickCount();
        for (int i = 0; i < 2000 && !HeadlessNetProgramClosed(silent); ++i)
            HeadlessRun(1);
        EXPECT_TRUE(HeadlessNetProgramClosed(silent));
        EXPECT_GE(PlatTickCount() - t0, NetDropMs);
        EXPECT_LT(PlatTickCount() - t0, NetDropMs + 200);
        const auto msgs = Received(silent);
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].Text, "no greeting in 5 seconds");
    }
    // Duplicate and skipped inputs of a playing joiner.
    for (const uint32_t second : {0u, 2u}) {
        Decoder = TNetDecoder{MaxNetHostMessage};
        TNetMessage welcome;
        const int peer = Join(welcome);
        SendInput(peer, DemoTick + 3);
        SendInput(peer, DemoTick + 3 + second);
        HeadlessRun(2);
        EXPECT_TRUE(HeadlessNetProgramClosed(peer)) << second;
        HeadlessRun(2);
        EXPECT_FALSE(WalkerIsPlayer[1]);
    }
}

TEST_F(NetGameTest, JoinerReplaysTheHostsTicksThenRunsItsOwnInputAtOnceAndGoesOnAloneWhenTheHostGoes)
{
    RandomizeSource = InputClockSeed;  // the joiner's seeds are the host's
    std::string error;
    ASSERT_TRUE(NetJoinStart("somehost", 24680, error));
    const int host = HeadlessNetLastOutgoing();
    EXPECT_EQ(HeadlessNetTarget(host), "somehost:24680");
    EXPECT_EQ(NetJoinPoll(error), 0);
    Decoder = TNetDecoder{MaxNetJoinerMessage};
    const auto hello = Received(host);
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0].Type, TNetType::Hello);
    EXPECT_EQ(hello[0].Version, NetProtocolVersion);

    Send(host, HostsWelcome(2, 40));
    for (uint32_t t = 0; t < 40; ++t) {
        TNetMessage b;
        b.Type = TNetType::Bundle;
        b.Bundle.Tick = t;
        b.Bundle.Entries = {{0, TNetChange::None, {}}};
        if (t == 10)
            b.Bundle.Entries[0].Input.Modes = 1;  // C: the bots chase
        Send(host, b);
    }
    ASSERT_EQ(NetJoinPoll(error), 1) << error;
    MapSource.Kind = TMapSource::Demo;
    MapSource.Name = NetJoinMapName();
    MapSource.Text = NetJoinMapText();
    Start();
    ASSERT_TRUE(frmGL->StartupDone);
    EXPECT_EQ(LocalWalker, 2);
    HeadlessRun(1);  // the replay of the 40 ticks
    EXPECT_EQ(DemoTick, 40u);
    EXPECT_EQ(Walkers[5].Mode, 1);
    for (const TNetMessage& m : Received(host))
        EXPECT_NE(m.Type, TNetType::Input);  // no input for the past
    // Its join: from then on its own keys run at once, and go to the host.
    {
        TNetMessage b;
        b.Type = TNetType::Bundle;
        b.Bundle.Tick = 40;
        b.Bundle.Entries = {{0, TNetChange::None, {}}, {2, TNetChange::Joins, {}}};
        Send(host, b);
    }
    HeadlessKeyDown(VKEY_UP);
    HeadlessMouseMove(700, 380);  // a look around: a new facing, once
    HeadlessRun(3);
    EXPECT_EQ(DemoTick, 43u);
    EXPECT_EQ(RollbackConfirmedCount(), 41u);
    EXPECT_TRUE(WalkerIsPlayer[2]);
    EXPECT_TRUE(Walkers[2].Keys[KeyForward]);
    std::vector<uint32_t> ticks;
    std::vector<TNetInput> inputs;
    for (const TNetMessage& m : Received(host))
        if (m.Type == TNetType::Input) {
            ticks.push_back(m.Tick);
            inputs.push_back(m.Input);
            EXPECT_EQ(m.Input.Controls, 0x01);
            EXPECT_EQ(m.Input.HasFace, m.Tick == 40);
        }
    EXPECT_EQ(ticks, (std::vector<uint32_t>{40, 41, 42}));
    // The host's bundle of 41 with the joiner's input as it went: what the
    // joiner ran, no correction.
    ASSERT_EQ(inputs.size(), 3u);
    {
        const uint32_t corrections = RollbackCorrections();
        TNetMessage b;
        b.Type = TNetType::Bundle;
        b.Bundle.Tick = 41;
        b.Bundle.Entries = {{0, TNetChange::None, {}}, {2, TNetChange::None, inputs[1]}};
        Send(host, b);
        HeadlessRun(1);
        EXPECT_EQ(RollbackCorrections(), corrections);
        EXPECT_EQ(RollbackConfirmedCount(), 42u);
    }
    // No more bundles: a window past the last one, it waits.
    HeadlessRun(30);
    EXPECT_EQ(DemoTick, 42 + NetRollbackWindow);

    // The host ends its game: it says so, then ends its stream.
    TNetMessage end;
    end.Type = TNetType::End;
    Send(host, end);
    HeadlessNetPeerClose(host);
    HeadlessRun(5);
    EXPECT_EQ(NetRole, TNetRole::Alone);
    EXPECT_GT(DemoTick, 42 + NetRollbackWindow);
    EXPECT_EQ(RollbackConfirmedCount(), DemoTick);
    EXPECT_TRUE(Walkers[2].Keys[KeyForward]);
    EXPECT_EQ(HeadlessWindow().Caption, "Quandor - alone: the host is gone");
}

TEST_F(NetGameTest, JoinerThatIsRefusedSaysWhy)
{
    std::string error;
    ASSERT_TRUE(NetJoinStart("h", 1, error));
    const int host = HeadlessNetLastOutgoing();
    TNetMessage r;
    r.Type = TNetType::Refuse;
    r.Text = "protocol version 1, this game speaks version 2";
    Send(host, r);
    EXPECT_EQ(NetJoinPoll(error), -1);
    EXPECT_EQ(error, "the host refused: protocol version 1, this game speaks version 2");
}

}  // namespace

namespace {

TEST_F(NetGameTest, TheHostsDemoOfANetworkGamePlaysBackInSync)
{
    RandomizeSource = InputClockSeed;
    HeadlessSetClockSeed(4242);
    std::string error;
    const std::string demo = (Home / "net.dem").string();
    ASSERT_TRUE(InputStartRecording(demo, error)) << error;
    StartHost();
    HeadlessRun(10);
    TNetMessage welcome;
    const int peer = Join(welcome);
    HeadlessKeyDown('C');  // the bots' mode, for everyone
    HeadlessKeyDown(VKEY_SPACE);
    HeadlessKeyDown(VKEY_UP, {true, false});
    HeadlessMouseMove(700, 380);
    for (uint32_t t = DemoTick + 2; t < DemoTick + 200; ++t)
        SendInput(peer, t, t % 20 < 12 ? 0x41 : 0x08);  // run forward, then turn right
    HeadlessRun(70);
    ASSERT_GE(DemoTick, 60u);
    EXPECT_EQ(Walkers[3].Mode, 1);
    // Every tick run has all its inputs: the state is final.
    ASSERT_EQ(RollbackConfirmedCount(), DemoTick);
    const std::vector<uint32_t> recorded = NetChecksumParts();
    const uint32_t ticks = DemoTick;
    frmGL->FormDestroy();
    ASSERT_EQ(InputFinish(), 0);
    NetFinish();

    // Played back alone, with another clock: the same game, tick for tick.
    ResetAllGlobals();
    HeadlessReset();
    HeadlessNetReset();
    HeadlessSetClientSize(64, 48);
    HeadlessSetClockSeed(1);
    RandomizeSource = InputClockSeed;
    TDemo d;
    ASSERT_TRUE(LoadDemo(demo, d, error)) << error;
    EXPECT_EQ(d.NetWalker, 0);
    EXPECT_EQ(d.NetTicks.size(), ticks);
    MapSource.Kind = TMapSource::Demo;
    MapSource.Name = d.MapName;
    MapSource.Text = d.MapText;
    InputStartPlayback(std::move(d), demo, false);
    Start();
    HeadlessRun(static_cast<int>(ticks) + 5);
    EXPECT_TRUE(HeadlessWindow().Closed);
    EXPECT_EQ(DemoTick, ticks);
    EXPECT_EQ(NetChecksumParts(), recorded);
    EXPECT_EQ(InputFinish(), 0);  // in sync
}

TEST_F(NetGameTest, ConnectionsThatDoNotBecomePlayersAreClosedAfterFiveSecondsAndKeepNobodyOut)
{
    StartHost();
    HeadlessRun(30);
    // Greeted, then silent: they take every free walker. A real player who
    // comes at once, while they may still be starting to play, is refused.
    std::vector<int> silent;
    for (int i = 0; i < 29; ++i) {
        silent.push_back(HeadlessNetDial(Port));
        SendHello(silent.back());
    }
    HeadlessRun(1);
    const int early = HeadlessNetDial(Port);
    SendHello(early);
    HeadlessRun(1);
    auto msgs = Received(early);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].Type, TNetType::Refuse);
    EXPECT_EQ(msgs[0].Text, "the game is full: every walker has a player");
    // A second on, the one silent longest gives its walker to a newcomer.
    const uint32_t greeted = PlatTickCount(), tick0 = DemoTick;
    while (PlatTickCount() - greeted < 1100)
        HeadlessRun(1);
    Decoder = TNetDecoder{MaxNetHostMessage};
    TNetMessage first;
    const int real = Join(first);
    EXPECT_EQ(first.Type, TNetType::Welcome);
    EXPECT_EQ(first.Walker, 1);
    EXPECT_TRUE(HeadlessNetProgramClosed(silent[0]));
    EXPECT_FALSE(HeadlessNetProgramClosed(silent[1]));
    HeadlessNetPeerClose(real);  // it plays elsewhere; the rest stay silent
    silent.erase(silent.begin());
    auto allClosed = [&] {
        for (int p : silent)
            if (!HeadlessNetProgramClosed(p))
                return false;
        return true;
    };
    for (int i = 0; i < 2000 && !allClosed(); ++i)
        HeadlessRun(1);
    EXPECT_TRUE(allClosed());
    EXPECT_GE(PlatTickCount() - greeted, NetDropMs - 100);
    EXPECT_LT(PlatTickCount() - greeted, NetDropMs + 200);
    EXPECT_GT(DemoTick - tick0, (NetDropMs - 100) / 40);  // nobody held the game up meanwhile
    HeadlessRun(2);
    for (int w = 1; w < MaxWalkers; ++w)
        EXPECT_FALSE(WalkerIsPlayer[w]) << w;
    // Now another real player gets in.
    Decoder = TNetDecoder{MaxNetHostMessage};
    TNetMessage welcome;
    Join(welcome);
    EXPECT_EQ(welcome.Type, TNetType::Welcome);
}

TEST_F(NetGameTest, APlayerWhoseInputsComeEveryHalfSecondSlowsNobodyAndStaysInTheGame)
{
    StartHost();
    TNetMessage welcome;
    const int peer = Join(welcome);
    uint32_t next = DemoTick + 1;
    SendInput(peer, next++, 0x01);
    HeadlessRun(3);
    // Every half second, the inputs of every tick it ran meanwhile, at once.
    const uint32_t t0 = PlatTickCount(), tick0 = DemoTick;
    int timers = 0;
    uint32_t lastBurst = t0;
    while (PlatTickCount() - t0 < 10000) {
        if (PlatTickCount() - lastBurst >= 500) {
            for (; next < DemoTick; ++next)
                SendInput(peer, next, next / 20 % 2 ? 0x01 : 0x00);
            lastBurst = PlatTickCount();
        }
        HeadlessRun(1);
        ++timers;
        EXPECT_LE(DemoTick - RollbackConfirmedCount(), NetLateMs / 30 + 2);
    }
    EXPECT_FALSE(HeadlessNetProgramClosed(peer));
    EXPECT_TRUE(WalkerIsPlayer[welcome.Walker]);
    // A tick every timer but for the clock's rare slowing.
    EXPECT_GE(DemoTick - tick0, static_cast<uint32_t>(timers) * 9 / 10);
    // Its walker ran on its newest inputs: the bundles carry both of its controls.
    bool forward = false, still = false;
    for (const TNetBundle& b : Bundles(peer))
        if (b.Entries.size() > 1 && b.Tick > tick0) {
            forward = forward || b.Entries[1].Input.Controls == 0x01;
            still = still || b.Entries[1].Input.Controls == 0x00;
        }
    EXPECT_TRUE(forward && still);
}

TEST_F(NetGameTest, APlayerWhoseConnectionBrokeJoinsAgainWithItsTokenAndGetsItsWalkerBack)
{
    StartHost();
    TNetMessage first;
    const int peer = Join(first);
    const std::string token = first.Token;
    ASSERT_EQ(token.size(), 32u);
    SendInput(peer, DemoTick + 1);
    HeadlessRun(3);
    ASSERT_TRUE(WalkerIsPlayer[first.Walker]);
    HeadlessNetPeerBreak(peer);
    HeadlessRun(3);
    ASSERT_TRUE(HeadlessNetProgramClosed(peer));
    // A broken stream is not a player who left: its walker is kept for it.
    EXPECT_TRUE(WalkerIsPlayer[first.Walker]);

    // A newcomer takes another walker; a wrong token is a newcomer's.
    const struct {
        const char* Name;
        std::string Token;
        bool Same;
    } cases[] = {
        {"newcomer", "", false},
        {"wrong token", "0123456789abcdef0123456789abcdef", false},
        {"its token", token, true},
        // Its new connection holds the walker and speaks: the token cannot take it.
        {"its token again while it plays", token, false},
    };
    int holder = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Decoder = TNetDecoder{MaxNetHostMessage};
        const int p = HeadlessNetDial(Port);
        SendHello(p, NetProtocolVersion, c.Token);
        quandor_test::CaptureStderr();
        HeadlessRun(1);
        const std::string log = quandor_test::GetCapturedStderr();
        EXPECT_EQ(log.find(token), std::string::npos) << log;  // the secret stays out of the log
        const auto msgs = Received(p);
        ASSERT_FALSE(msgs.empty());
        ASSERT_EQ(msgs[0].Type, TNetType::Welcome);
        EXPECT_EQ(msgs[0].Walker == first.Walker, c.Same);
        EXPECT_EQ(msgs[0].Token == token, c.Same);
        if (c.Same) {
            holder = p;
            EXPECT_NE(log.find("joins again"), std::string::npos) << log;
            // Told in the picture too, and the token stays out of it.
            EXPECT_NE(MessageText.find("joins again from "), std::string::npos) << MessageText;
            EXPECT_EQ(MessageText.find(token), std::string::npos) << MessageText;
            SendInput(p, DemoTick + 1);
        }
    }
    HeadlessRun(3);
    EXPECT_TRUE(WalkerIsPlayer[first.Walker]);
    // Its connection falls silent and it joins once more: the silent one
    // gives way at once.
    const uint32_t silentFrom = PlatTickCount();
    while (PlatTickCount() - silentFrom < 1200)
        HeadlessRun(1);
    ASSERT_FALSE(HeadlessNetProgramClosed(holder));
    Decoder = TNetDecoder{MaxNetHostMessage};
    const int again = HeadlessNetDial(Port);
    SendHello(again, NetProtocolVersion, token);
    HeadlessRun(1);
    EXPECT_TRUE(HeadlessNetProgramClosed(holder));
    const auto msgs = Received(again);
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs[0].Walker, first.Walker);
}

TEST_F(NetGameTest, APlayerWhoseLinkBrokeComesBackIntoItsRunningGameOnItsOwnWalkerWithoutTheMap)
{
    StartHost();
    TNetMessage first;
    const int peer = Join(first);
    SendInput(peer, DemoTick + 1, 0x01);
    HeadlessRun(3);
    const uint32_t resume = DemoTick - 2;  // the joiner's next bundle: it had those before
    // The link goes dark: its walker runs on, then stands, kept for it.
    const uint32_t t0 = PlatTickCount();
    while (PlatTickCount() - t0 < NetDropMs + 500)
        HeadlessRun(1);
    EXPECT_TRUE(WalkerIsPlayer[first.Walker]);
    EXPECT_FALSE(Walkers[first.Walker].Keys[KeyForward]);
    const struct {
        const char* Name;
        std::string Token;
        uint32_t Try;
        const char* Refusal;  // null: it is back
    } cases[] = {
        {"a token the host does not keep", "0123456789abcdef0123456789abcdef", 1, "this player's walker is no longer kept for it"},
        {"no token", "", 1, "this player's walker is no longer kept for it"},
        {"its token", first.Token, 2, nullptr},
        // A try its machine gave up on, arriving late: the one that got in stays.
        {"an earlier try of its own", first.Token, 1, "an older try of this player's to join again"},
    };
    int back = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Decoder = TNetDecoder{MaxNetHostMessage};
        const int p = HeadlessNetDial(Port);
        TNetMessage hello;
        hello.Type = TNetType::Hello;
        hello.Version = NetProtocolVersion;
        hello.Token = c.Token;
        hello.Resume = resume;
        hello.Try = c.Try;
        Send(p, hello);
        HeadlessRun(1);
        const auto msgs = Received(p);
        ASSERT_FALSE(msgs.empty());
        if (c.Refusal) {
            ASSERT_EQ(msgs[0].Type, TNetType::Refuse);
            EXPECT_EQ(msgs[0].Text, c.Refusal);
            EXPECT_TRUE(HeadlessNetProgramClosed(p));
            EXPECT_FALSE(HeadlessNetProgramClosed(back ? back : peer));
            continue;
        }
        back = p;
        // Its walker, the bundles from its resume tick on, no map; the old
        // connection is closed, and the walker neither leaves nor joins.
        ASSERT_EQ(msgs[0].Type, TNetType::Welcome);
        EXPECT_EQ(msgs[0].Walker, first.Walker);
        EXPECT_EQ(msgs[0].Token, first.Token);
        EXPECT_TRUE(msgs[0].MapText.empty());
        EXPECT_EQ(msgs[0].Present + 1, DemoTick);
        EXPECT_EQ(MessageText, "player 2 is back");
        EXPECT_TRUE(HeadlessNetProgramClosed(peer));
        uint32_t next = resume;
        for (size_t i = 1; i < msgs.size(); ++i)
            if (msgs[i].Type == TNetType::Bundle) {
                EXPECT_EQ(msgs[i].Bundle.Tick, next++);
                for (const TNetEntry& e : msgs[i].Bundle.Entries)
                    EXPECT_EQ(e.Change, TNetChange::None);
            }
        EXPECT_GT(next, resume + 100);
        // Its inputs drive its walker again from the present it was given.
        for (uint32_t t = msgs[0].Present; t < msgs[0].Present + 20; ++t)
            SendInput(p, t, 0x01);
        HeadlessRun(5);
        EXPECT_TRUE(Walkers[first.Walker].Keys[KeyForward]);
        EXPECT_TRUE(WalkerIsPlayer[first.Walker]);
        for (const TNetBundle& b : Bundles(p))
            for (const TNetEntry& e : b.Entries)
                EXPECT_EQ(e.Change, TNetChange::None);
    }
}

TEST_F(NetGameTest, AJoinerThatLosesTheHostJoinsItsRunningGameAgainAndGoesOnAloneOnlyWhenThatCannotBe)
{
    // How the second return ends: the host refuses it, nothing listens where
    // it was (its game has ended), or no answer comes.
    enum TEnding { Refused, NotListening, Silent };
    const struct {
        const char* Name;
        TEnding Ending;
    } endings[] = {{"the host refuses", Refused}, {"nothing listens", NotListening}, {"no answer for a minute", Silent}};
    for (const auto& end : endings) {
        SCOPED_TRACE(end.Name);
        TearDown();
        SetUp();
        RandomizeSource = InputClockSeed;
        std::string error;
        ASSERT_TRUE(NetJoinStart("somehost", 24680, error));
        int host = HeadlessNetLastOutgoing();
        TNetMessage w = HostsWelcome(1, 10);
        w.Token = "0123456789abcdef0123456789abcdef";
        w.Link = 99;
        Send(host, w);
        auto bundle = [](uint32_t Tick, uint8_t Controls) {
            TNetMessage b;
            b.Type = TNetType::Bundle;
            b.Bundle.Tick = Tick;
            b.Bundle.Entries = {{0, TNetChange::None, {}},
                                {1, Tick == 10 ? TNetChange::Joins : TNetChange::None, {Controls, false, 0, 0, 0, 0}}};
            if (Tick < 10)
                b.Bundle.Entries.pop_back();
            return b;
        };
        for (uint32_t t = 0; t <= 10; ++t)
            Send(host, bundle(t, 0));
        ASSERT_EQ(NetJoinPoll(error), 1) << error;
        MapSource.Kind = TMapSource::Demo;
        MapSource.Name = NetJoinMapName();
        MapSource.Text = NetJoinMapText();
        Start();
        HeadlessRun(1);
        SendDatagram(host, 99, 0, {});  // the datagrams come: no word of TCP alone
        HeadlessRun(2);
        ASSERT_EQ(RollbackConfirmedCount(), 11u);

        // Nothing from the host: a window on, it waits; after a few seconds
        // it joins again over a new connection, the old one left open.
        const uint32_t t0 = PlatTickCount();
        while (HeadlessNetLastOutgoing() == host && PlatTickCount() - t0 < 10000)
            HeadlessRun(1);
        EXPECT_GE(PlatTickCount() - t0, NetReconnectAfterMs - 200);
        EXPECT_LT(PlatTickCount() - t0, NetReconnectAfterMs + 200);
        EXPECT_EQ(DemoTick, 11 + NetRollbackWindow);
        EXPECT_EQ(HeadlessWindow().Caption, "Quandor - reconnecting to the host");
        EXPECT_EQ(MessageText, "Lost the host; reconnecting");  // in the picture too
        EXPECT_FALSE(HeadlessNetProgramClosed(host));
        const int old = host;
        host = HeadlessNetLastOutgoing();
        EXPECT_EQ(HeadlessNetTarget(host), "somehost:24680");
        HeadlessRun(1);  // connected: the greeting goes
        Decoder = TNetDecoder{MaxNetJoinerMessage};
        auto hello = Received(host);
        ASSERT_EQ(hello.size(), 1u);
        EXPECT_EQ(hello[0].Type, TNetType::Hello);
        EXPECT_EQ(hello[0].Token, w.Token);
        EXPECT_EQ(hello[0].Resume, 11u);
        EXPECT_EQ(hello[0].Try, 1u);

        // Back: the host's bundles from 11 on, its present at 200; the
        // joiner's walker ran standing meanwhile, and so does it here.
        TNetMessage again = HostsWelcome(1, 200);
        again.MapText.clear();
        again.Link = 99;
        Send(host, again);
        for (uint32_t t = 11; t < 200; ++t)
            Send(host, bundle(t, 0));
        HeadlessKeyDown(VKEY_UP);
        HeadlessRun(1);
        SendDatagram(host, 99, 0, {});
        HeadlessRun(2);
        EXPECT_TRUE(HeadlessNetProgramClosed(old));
        EXPECT_EQ(NetRole, TNetRole::Join);
        EXPECT_EQ(RollbackConfirmedCount(), 200u);
        EXPECT_GE(DemoTick, 200u);
        EXPECT_EQ(HeadlessWindow().Caption, "Quandor");
        EXPECT_EQ(MessageText, "Back in the game as player 2");
        std::vector<uint32_t> inputs;
        for (const TNetMessage& m : Received(host))
            if (m.Type == TNetType::Input)
                inputs.push_back(m.Tick);
        ASSERT_FALSE(inputs.empty());
        EXPECT_EQ(inputs.front(), 200u);  // from the present it was given on
        EXPECT_TRUE(Walkers[1].Keys[KeyForward]);

        // The stream ends, without the host's word that its game is over:
        // a link that broke (a router that gave up on it, say).
        HeadlessNetPeerClose(host);
        const uint32_t t1 = PlatTickCount();
        HeadlessRun(1);
        EXPECT_EQ(HeadlessWindow().Caption, "Quandor - reconnecting to the host");
        int tries = 0, firstTry = 0;
        while (NetRole == TNetRole::Join && PlatTickCount() - t1 < NetKeepMs + 5000) {
            if (HeadlessNetLastOutgoing() != host) {
                host = HeadlessNetLastOutgoing();
                ++tries;
                firstTry = firstTry ? firstTry : host;
                // A try given up after it connected stays open: the host may
                // have taken it over, and its end would read as leaving.
                if (tries == 2) {
                    EXPECT_FALSE(HeadlessNetProgramClosed(firstTry));
                }
                if (end.Ending == NotListening)
                    HeadlessNetPeerBreak(host);
                if (end.Ending == Refused) {
                    TNetMessage r;
                    r.Type = TNetType::Refuse;
                    r.Text = "this player's walker is no longer kept for it";
                    Send(host, r);
                }
            }
            HeadlessRun(1);
        }
        EXPECT_EQ(NetRole, TNetRole::Alone);
        EXPECT_EQ(HeadlessWindow().Caption, "Quandor - alone: the host is gone");
        EXPECT_TRUE(HeadlessNetProgramClosed(firstTry));
        if (end.Ending != Silent) {
            EXPECT_EQ(tries, 1);
            EXPECT_LT(PlatTickCount() - t1, 500u);
        } else {
            // A try about every second or two, for a minute from the last word.
            EXPECT_GE(tries, static_cast<int>(NetKeepMs / (3 * NetRetryMs)));
            EXPECT_GE(PlatTickCount() - t1, NetKeepMs - 500);
            EXPECT_LT(PlatTickCount() - t1, NetKeepMs + 200);
        }
    }
}

TEST_F(NetGameTest, WhenNoDatagramsComeTheCaptionAndTheLogSayTheGameRunsOnTcpAlone)
{
    // The host: a player whose datagrams do not come.
    StartHost();
    TNetMessage welcome;
    const int peer = Join(welcome);
    quandor_test::CaptureStderr();
    uint32_t next = DemoTick + 1;
    const uint32_t t0 = PlatTickCount();
    while (PlatTickCount() - t0 < NetTcpAloneMs + 200) {
        SendInput(peer, next++);
        HeadlessRun(1);
        if (PlatTickCount() - t0 < NetTcpAloneMs - 200) {
            EXPECT_EQ(HeadlessWindow().Caption, "Quandor");
        }
    }
    const std::string log = quandor_test::GetCapturedStderr();
    EXPECT_EQ(HeadlessWindow().Caption, "Quandor - TCP alone: a lost packet holds the game up with player 2");
    EXPECT_NE(log.find("no datagrams come from player 2 (peer 1): the game with it runs on TCP alone; a lost packet "
                       "holds the game up until TCP sends it again"),
              std::string::npos)
        << log;
    // Its datagrams come after all: the note goes.
    SendDatagram(peer, welcome.Link, 0, {InputAt(next, 0)});
    SendInput(peer, next++);
    HeadlessRun(2);
    EXPECT_EQ(HeadlessWindow().Caption, "Quandor");

    // A joiner whose host's datagrams do not come.
    TearDown();
    SetUp();
    RandomizeSource = InputClockSeed;
    std::string error;
    ASSERT_TRUE(NetJoinStart("somehost", 24680, error));
    const int host = HeadlessNetLastOutgoing();
    TNetMessage w = HostsWelcome(1, 0);
    w.Link = 99;
    Send(host, w);
    ASSERT_EQ(NetJoinPoll(error), 1) << error;
    MapSource.Kind = TMapSource::Demo;
    MapSource.Name = NetJoinMapName();
    MapSource.Text = NetJoinMapText();
    Start();
    quandor_test::CaptureStderr();
    const uint32_t t1 = PlatTickCount();
    for (uint32_t t = 0; PlatTickCount() - t1 < NetTcpAloneMs + 200; ++t) {
        TNetMessage b;
        b.Type = TNetType::Bundle;
        b.Bundle.Tick = t;
        b.Bundle.Entries = {{0, TNetChange::None, {}}, {1, t == 0 ? TNetChange::Joins : TNetChange::None, {}}};
        Send(host, b);
        HeadlessRun(1);
        if (PlatTickCount() - t1 < NetTcpAloneMs - 200) {
            EXPECT_EQ(HeadlessWindow().Caption, "Quandor");
        }
    }
    const std::string joinerLog = quandor_test::GetCapturedStderr();
    EXPECT_EQ(HeadlessWindow().Caption, "Quandor - TCP alone: a lost packet holds the game up");
    EXPECT_NE(joinerLog.find("no datagrams come from the host: the game runs on TCP alone; a lost packet holds the "
                             "game up until TCP sends it again"),
              std::string::npos)
        << joinerLog;
}

TEST_F(NetGameTest, HostTakesInputsByDatagramAndRepeatsTheBundlesNotYetAcknowledged)
{
    StartHost();
    TNetMessage welcome;
    const int peer = Join(welcome);
    ASSERT_NE(welcome.Link, 0u);
    const uint32_t t = DemoTick + 1;
    // Datagrams only: the first one tells the host where they come from.
    SendDatagram(peer, welcome.Link, 0, {InputAt(t, 0x01)});
    HeadlessRun(5);
    EXPECT_EQ(RollbackConfirmedCount(), t + 1);  // its bundle waits for the input of t + 1
    EXPECT_TRUE(Walkers[welcome.Walker].Keys[KeyForward]);
    auto d = Datagrams(peer);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back().Ack, t + 1);  // the input it lacks
    ASSERT_FALSE(d.back().Messages.empty());
    EXPECT_EQ(d.back().Messages.front().Bundle.Tick, 0u);  // nothing acknowledged: all from tick 0
    EXPECT_EQ(d.back().Messages.back().Bundle.Tick, t);
    // One with another link is passed over.
    SendDatagram(peer, welcome.Link + 1, t + 1, {InputAt(t + 1, 0)});
    HeadlessRun(3);
    EXPECT_EQ(RollbackConfirmedCount(), t + 1);
    // One lost, the next repeats its input: both are taken.
    SendDatagram(peer, welcome.Link, t + 1, {InputAt(t + 1, 0x00), InputAt(t + 2, 0x08)});
    HeadlessRun(3);
    EXPECT_EQ(RollbackConfirmedCount(), t + 3);
    EXPECT_TRUE(Walkers[welcome.Walker].Keys[KeyTurnRight]);
    d = Datagrams(peer);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back().Ack, t + 3);
    // Bundles from the one acknowledged on: before it none comes again.
    EXPECT_EQ(d.back().Messages.front().Bundle.Tick, t + 1);
    // The stream has them all as well, in order.
    const auto streamed = Bundles(peer);
    ASSERT_FALSE(streamed.empty());
    EXPECT_EQ(streamed.back().Tick, t + 2);
    // An input by stream for a tick the datagrams gave already is no fault.
    SendInput(peer, t);
    SendInput(peer, t + 1);
    SendInput(peer, t + 2);
    SendInput(peer, t + 3);
    HeadlessRun(2);
    EXPECT_FALSE(HeadlessNetProgramClosed(peer));
    EXPECT_EQ(RollbackConfirmedCount(), t + 4);
}

TEST_F(NetGameTest, JoinerRunsBundlesByDatagramBeforeTheStreamHasThemAndRepeatsItsInputsUntilAcknowledged)
{
    RandomizeSource = InputClockSeed;
    std::string error;
    ASSERT_TRUE(NetJoinStart("somehost", 24680, error));
    const int host = HeadlessNetLastOutgoing();
    TNetMessage w = HostsWelcome(1, 10);
    w.Link = 99;
    Send(host, w);
    auto bundle = [](uint32_t Tick) {
        TNetMessage b;
        b.Type = TNetType::Bundle;
        b.Bundle.Tick = Tick;
        b.Bundle.Entries = {{0, TNetChange::None, {}}, {1, Tick == 10 ? TNetChange::Joins : TNetChange::None, {}}};
        return b;
    };
    for (uint32_t t = 0; t < 10; ++t)
        Send(host, bundle(t));
    ASSERT_EQ(NetJoinPoll(error), 1) << error;
    MapSource.Kind = TMapSource::Demo;
    MapSource.Name = NetJoinMapName();
    MapSource.Text = NetJoinMapText();
    Start();
    HeadlessRun(1);
    ASSERT_EQ(DemoTick, 10u);
    // Ticks 10 and 11 by datagram, 11 first: both are taken, in order.
    SendDatagram(host, 99, 0, {bundle(11)});
    SendDatagram(host, 99, 0, {bundle(10)});
    SendDatagram(host, 98, 0, {bundle(12)});  // another link: passed over
    HeadlessRun(3);
    EXPECT_EQ(RollbackConfirmedCount(), 12u);
    auto d = Datagrams(host);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back().Link, 99u);
    EXPECT_EQ(d.back().Ack, 12u);
    std::vector<uint32_t> ticks;
    for (const TNetMessage& m : d.back().Messages)
        ticks.push_back(m.Tick);
    // Its inputs of the ticks run (10 and 11 in one timer, their bundles
    // being here, then 12 and 13), less those whose bundles it has.
    EXPECT_EQ(DemoTick, 14u);
    EXPECT_EQ(ticks, (std::vector<uint32_t>{12, 13}));
    // The stream's copies come late and change nothing.
    Send(host, bundle(10));
    Send(host, bundle(11));
    HeadlessRun(2);
    EXPECT_EQ(RollbackConfirmedCount(), 12u);
    // The host has the input of 13: the next datagram begins at 14.
    SendDatagram(host, 99, 14, {bundle(12)});
    HeadlessRun(1);
    EXPECT_EQ(RollbackConfirmedCount(), 13u);
    d = Datagrams(host);
    ASSERT_FALSE(d.empty());
    ticks.clear();
    for (const TNetMessage& m : d.back().Messages)
        ticks.push_back(m.Tick);
    EXPECT_EQ(ticks, (std::vector<uint32_t>{14, 15, 16}));
    // Bundles by the stream alone, no datagram acknowledges: what their ticks
    // needed the host has, and goes no more.
    for (uint32_t t = 12; t < 16; ++t)
        Send(host, bundle(t));
    HeadlessRun(4);
    EXPECT_EQ(RollbackConfirmedCount(), 16u);
    d = Datagrams(host);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back().Ack, 16u);
    for (const TNetMessage& m : d.back().Messages)
        EXPECT_GE(m.Tick, 16u);
}

TEST_F(NetGameTest, WhatAPeersStreamHasNotTakenStaysSmallAndAPeerThatTakesNothingGoes)
{
    StartHost();
    HeadlessRun(300);
    // A late joiner on a slow link takes its game so far 16 bytes a frame:
    // that takes longer than 5 s, and it is not closed while it goes on.
    int peer = HeadlessNetDial(Port);
    HeadlessNetPeerSetWindow(peer, 16);
    SendHello(peer);
    std::vector<TNetMessage> got;
    const uint32_t t0 = PlatTickCount();
    auto caughtUp = [&] {
        return got.size() > 1 && got.back().Type == TNetType::Bundle && got.back().Bundle.Tick == got[0].Tick;
    };
    for (int i = 0; i < 2000 && !caughtUp() && !HeadlessNetProgramClosed(peer); ++i) {
        HeadlessRun(1);
        const std::string bytes = HeadlessNetPeerTake(peer);
        Decoder.Feed(bytes.data(), bytes.size());
        TNetMessage m;
        std::string error;
        while (Decoder.Next(m, error) == TNetDecoder::Message)
            got.push_back(m);
    }
    ASSERT_TRUE(caughtUp());
    EXPECT_GT(PlatTickCount() - t0, NetDropMs);
    EXPECT_FALSE(HeadlessNetProgramClosed(peer));
    EXPECT_EQ(got[0].Type, TNetType::Welcome);
    // Then it plays by datagram but takes nothing from its stream: it goes
    // once its stream is far behind the game, long before its unsent data
    // could grow large.
    uint32_t next = DemoTick + 1;
    HeadlessNetPeerSetWindow(peer, 0);
    HeadlessNetPeerTake(peer);
    const uint32_t tick0 = DemoTick;
    quandor_test::CaptureStderr();
    const uint32_t t1 = PlatTickCount();
    while (!HeadlessNetProgramClosed(peer) && PlatTickCount() - t1 < 60000) {
        SendDatagram(peer, got[0].Link, DemoTick, {InputAt(next++, 0)});
        HeadlessRun(1);
    }
    const std::string log = quandor_test::GetCapturedStderr();
    EXPECT_TRUE(HeadlessNetProgramClosed(peer));
    EXPECT_NE(log.find("(peer 1) lost: it does not take the game's messages"), std::string::npos) << log;
    EXPECT_GT(PlatTickCount() - t1, 30000u);
    EXPECT_GT(DemoTick - tick0, 800u);  // it played meanwhile

    // One that greets and then takes nothing at all is closed 5 s on.
    Decoder = TNetDecoder{MaxNetHostMessage};
    peer = HeadlessNetDial(Port);
    HeadlessNetPeerSetWindow(peer, 100);
    SendHello(peer);
    const uint32_t t2 = PlatTickCount();
    while (!HeadlessNetProgramClosed(peer) && PlatTickCount() - t2 < NetDropMs + 1000)
        HeadlessRun(1);
    EXPECT_TRUE(HeadlessNetProgramClosed(peer));
    EXPECT_GE(PlatTickCount() - t2, NetDropMs);
    EXPECT_LT(PlatTickCount() - t2, NetDropMs + 200);
}

TEST(NetTokens, AreKeptPerHostAndPortForTheOwnerOnly)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("quandor-tokens-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const std::string folder = (dir / "state").string();
    std::string error;
    EXPECT_EQ(LoadJoinToken(folder, "box", 1), "");
    ASSERT_TRUE(SaveJoinToken(folder, "box", 1, "aaaa", error)) << error;
    ASSERT_TRUE(SaveJoinToken(folder, "box", 2, "bbbb", error)) << error;
    ASSERT_TRUE(SaveJoinToken(folder, "::1", 1, "cccc", error)) << error;
    ASSERT_TRUE(SaveJoinToken(folder, "box", 1, "dddd", error)) << error;  // replaces
    EXPECT_EQ(LoadJoinToken(folder, "box", 1), "dddd");
    EXPECT_EQ(LoadJoinToken(folder, "box", 2), "bbbb");
    EXPECT_EQ(LoadJoinToken(folder, "::1", 1), "cccc");
    const auto perms = std::filesystem::status(dir / "state" / "join-tokens").permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    ASSERT_TRUE(SaveJoinToken(folder, "box", 2, "", error)) << error;  // forgets
    EXPECT_EQ(LoadJoinToken(folder, "box", 2), "");
    // What a line cannot hold is refused, not written.
    EXPECT_FALSE(SaveJoinToken(folder, "two words", 1, "eeee", error));
    EXPECT_FALSE(SaveJoinToken(folder, "box", 1, "ee\nbox 2 ffff", error));
    EXPECT_EQ(LoadJoinToken(folder, "box", 1), "dddd");
    EXPECT_EQ(LoadJoinToken(folder, "box", 2), "");
    EXPECT_FALSE(SaveJoinToken("", "box", 1, "aaaa", error));
    std::filesystem::remove_all(dir);
}

TEST(NetOptions, HostAndJoinOnTheCommandLine)
{
    const struct {
        std::vector<std::string> Args;
        bool Ok;
        bool Host;
        std::string Address;
        uint16_t Port;
        std::string Join;
    } cases[] = {
        {{"--host"}, true, true, "", NetDefaultPort, ""},
        {{"--host", "27000"}, true, true, "", 27000, ""},
        {{"--host", "127.0.0.1:27000"}, true, true, "127.0.0.1", 27000, ""},
        {{"--host", "[::1]:27000"}, true, true, "::1", 27000, ""},
        {{"--host=0"}, false, false, "", 0, ""},
        {{"--host", "Maze.txt"}, true, true, "", NetDefaultPort, ""},  // a map after --host
        {{"--host", "host:99999"}, false, false, "", 0, ""},
        {{"--join", "box"}, true, false, "", NetDefaultPort, "box"},
        {{"--join", "box:27001"}, true, false, "", 27001, "box"},
        {{"--join", "fe80::1"}, true, false, "", NetDefaultPort, "fe80::1"},
        {{"--join"}, false, false, "", 0, ""},
        {{"--join", "--record", "x.dem"}, false, false, "", 0, ""},
        {{"--join", ":27000"}, false, false, "", 0, ""},
        {{"--join", "box", "Maze.txt"}, false, false, "", 0, ""},
        {{"--host", "--join", "box"}, false, false, "", 0, ""},
        {{"--host", "--play", "x.dem"}, false, false, "", 0, ""},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.Args)
            line += a + " ";
        SCOPED_TRACE(line);
        const TCommandLine cl = ParseCommandLine(c.Args);
        ASSERT_EQ(cl.Action != TCommandLine::Error, c.Ok) << cl.Message;
        if (!c.Ok)
            continue;
        EXPECT_EQ(cl.Host, c.Host);
        EXPECT_EQ(c.Host ? cl.HostAddress : std::string(), c.Address);
        EXPECT_EQ(c.Host ? cl.HostPort : cl.JoinPort, c.Port);
        EXPECT_EQ(cl.JoinHost, c.Join);
    }
}

}  // namespace
