// A host at home behind a router (THomeRouter: miniupnpd with NAT-PMP, UPnP
// or neither) asks it for its port; a joiner out on the internet joins
// through the router's outside address.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <signal.h>

#include <cstdio>

#include "e2e/net_session.h"

namespace {

// How the host's game ends: each removes the mapping. A hang-up (a closed
// terminal) ends it as SIGTERM does.
enum class TEnd { Esc, WindowClosed, HungUp };

struct TRouterCase {
    const char* Name;
    bool Upnp, NatPmp;
    const char* Via;  // the way the host's mapping is made; null: none
    TEnd End;
};

// Asks the window to close, as a window manager's close button does.
void CloseWindow(TXServer& X, Window W)
{
    Display* d = X.X();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = W;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, W, False, NoEventMask, &e);
    XFlush(d);
}

void PrintTo(const TRouterCase& C, std::ostream* Out) { *Out << C.Name; }

class RouterTest : public ::testing::TestWithParam<TRouterCase> {};

// The lease the host asks for: short, so that the mapping outlives it only
// when it is renewed.
constexpr int TestLeaseSeconds = 4;

TEST_P(RouterTest, AHostAtHomeAsksTheRouterForItsPortAndTheMappingIsGoneWhenItEnds)
{
    const TRouterCase c = GetParam();
    const std::string why = TNamespacedLink::Unavailable("pm");
    if (!why.empty())
        GTEST_SKIP() << why;
    THomeRouter router("pm", c.Upnp, c.NatPmp);

    TMachine host;
    CopyShippedMaps(host.Dir.Path);
    std::vector<std::string> env = host.Home();
    env.push_back("QUANDOR_PORT_MAPPING_LEASE=" + std::to_string(TestLeaseSeconds));
    std::vector<std::string> cmd = TNamespacedLink::In(router.HomeNamespace());
    cmd.insert(cmd.end(), {QUANDOR_BINARY, "--host"});
    const int64_t started = NowMs();
    host.Prog = std::make_unique<TProgram>(host.X, host.Dir.Path, env, cmd);

    const std::string at = std::string(THomeRouter::Outside) + ":24680";
    const std::string caption = c.Via ? "Quandor - others join " + at : "Quandor - forward port 24680 (TCP and UDP) to this machine";
    ASSERT_TRUE(WaitFor([&] { return !host.X.FindWindows(caption).empty(); }, 20000))
        << host.Log() << router.DaemonLog();
    const int64_t answeredMs = NowMs() - started;
    host.X.MovePointer(320, 240);
    const std::string log = host.Log();
    if (c.Via) {
        EXPECT_NE(log.find("the router forwards port 24680 (TCP and UDP) to this machine, by " + std::string(c.Via) +
                           ": the others join " + at + " (--join " + at + ")"),
                  std::string::npos)
            << log;
        const std::string rules = router.Rules();
        EXPECT_TRUE(THomeRouter::Forwards(rules)) << rules;
    } else {
        EXPECT_NE(log.find("no router answered to map the port"), std::string::npos) << log;
        EXPECT_NE(log.find("forward port 24680, TCP and UDP, to this machine on the router by hand"), std::string::npos)
            << log;
    }
    // NAT-PMP and UPnP are each given a couple of seconds: the time it took, for the record.
    std::printf("%s: the host's line and caption %lld ms after its start\n", c.Name,
                static_cast<long long>(answeredMs));

    if (!c.Via) {
        // Nothing forwards the port: a joiner out there gets no game.
        TTempFolder dir;
        TProgram joiner(host.X, dir.Path, {"HOME=" + dir.Path.string()},
                        [&] {
                            std::vector<std::string> j = TNamespacedLink::In(router.InternetNamespace());
                            j.insert(j.end(), {QUANDOR_BINARY, "--join", at});
                            return j;
                        }());
        const auto status = joiner.WaitExit(Patience);
        ASSERT_TRUE(status.has_value());
        EXPECT_NE(*status, 0);
        EXPECT_EQ(host.Log().find("joins"), std::string::npos) << host.Log();
        EXPECT_EQ(host.Esc(), 0) << host.Log();
        return;
    }

    TMachine joiner;
    joiner.Run({"--join", at}, TNamespacedLink::In(router.InternetNamespace()));
    ASSERT_TRUE(WaitLog(host.LogPath(), "player 2 joins", Patience)) << host.Log() << joiner.Log();
    // Its datagrams come through the router too.
    EXPECT_TRUE(WaitLog(host.LogPath(), "player 2 sends datagrams too", 10000)) << host.Log();

    // Past the lease, the router still forwards the port: it was renewed.
    SleepMs((TestLeaseSeconds + 3) * 1000);
    const std::string rules = router.Rules();
    EXPECT_TRUE(THomeRouter::Forwards(rules)) << rules << router.DaemonLog();
    EXPECT_NE(router.DaemonLog().find("24680"), std::string::npos);

    EXPECT_EQ(joiner.Esc(), 0) << joiner.Log();
    // The host's end removes the mapping before the program ends.
    switch (c.End) {
    case TEnd::Esc: EXPECT_EQ(host.Esc(), 0) << host.Log(); break;
    case TEnd::WindowClosed: {
        const auto w = host.X.FindWindows(caption);
        ASSERT_EQ(w.size(), 1u);
        CloseWindow(host.X, w[0]);
        EXPECT_EQ(host.Prog->WaitExit(5000), 0) << host.Log();
        break;
    }
    case TEnd::HungUp:
        kill(host.Prog->Pid(), SIGHUP);
        EXPECT_EQ(host.Prog->WaitExit(5000), 0) << host.Log();
        break;
    }
    const std::string after = router.Rules();
    EXPECT_EQ(after.find("24680"), std::string::npos) << after << router.DaemonLog();
}

INSTANTIATE_TEST_SUITE_P(Ways, RouterTest,
                         ::testing::Values(TRouterCase{"NatPmpOnly", false, true, "NAT-PMP", TEnd::Esc},
                                           TRouterCase{"UpnpOnly", true, false, "UPnP", TEnd::WindowClosed},
                                           TRouterCase{"NatPmpOnlyHungUp", false, true, "NAT-PMP", TEnd::HungUp},
                                           TRouterCase{"Neither", false, false, nullptr, TEnd::Esc}),
                         [](const ::testing::TestParamInfo<TRouterCase>& I) { return std::string(I.param.Name); });

}  // namespace

namespace {

// With --no-port-mapping the host asks the router nothing, by either way,
// and is told nothing of it.
TEST(Router, AHostWithoutPortMappingAsksTheRouterNothing)
{
    const std::string why = TNamespacedLink::Unavailable("pm");
    if (!why.empty())
        GTEST_SKIP() << why;
    THomeRouter router("pm", true, true);
    TMachine host;
    CopyShippedMaps(host.Dir.Path);
    host.Run({"--host", "--no-port-mapping"}, TNamespacedLink::In(router.HomeNamespace()));
    ASSERT_TRUE(WaitLog(host.LogPath(), "hosting", Patience)) << host.Log();
    // A host that maps asks at once and is answered within a second here.
    SleepMs(3000);
    const std::string daemon = router.DaemonLog();
    for (const char* asked : {"M-SEARCH", "SOAPAction", "request received from"})
        EXPECT_EQ(daemon.find(asked), std::string::npos) << asked << "\n" << daemon;
    EXPECT_EQ(host.Log().find("router"), std::string::npos) << host.Log();
    EXPECT_FALSE(host.X.FindWindows("Quandor").empty());
    EXPECT_EQ(host.Esc(), 0) << host.Log();
}

}  // namespace
