// The lockstep schedule of a network game, with the program as host or as
// joiner and the test as the scripted peer on the other end of the stream.

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "demo/demo_file.h"
#include "app/frmgl.h"
#include "input/input.h"
#include "net/net_game.h"
#include "net/net_proto.h"
#include "app/reset.h"
#include "sim/state_checksum.h"
#include "common/random.h"
#include "platform/headless.h"
#include "platform/headless_net.h"
#include "support/app_fixture.h"
#include "walkers/walker.h"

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
    void SendHello(int Peer, uint32_t Version = NetProtocolVersion)
    {
        TNetMessage m;
        m.Type = TNetType::Hello;
        m.Version = Version;
        m.Text = "test";
        Send(Peer, m);
    }
    void SendInput(int Peer, uint32_t Tick, uint8_t Controls = 0)
    {
        TNetMessage m;
        m.Type = TNetType::Input;
        m.Tick = Tick;
        m.Input.Controls = Controls;
        Send(Peer, m);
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

TEST_F(NetGameTest, TicksWaitForALateInputAndTakeItAtItsTick)
{
    StartHost();
    TNetMessage welcome;
    const int peer = Join(welcome);
    const uint32_t j = welcome.Tick;
    // Until its inputs begin, a joiner (still replaying) holds nobody up.
    HeadlessRun(5);
    EXPECT_EQ(DemoTick, j + 6);
    const uint32_t first = DemoTick + 2;
    SendInput(peer, first, 0x01);  // forward
    HeadlessRun(10);
    EXPECT_EQ(DemoTick, first + 1);  // the next tick waits for the joiner's input of it
    EXPECT_TRUE(Walkers[1].Keys[KeyForward]);
    SendInput(peer, first + 1, 0x00);
    HeadlessRun(10);
    EXPECT_EQ(DemoTick, first + 2);
    EXPECT_FALSE(Walkers[1].Keys[KeyForward]);
    const auto b = Bundles(peer);
    ASSERT_GE(b.size(), 2u);
    EXPECT_EQ(b.back().Tick, first + 1);
    EXPECT_EQ(b[b.size() - 2].Entries[1].Input.Controls, 0x01);
    EXPECT_EQ(b.back().Entries[1].Input.Controls, 0x00);
    // An input for a tick already run (sent while replaying) is passed over.
    SendInput(peer, first + 2, 0x00);
    HeadlessRun(1);
    EXPECT_FALSE(HeadlessNetProgramClosed(peer));
}

TEST_F(NetGameTest, ASilentPlayerHoldsTheGameUpAFewSecondsThenIsDroppedAndItsWalkerIsABotAgain)
{
    StartHost();
    TNetMessage welcome;
    const int peer = Join(welcome);
    SendInput(peer, DemoTick + 1);
    HeadlessRun(3);
    const uint32_t stuck = DemoTick;
    const uint32_t t0 = PlatTickCount();
    int timers = 0;
    while (DemoTick == stuck && timers < 2000) {
        HeadlessRun(1);
        ++timers;
        if (PlatTickCount() - t0 > NetWaitNoticeMs + 100 && PlatTickCount() - t0 < NetDropMs - 100) {
            EXPECT_EQ(HeadlessWindow().Caption, "Quandor - waiting for player 2");
        }
    }
    const uint32_t waited = PlatTickCount() - t0;
    EXPECT_GE(waited, NetDropMs);
    EXPECT_LT(waited, NetDropMs + 200);
    EXPECT_TRUE(HeadlessNetProgramClosed(peer));
    HeadlessRun(3);
    EXPECT_FALSE(WalkerIsPlayer[1]);
    EXPECT_EQ(HeadlessWindow().Caption, "Quandor");
    // The freed walker goes to the next joiner.
    const int next = HeadlessNetDial(Port);
    SendHello(next);
    HeadlessRun(1);
    Decoder = TNetDecoder{MaxNetHostMessage};
    const auto msgs = Received(next);
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs[0].Walker, 1);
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

TEST_F(NetGameTest, JoinerReplaysTheHostsTicksThenSendsItsInputAheadAndGoesOnAloneWhenTheHostGoes)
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

    TNetMessage w;
    w.Type = TNetType::Welcome;
    w.Walker = 2;
    w.Tick = w.Present = 40;
    w.Lead = 3;
    w.Text = "Small.txt";
    w.MapText = MapText();
    w.Seeds = {77, 78};
    Send(host, w);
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
    // In step: each bundle runs one tick and sends the input of 3 ticks on.
    for (uint32_t t = 40; t < 43; ++t) {
        TNetMessage b;
        b.Type = TNetType::Bundle;
        b.Bundle.Tick = t;
        b.Bundle.Entries = {{0, TNetChange::None, {}}, {2, t == 40 ? TNetChange::Joins : TNetChange::None, {}}};
        Send(host, b);
    }
    HeadlessKeyDown(VKEY_UP);
    HeadlessRun(3);
    EXPECT_EQ(DemoTick, 43u);
    std::vector<uint32_t> ticks;
    for (const TNetMessage& m : Received(host))
        if (m.Type == TNetType::Input)
            ticks.push_back(m.Tick);
    EXPECT_EQ(ticks, (std::vector<uint32_t>{43, 44, 45}));
    // The key went into the input, not onto the walker: that waits for a bundle.
    EXPECT_FALSE(Walkers[2].Keys[KeyForward]);
    EXPECT_TRUE(WalkerIsPlayer[2]);
    HeadlessRun(3);
    EXPECT_EQ(DemoTick, 43u);  // no bundle, no tick

    HeadlessNetPeerClose(host);
    HeadlessRun(5);
    EXPECT_EQ(NetRole, TNetRole::Alone);
    EXPECT_GT(DemoTick, 45u);
    EXPECT_TRUE(Walkers[2].Keys[KeyForward]);  // now its own keys drive it at once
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
    for (uint32_t t = DemoTick + 2; t < DemoTick + 60; ++t)
        SendInput(peer, t, t % 20 < 12 ? 0x41 : 0x08);  // run forward, then turn right
    HeadlessRun(70);
    ASSERT_GE(DemoTick, 60u);
    EXPECT_EQ(Walkers[3].Mode, 1);
    const std::vector<uint32_t> recorded = StateChecksumParts();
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
    EXPECT_EQ(StateChecksumParts(), recorded);
    EXPECT_EQ(InputFinish(), 0);  // in sync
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
