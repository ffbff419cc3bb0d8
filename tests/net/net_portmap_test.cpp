// The host's port mapping as the game sees it: when it is asked for, what
// the host is told of the router's answer, and that it ends with the game.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/frmgl.h"
#include "net/net_game.h"
#include "net/net_portmap.h"
#include "platform/headless.h"
#include "platform/headless_net.h"
#include "support/app_fixture.h"
#include "support/capture.h"

namespace {

// Plays a hosting game against a headless router: the fixture starts the host, the test plants an
// answer with HeadlessPortMapSet, lets the game run a little and reads the caption and stderr.
// Hosts on loopback addresses go through the same start and must leave that router unasked. The
// command-line test at the end starts no game and checks the parser alone.
constexpr uint16_t Port = 27620;

class NetPortMapTest : public TAppTest {
protected:
    // The table tests call this again for every case, after the call gtest makes itself, so it has
    // to work twice in a row with no TearDown between.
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

    // The port is opened and the mapping asked for before Start, so both are in place when the
    // game comes up. It returns void because ASSERT_TRUE leaves its function by a plain return.
    void StartHost(const std::string& Address)
    {
        WriteMap("Small.txt", SmallMaze());
        std::string error;
        ASSERT_TRUE(NetHost(Address, Port, error)) << error;
        NetPortMapStart(Address, Port);
        Start();
        ASSERT_TRUE(frmGL->StartupDone);
    }
};

TEST_F(NetPortMapTest, TheHostIsToldInOneLineAndTheCaptionWhatTheRouterDidAndTheMappingEndsWithTheGame)
{
    auto mapped = [](const char* Via, const char* Address, uint16_t PublicPort) {
        TPortMapState s;
        s.Kind = TPortMapState::Mapped;
        s.Via = Via;
        s.PublicAddress = Address;
        s.PublicPort = PublicPort;
        return s;
    };
    // Answered picks the wording: false gives "no router answered" with Why in brackets, true
    // gives "the router mapped no port". The caption is the same for both.
    auto failed = [](bool Answered, const char* Why) {
        TPortMapState s;
        s.Kind = TPortMapState::Failed;
        s.Answered = Answered;
        s.Why = Why;
        return s;
    };
    const struct {
        TPortMapState State;
        std::string Line;     // in the one line on stderr
        std::string Caption;  // the whole caption
    } cases[] = {
        {mapped("NAT-PMP", "198.51.100.7", Port),
         "the router forwards port 27620 (TCP and UDP) to this machine, by NAT-PMP: the others join "
         "198.51.100.7:27620 (--join 198.51.100.7:27620)\n",
         "Quandor - others join 198.51.100.7:27620"},
        // The router gave another outside port: that is the one to give.
        {mapped("UPnP", "198.51.100.7", 31000), "the others join 198.51.100.7:31000",
         "Quandor - others join 198.51.100.7:31000"},
        // Behind a second router the outside address is a private one.
        {mapped("UPnP", "10.64.0.1", Port), "that is a private address", "Quandor - others join 10.64.0.1:27620"},
        {mapped("UPnP", "", Port), "did not say its outside address",
         "Quandor - others join port 27620 of this network's public address"},
        {failed(false, "NAT-PMP: no answer; UPnP: no device answered"),
         "no router answered to map the port (NAT-PMP: no answer; UPnP: no device answered): forward port 27620, "
         "TCP and UDP, to this machine on the router by hand\n",
         "Quandor - forward port 27620 (TCP and UDP) to this machine"},
        {failed(true, "UPnP: TCP: ConflictInMappingEntry"), "the router mapped no port",
         "Quandor - forward port 27620 (TCP and UDP) to this machine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Caption);
        SetUp();
        quandor_test::CaptureStderr();
        StartHost("");
        EXPECT_EQ(HeadlessPortMapPort(), Port);
        EXPECT_EQ(HeadlessPortMapLease(), NetPortMapLeaseSeconds);
        // While the router is asked, the game runs and nothing is said.
        HeadlessRun(5);
        EXPECT_EQ(HeadlessWindow().Caption, "Quandor");
        HeadlessPortMapSet(c.State);
        HeadlessRun(2);
        EXPECT_EQ(HeadlessWindow().Caption, c.Caption);
        // Running on after the caption has changed gives a repeated message the chance to appear
        // before the capture is read.
        HeadlessRun(2);
        const std::string err = quandor_test::GetCapturedStderr();
        EXPECT_NE(err.find(c.Line), std::string::npos) << err;
        // Told once.
        const std::string said = c.State.Kind == TPortMapState::Mapped ? "the router forwards" : "forward port";
        // First and last find agree when the words stand once, but also when they are absent, both
        // being npos. That the host was told at all rests on the check of c.Line.
        EXPECT_EQ(err.find(said), err.rfind(said)) << err;
        EXPECT_TRUE(HeadlessPortMapRunning());
        // NetFinish comes before TearDown, so the end of the network game stops the mapping, not
        // the fixture's clean-up.
        NetFinish();
        EXPECT_FALSE(HeadlessPortMapRunning());
        TearDown();
    }
}

TEST_F(NetPortMapTest, AHostOnALoopbackAddressAsksNoRouter)
{
    for (const char* address : {"127.0.0.1", "::1", "localhost"}) {
        SCOPED_TRACE(address);
        SetUp();
        StartHost(address);
        HeadlessRun(3);
        // StartHost calls NetPortMapStart for these addresses too, so the choice to ask nothing is
        // made behind that call.
        EXPECT_EQ(HeadlessPortMapPort(), 0);
        EXPECT_FALSE(HeadlessPortMapRunning());
        EXPECT_EQ(HeadlessWindow().Caption, "Quandor");
        TearDown();
    }
}

TEST(NetPortMapOptions, MappingIsOnForAHostUnlessTurnedOff)
{
    // The switch counts before or after --host, but without --host it is an error. Mapping is not
    // compared in the error rows.
    const struct {
        std::vector<std::string> Args;
        bool Ok;
        bool Mapping;
    } cases[] = {
        {{"--host"}, true, true},
        {{"--host", "--no-port-mapping"}, true, false},
        {{"--no-port-mapping", "--host", "27000"}, true, false},
        {{"--host", "27000", "--no-port-mapping", "Maze.txt"}, true, false},
        {{"--no-port-mapping"}, false, false},
        {{"--join", "box", "--no-port-mapping"}, false, false},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.Args)
            line += a + " ";
        SCOPED_TRACE(line);
        const TCommandLine cl = ParseCommandLine(c.Args);
        ASSERT_EQ(cl.Action != TCommandLine::Error, c.Ok) << cl.Message;
        if (c.Ok) {
            EXPECT_EQ(cl.PortMapping, c.Mapping);
        }
    }
}

}  // namespace
