#include <gtest/gtest.h>

#include "e2e/net_session.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <tuple>

namespace fs = std::filesystem;

void TMachine::Run(const std::vector<std::string>& Args, const std::vector<std::string>& Launcher)
{
    std::vector<std::string> cmd = Launcher;
    cmd.push_back(QUANDOR_BINARY);
    cmd.insert(cmd.end(), Args.begin(), Args.end());
    Prog = std::make_unique<TProgram>(X, Dir.Path, Home(), cmd);
    ASSERT_TRUE(X.WaitWindow("Quandor", 15000)) << Log();
    X.MovePointer(320, 240);
}

std::vector<std::string> TMachine::Home() const
{
    return {"HOME=" + Dir.Path.string(), "XDG_STATE_HOME=" + (Dir.Path / ".local/state").string()};
}

std::string TMachine::Log() { return ReadFileText(LogPath()); }

fs::path TMachine::LogPath() { return Dir.Path / "quandor.log"; }

void TMachine::Key(const std::string& K) { X.XDoTool("key --delay 30 " + K); }

int TMachine::Esc()
{
    Key("Escape");
    auto s = Prog->WaitExit(5000);
    return s ? *s : -1;
}

bool WaitForCaption(TXServer& X, const std::string& Caption, int Ms)
{
    return WaitFor([&] { return !X.FindWindows(Caption).empty(); }, Ms);
}

bool WaitForStillScreen(TXServer& X, int Ms)
{
    const int64_t until = NowMs() + Ms;
    auto last = X.Screenshot();
    while (NowMs() < until) {
        SleepMs(1000);
        auto now = X.Screenshot();
        if (Difference(last, now) == 0)
            return true;
        last = std::move(now);
    }
    return false;
}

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

}  // namespace

std::string TNamespacedLink::Unavailable(const std::string& Prefix)
{
    if (geteuid() != 0)
        return "making network namespaces needs root";
    if (access("/dev/net/tun", R_OK | W_OK) != 0)
        return "no /dev/net/tun";
    const std::string probe = Prefix + std::to_string(getpid()) + "-probe";
    if (!Shell("ip netns add " + probe))
        return "ip netns add fails here";
    const bool tun = Shell("ip netns exec " + probe + " ip tuntap add dev qt mode tun");
    Shell("ip netns del " + probe);
    if (!tun)
        return "no TUN device can be made in a namespace";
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
                   return RelayRunning() && Shell("ip netns exec " + NsA + " ip link show qt | grep -q LOWER_UP") &&
                          Shell("ip netns exec " + NsB + " ip link show qt | grep -q LOWER_UP");
               });
    }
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
    if (Relay > 0 && waitpid(Relay, &status, WNOHANG) == Relay)
        Relay = -1;
    return Relay > 0;
}

void TNamespacedLink::Blackout()
{
    if (Relay > 0)
        kill(Relay, SIGUSR1);
}

std::string TNamespacedLink::RelayLog() const { return ReadFileText(Folder.Path / "relay.log"); }
