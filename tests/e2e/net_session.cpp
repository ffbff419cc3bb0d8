/*
 * Plays the machines and networks that the tests of network games run on: it starts the real
 * program and reads its screen and log, and it builds network namespaces with shell commands.
 * TMachine ties an X server, a folder and a program together, and the waits and HostSummary judge
 * what came of a game. TNamespacedLink and THomeRouter follow one pattern: the constructor clears
 * leftovers, builds step by step, and on failure removes what it made and throws; the destructor
 * removes it all again. Later steps rely on earlier ones, so each runs only while every step
 * before it has succeeded.
 */
#include <gtest/gtest.h>

#include "e2e/net_session.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <tuple>

namespace fs = std::filesystem;

void TMachine::Run(const std::vector<std::string>& Args, const std::vector<std::string>& Launcher)
{
    std::vector<std::string> cmd = Launcher;
    // The launcher comes first because it runs the rest of the line as its command: {"ip",
    // "netns", "exec", NS} gives "ip netns exec NS", then the program, then Args.
    cmd.push_back(QUANDOR_BINARY);
    cmd.insert(cmd.end(), Args.begin(), Args.end());
    // A machine can be run again after its program was killed: the new TProgram is built before
    // the assignment destroys the old one.
    Prog = std::make_unique<TProgram>(X, Dir.Path, Home(), cmd);
    // A failure here returns from Run only; the test that called it goes on to its next line.
    ASSERT_TRUE(X.WaitWindow("Quandor", 15000)) << Log();
    X.MovePointer(320, 240);
}

std::vector<std::string> TMachine::Home() const
{
    // Both are set because XDG_STATE_HOME, where it is set, takes precedence over the default of
    // .local/state under HOME.
    return {"HOME=" + Dir.Path.string(), "XDG_STATE_HOME=" + (Dir.Path / ".local/state").string()};
}

std::string TMachine::Log() { return ReadFileText(LogPath()); }

fs::path TMachine::LogPath() { return Dir.Path / "quandor.log"; }

// K may name several keys with spaces between them, such as "c c c c", pressed one after the
// other.
void TMachine::Key(const std::string& K) { X.XDoTool("key --delay 30 " + K); }

int TMachine::Esc()
{
    Key("Escape");
    auto s = Prog->WaitExit(5000);
    // With no exit status after 5 s the result is -1, so a test that expects 0 fails for a program
    // that hangs as well as for one that ends badly.
    return s ? *s : -1;
}

bool WaitForCaption(TXServer& X, const std::string& Caption, int Ms)
{
    return WaitFor([&] { return !X.FindWindows(Caption).empty(); }, Ms);
}

bool WaitForStillScreen(TXServer& X, int Ms)
{
    // The limit is checked only between rounds, so a call can outlast Ms by about a second and the
    // time of a screenshot. With Ms at 0 nothing is compared and the result is false.
    const int64_t until = NowMs() + Ms;
    auto last = X.Screenshot();
    while (NowMs() < until) {
        SleepMs(1000);
        auto now = X.Screenshot();
        if (Difference(last, now) == 0)
            return true;
        // Each picture is compared with the one a second before it, not with the first: the screen
        // may end up different from how it began, as long as it has come to rest.
        last = std::move(now);
    }
    return false;
}

// Without the closing line in the log all three numbers stay -1, so a test that expects Differed
// to be 0 fails when the host never wrote its count. "over at tick 3000: 360 players' checksums
// compared, 0 differed" gives 3000, 360 and 0.
TSummary HostSummary(const std::string& Log)
{
    std::smatch m;
    TSummary s;
    static const std::regex re("over at tick ([0-9]+): ([0-9]+) players' checksums compared, ([0-9]+) differed");
    if (std::regex_search(Log, m, re)) {
        s.Tick = std::stol(m[1]);
        s.Compared = std::stol(m[2]);
        s.Differed = std::stol(m[3]);
    }
    return s;
}

