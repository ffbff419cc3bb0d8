// A host at home behind a router: three network namespaces (home, router,
// internet), the router forwarding and masquerading with nftables, dropping
// what comes in unasked, and running miniupnpd with NAT-PMP, UPnP or
// neither; a STUN responder on the internet side tells miniupnpd its outside
// address. The host asks the router for its port; a joiner out on the
// internet joins through the router's outside address.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "e2e/net_session.h"

namespace fs = std::filesystem;

namespace {

bool Shell(const std::string& Command) { return std::system((Command + " >/dev/null 2>&1").c_str()) == 0; }

// A command's standard output.
std::string Output(const std::string& Command)
{
    std::string out;
    if (FILE* p = popen(Command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

void Stop(pid_t& Pid)
{
    if (Pid <= 0)
        return;
    kill(Pid, SIGTERM);
    for (int i = 0; i < 40 && waitpid(Pid, nullptr, WNOHANG) == 0; ++i)
        SleepMs(50);
    if (waitpid(Pid, nullptr, WNOHANG) == 0) {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
    }
    Pid = -1;
}

// The home network 10.77.0.0/24 (router .1, host .2) and the internet side
// 10.79.0.0/24 (router .1, the joiner and the STUN responder .2).
constexpr const char* RouterOutside = "10.79.0.1";

class THomeRouter {
public:
    THomeRouter(const std::string& Prefix, bool Upnp, bool NatPmp)
    {
        const std::string id = Prefix + std::to_string(getpid());
        Home = id + "-home";
        Router = id + "-router";
        Internet = id + "-inet";
        Remove();
        if (!Make(Upnp, NatPmp)) {
            const std::string log = DaemonLog();
            Remove();
            throw std::runtime_error("cannot make the router between " + Home + " and " + Internet + "\n" + log);
        }
    }
    ~THomeRouter() { Remove(); }
    THomeRouter(const THomeRouter&) = delete;
    THomeRouter& operator=(const THomeRouter&) = delete;

    std::string HomeNamespace() const { return Home; }
    std::string InternetNamespace() const { return Internet; }
    // The router's firewall and forwarding rules as nft lists them.
    std::string Rules() const { return Output("ip netns exec " + Router + " nft list table inet filter 2>&1"); }
    std::string DaemonLog() const { return ReadFileText(Folder.Path / "miniupnpd.log"); }

private:
    bool Make(bool Upnp, bool NatPmp)
    {
        const std::string r = "ip netns exec " + Router + " ", h = "ip netns exec " + Home + " ",
                          i = "ip netns exec " + Internet + " ";
        bool ok = Shell("ip netns add " + Home) && Shell("ip netns add " + Router) && Shell("ip netns add " + Internet);
        ok = ok && Shell(h + "ip link set lo up") && Shell(r + "ip link set lo up") && Shell(i + "ip link set lo up");
        ok = ok && Shell(r + "ip link add lan0 type veth peer name eth0 netns " + Home) &&
             Shell(r + "ip link add wan0 type veth peer name eth0 netns " + Internet);
        ok = ok && Shell(r + "ip addr add 10.77.0.1/24 dev lan0") && Shell(r + "ip addr add 10.79.0.1/24 dev wan0") &&
             Shell(r + "ip link set lan0 up") && Shell(r + "ip link set wan0 up") &&
             Shell(h + "ip addr add 10.77.0.2/24 dev eth0") && Shell(h + "ip link set eth0 up") &&
             Shell(h + "ip route add default via 10.77.0.1") && Shell(i + "ip addr add 10.79.0.2/24 dev eth0") &&
             Shell(i + "ip link set eth0 up") && Shell(r + "sysctl -qw net.ipv4.ip_forward=1");
        // Forwards the home network out and what miniupnpd opens in, and
        // nothing else in; the chains miniupnpd fills must exist already.
        const fs::path rules = Folder.Path / "router.nft";
        std::ofstream(rules) << "table inet filter {\n"
                                "  chain forward { type filter hook forward priority 0; policy drop;\n"
                                "    ct state established,related accept\n"
                                "    iifname \"lan0\" oifname \"wan0\" accept\n"
                                "    jump miniupnpd\n"
                                "  }\n"
                                "  chain miniupnpd { }\n"
                                "  chain prerouting { type nat hook prerouting priority dstnat; policy accept;\n"
                                "    jump prerouting_miniupnpd\n"
                                "  }\n"
                                "  chain prerouting_miniupnpd { }\n"
                                "  chain postrouting { type nat hook postrouting priority srcnat; policy accept;\n"
                                "    jump postrouting_miniupnpd\n"
                                "    oifname \"wan0\" masquerade\n"
                                "  }\n"
                                "  chain postrouting_miniupnpd { }\n"
                                "}\n";
        ok = ok && Shell(r + "nft -f " + rules.string());
        if (!ok)
            return false;
        Stun = Spawn({"ip", "netns", "exec", Internet, "python3", QUANDOR_SOURCE_DIR "/tests/e2e/stun_responder.py",
                      "10.79.0.2", "3478", "900"},
                     Folder.Path, {}, (Folder.Path / "stun.log").string());
        if (!WaitLog(Folder.Path / "stun.log", "listening", 10000))
            return false;
        if (!Upnp && !NatPmp)
            return true;
        const fs::path conf = Folder.Path / "miniupnpd.conf";
        std::ofstream(conf) << "ext_ifname=wan0\nlistening_ip=lan0\nhttp_port=5000\n"
                            << "enable_upnp=" << (Upnp ? "yes" : "no") << "\n"
                            << "enable_natpmp=" << (NatPmp ? "yes" : "no") << "\n"
                            << "secure_mode=yes\nmin_lifetime=1\nsystem_uptime=yes\n"
                            << "lease_file=" << (Folder.Path / "leases").string() << "\n"
                            << "ext_perform_stun=yes\next_stun_host=10.79.0.2\next_stun_port=3478\n"
                            << "uuid=3e1f2a3b-0000-4000-8000-00000000a001\n"
                            << "allow 1025-65535 10.77.0.0/24 1025-65535\n"
                            << "deny 0-65535 0.0.0.0/0 0-65535\n";
        Daemon = Spawn({"ip", "netns", "exec", Router, "miniupnpd", "-d", "-f", conf.string(), "-P",
                        (Folder.Path / "miniupnpd.pid").string()},
                       Folder.Path, {}, (Folder.Path / "miniupnpd.log").string());
        // Ready once STUN has told it the outside address and it listens.
        const fs::path log = Folder.Path / "miniupnpd.log";
        return WaitLog(log, "Port forwarding is now enabled", 20000) &&
               (!Upnp || WaitLog(log, "HTTP listening", 10000)) &&
               (!NatPmp || WaitLog(log, "Listening for NAT-PMP", 10000));
    }

    void Remove()
    {
        Stop(Daemon);
        Stop(Stun);
        for (const std::string& ns : {Home, Router, Internet})
            Shell("ip netns del " + ns);
    }

    std::string Home, Router, Internet;
    TTempFolder Folder{"quandor-router"};
    pid_t Daemon = -1, Stun = -1;
};

// The router's rules that forward the game's port in: DNAT rules for TCP (6) and UDP (17).
bool Forwards(const std::string& Rules, const char* Protocol)
{
    const std::string dport = "dport 24680 dnat ip to 10.77.0.2:24680";
    for (size_t at = Rules.find(dport); at != std::string::npos; at = Rules.find(dport, at + 1)) {
        const size_t line = Rules.rfind('\n', at);
        if (Rules.substr(line, at - line).find(Protocol) != std::string::npos)
            return true;
    }
    return false;
}

// How the host's game ends: each removes the mapping.
enum class TEnd { Esc, WindowClosed, Terminated };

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

    const std::string at = std::string(RouterOutside) + ":24680";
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
        EXPECT_TRUE(Forwards(rules, "0x6") && Forwards(rules, "0x11")) << rules;
    } else {
        EXPECT_NE(log.find("no router answered to map the port"), std::string::npos) << log;
        EXPECT_NE(log.find("forward port 24680, TCP and UDP, to this machine on the router by hand"), std::string::npos)
            << log;
    }
    // NAT-PMP and UPnP are each given a couple of seconds.
    EXPECT_LT(answeredMs, 12000) << log;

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
    EXPECT_TRUE(Forwards(rules, "0x6") && Forwards(rules, "0x11")) << rules << router.DaemonLog();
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
    case TEnd::Terminated:
        kill(host.Prog->Pid(), SIGTERM);
        EXPECT_EQ(host.Prog->WaitExit(5000), 0) << host.Log();
        break;
    }
    const std::string after = router.Rules();
    EXPECT_EQ(after.find("24680"), std::string::npos) << after << router.DaemonLog();
}

INSTANTIATE_TEST_SUITE_P(Ways, RouterTest,
                         ::testing::Values(TRouterCase{"NatPmpOnly", false, true, "NAT-PMP", TEnd::Esc},
                                           TRouterCase{"UpnpOnly", true, false, "UPnP", TEnd::WindowClosed},
                                           TRouterCase{"NatPmpOnlyTerminated", false, true, "NAT-PMP",
                                                       TEnd::Terminated},
                                           TRouterCase{"Neither", false, false, nullptr, TEnd::Esc}),
                         [](const ::testing::TestParamInfo<TRouterCase>& I) { return std::string(I.param.Name); });

}  // namespace