namespace {

// Runs a shell command quietly; whether it succeeded.
bool Shell(const std::string& Command) { return std::system((Command + " >/dev/null 2>&1").c_str()) == 0; }

// A command's standard output.
std::string Output(const std::string& Command)
{
    std::string out;
    // Only standard output comes through the pipe; a caller who wants the errors too adds 2>&1 to
    // the command. If the pipe cannot be opened the result is empty.
    if (FILE* p = popen(Command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// Ends a process of ours: SIGTERM, then SIGKILL when it has not ended in 2 s.
void Stop(pid_t& Pid)
{
    // To kill(), 0 means the caller's own process group and -1 every process it may signal, so a
    // pid that is not set must never get there.
    if (Pid <= 0)
        return;
    kill(Pid, SIGTERM);
    // 40 rounds of 50 ms make the 2 s. waitpid gives 0 while the process runs; any other answer
    // ends the loop, and the process has then been reaped.
    for (int i = 0; i < 40 && waitpid(Pid, nullptr, WNOHANG) == 0; ++i)
        SleepMs(50);
    // For a process the loop has already reaped waitpid gives -1, not 0, so no SIGKILL goes to a
    // pid that the system may have given to another process.
    if (waitpid(Pid, nullptr, WNOHANG) == 0) {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
    }
    // Makes a second Stop on the same variable do nothing.
    Pid = -1;
}

}  // namespace

// Tries the real steps on a namespace of its own rather than guessing from the system, the cheap
// checks first, and returns the first reason found.
std::string TNamespacedLink::Unavailable(const std::string& Prefix)
{
    if (geteuid() != 0)
        return "making network namespaces needs root";
    if (access("/dev/net/tun", R_OK | W_OK) != 0)
        return "no /dev/net/tun";
    const std::string probe = Prefix + std::to_string(getpid()) + "-probe";
    if (!Shell("ip netns add " + probe))
        return "ip netns add fails here";
    // The result is kept until the probe namespace is deleted, so that a failure leaves none
    // behind.
    const bool tun = Shell("ip netns exec " + probe + " ip tuntap add dev qt mode tun");
    Shell("ip netns del " + probe);
    if (!tun)
        return "no TUN device can be made in a namespace";
    // Importing the modules shows that they are there, not just the interpreter.
    if (!Shell("python3 -c 'import ctypes, fcntl, select'"))
        return "no python3 for the relay";
    return "";
}

TNamespacedLink::TNamespacedLink(const std::string& Prefix, int OneWayMs, int JitterMs, double Loss, int BlackoutS,
                                 bool DropDatagrams)
{
    const int pid = static_cast<int>(getpid());
    NsA = Prefix + std::to_string(pid) + "-a";
    NsB = Prefix + std::to_string(pid) + "-b";
    // 16384 links of 4 addresses in 10.78.0.0/16.
    const std::string net = "10.78." + std::to_string(pid % 16384 / 64) + ".";
    AddrA = net + std::to_string(pid % 64 * 4 + 1);
    AddrB = net + std::to_string(pid % 64 * 4 + 2);
    // Left over from an earlier run of the same pid that was killed.
    Shell("ip netns del " + NsA);
    Shell("ip netns del " + NsB);
    bool made = Shell("ip netns add " + NsA) && Shell("ip netns add " + NsB);
    // Both devices can be called qt because each namespace has its own set of names. The second
    // pass swaps the addresses, so each end has the other as its peer.
    for (const auto& [ns, mine, theirs] : {std::tuple{NsA, AddrA, AddrB}, std::tuple{NsB, AddrB, AddrA}}) {
        const std::string in = "ip netns exec " + ns + " ";
        made = made && Shell(in + "ip link set lo up") && Shell(in + "ip tuntap add dev qt mode tun") &&
               Shell(in + "ip addr add " + mine + " peer " + theirs + " dev qt") && Shell(in + "ip link set qt up");
    }
    if (made) {
        char loss[32];
        std::snprintf(loss, sizeof loss, "%g", Loss);
        std::vector<std::string> relay{"python3", QUANDOR_SOURCE_DIR "/scripts/net_relay.py", NsA, "qt", NsB, "qt",
                                       std::to_string(OneWayMs), std::to_string(JitterMs), loss};
        if (BlackoutS > 0)
            relay.insert(relay.end(), {"--blackout", std::to_string(BlackoutS)});
        if (DropDatagrams)
            relay.push_back("--drop-udp");
        Relay = Spawn(relay, Folder.Path, {}, (Folder.Path / "relay.log").string());
        // Until the relay holds both devices, they have no carrier.
        made = Relay > 0 && WaitFor([&] {
                   // RelayRunning comes first: once the relay has ended, no shell command is run,
                   // and the wait runs out as a failure.
                   return RelayRunning() && Shell("ip netns exec " + NsA + " ip link show qt | grep -q LOWER_UP") &&
                          Shell("ip netns exec " + NsB + " ip link show qt | grep -q LOWER_UP");
               });
    }
    // A constructor that throws gets no destructor call, so the relay and the namespaces must be
    // removed here.
    if (!made) {
        Remove();
        throw std::runtime_error("cannot make the namespaces " + NsA + " and " + NsB);
    }
}

TNamespacedLink::~TNamespacedLink() { Remove(); }

void TNamespacedLink::Remove()
{
    if (Relay > 0) {
        kill(Relay, SIGKILL);
        waitpid(Relay, nullptr, 0);
        Relay = -1;
    }
    // A namespace goes once the last process in it has ended too.
    Shell("ip netns del " + NsA);
    Shell("ip netns del " + NsB);
}

std::vector<std::string> TNamespacedLink::In(const std::string& Namespace) { return {"ip", "netns", "exec", Namespace}; }

bool TNamespacedLink::RelayRunning()
{
    int status = 0;
    // WNOHANG makes this a question, not a wait. A relay that has ended is reaped by it, and Relay
    // is cleared so that neither Remove nor Blackout signals a stale pid.
    if (Relay > 0 && waitpid(Relay, &status, WNOHANG) == Relay)
        Relay = -1;
    return Relay > 0;
}

void TNamespacedLink::Blackout()
{
    // Only sends the signal and returns at once; the caller keeps track of when the blackout ends.
    if (Relay > 0)
        kill(Relay, SIGUSR1);
}

std::string TNamespacedLink::RelayLog() const { return ReadFileText(Folder.Path / "relay.log"); }

THomeRouter::THomeRouter(const std::string& Prefix, bool Upnp, bool NatPmp)
{
    const std::string id = Prefix + std::to_string(getpid());
    Home = id + "-home";
    Router = id + "-router";
    Internet = id + "-inet";
    // Left over from an earlier run of the same pid that was killed.
    Remove();
    if (!Make(Upnp, NatPmp)) {
        // Read before the throw, so that the message carries what the daemon and the STUN
        // responder said.
        const std::string log = DaemonLog() + ReadFileText(Folder.Path / "stun.log");
        Remove();
        throw std::runtime_error("cannot make the router between " + Home + " and " + Internet + "\n" + log);
    }
}

THomeRouter::~THomeRouter() { Remove(); }

std::string THomeRouter::Rules() const { return Output("ip netns exec " + Router + " nft list table inet filter 2>&1"); }

std::string THomeRouter::DaemonLog() const { return ReadFileText(Folder.Path / "miniupnpd.log"); }

bool THomeRouter::Forwards(const std::string& Rules)
{
    // miniupnpd's DNAT rules name the protocol by number: 0x6 TCP, 0x11 UDP.
    bool tcp = false, udp = false;
    const std::string dnat = "dport 24680 dnat ip to 10.77.0.2:24680";
    // Looks at every rule with this target, since TCP and UDP stand in separate rules and both
    // must be found.
    for (size_t at = Rules.find(dnat); at != std::string::npos; at = Rules.find(dnat, at + 1)) {
        const size_t line = Rules.rfind('\n', at);
        // The part of the rule's own line before the match, so a neighbouring rule's protocol is
        // not counted. It needs a newline before the match, which nft's listing has after its
        // opening table line.
        const std::string head = Rules.substr(line, at - line);
        // The space after the number keeps 0x6 from matching a longer one such as 0x60.
        tcp = tcp || head.find("0x6 ") != std::string::npos;
        udp = udp || head.find("0x11 ") != std::string::npos;
    }
    return tcp && udp;
}

bool THomeRouter::Make(bool Upnp, bool NatPmp)
{
    const std::string r = "ip netns exec " + Router + " ", h = "ip netns exec " + Home + " ",
                      i = "ip netns exec " + Internet + " ";
    bool ok = Shell("ip netns add " + Home) && Shell("ip netns add " + Router) && Shell("ip netns add " + Internet);
    ok = ok && Shell(h + "ip link set lo up") && Shell(r + "ip link set lo up") && Shell(i + "ip link set lo up");
    // Each pair is made in the router's namespace with its far end put straight into the other
    // one, where it is called eth0.
    ok = ok && Shell(r + "ip link add lan0 type veth peer name eth0 netns " + Home) &&
         Shell(r + "ip link add wan0 type veth peer name eth0 netns " + Internet);
    ok = ok && Shell(r + "ip addr add 10.77.0.1/24 dev lan0") && Shell(r + "ip addr add 10.79.0.1/24 dev wan0") &&
         Shell(r + "ip link set lan0 up") && Shell(r + "ip link set wan0 up") &&
         Shell(h + "ip addr add 10.77.0.2/24 dev eth0") && Shell(h + "ip link set eth0 up") &&
         Shell(h + "ip route add default via 10.77.0.1") && Shell(i + "ip addr add 10.79.0.2/24 dev eth0") &&
         Shell(i + "ip link set eth0 up") && Shell(r + "sysctl -qw net.ipv4.ip_forward=1");
    // The chains that miniupnpd fills must exist already.
    const fs::path rules = Folder.Path / "router.nft";
    // The unnamed stream closes at the end of this statement, so the file is complete when nft
    // reads it. With the forward policy at drop, a new connection from wan0 passes only by a rule
    // added to the miniupnpd chain.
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
    // Both end with the test, also when it is killed (setpriv's parent-death
    // signal); the responder also ends by itself.
    Stun = Spawn({"ip", "netns", "exec", Internet, "setpriv", "--pdeathsig", "KILL", "python3",
                  QUANDOR_SOURCE_DIR "/tests/e2e/stun_responder.py", "10.79.0.2", "3478", "1800"},
                 Folder.Path, {}, (Folder.Path / "stun.log").string());
    // The daemon asks this responder for its outside address as it starts, so the responder must
    // be listening first.
    if (!WaitLog(Folder.Path / "stun.log", "listening", 10000))
        return false;
    if (!Upnp && !NatPmp)
        return true;
    const fs::path conf = Folder.Path / "miniupnpd.conf";
    // The outside address here is a private one, which miniupnpd does not accept for forwarding
    // unless STUN tells it more. The allow line must stand before the deny line, as the first
    // match decides; port 24680 lies within its range.
    std::ofstream(conf) << "ext_ifname=wan0\nlistening_ip=lan0\nhttp_port=5000\n"
                        << "enable_upnp=" << (Upnp ? "yes" : "no") << "\n"
                        << "enable_natpmp=" << (NatPmp ? "yes" : "no") << "\n"
                        << "secure_mode=yes\nmin_lifetime=1\nsystem_uptime=yes\n"
                        << "lease_file=" << (Folder.Path / "leases").string() << "\n"
                        << "ext_perform_stun=yes\next_stun_host=10.79.0.2\next_stun_port=3478\n"
                        << "uuid=3e1f2a3b-0000-4000-8000-00000000a001\n"
                        << "allow 1025-65535 10.77.0.0/24 1025-65535\n"
                        << "deny 0-65535 0.0.0.0/0 0-65535\n";
    const fs::path log = Folder.Path / "miniupnpd.log";
    // ip netns exec and setpriv each replace themselves with the command they run, and -d keeps
    // miniupnpd in the foreground, so Stop's signal reaches the daemon itself.
    Daemon = Spawn({"ip", "netns", "exec", Router, "setpriv", "--pdeathsig", "KILL", "miniupnpd", "-d", "-f",
                    conf.string(), "-P", (Folder.Path / "miniupnpd.pid").string()},
                   Folder.Path, {}, log.string());
    // Ready once STUN has told it the outside address and it listens.
    return WaitLog(log, "Port forwarding is now enabled", 20000) && (!Upnp || WaitLog(log, "HTTP listening", 10000)) &&
           (!NatPmp || WaitLog(log, "Listening for NAT-PMP", 10000));
}

void THomeRouter::Remove()
{
    // Also works on a router that is half made or not made at all: Stop passes over a pid of -1,
    // and a failed delete is ignored.
    Stop(Daemon);
    Stop(Stun);
    for (const std::string& ns : {Home, Router, Internet})
        Shell("ip netns del " + ns);
}
