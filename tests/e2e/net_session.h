// Network games end to end: a machine of the game (its own X server, folder
// and program), the host's closing count, and a slow, lossy link between two
// network namespaces.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/x_session.h"

// One machine of the game: its own X server, folder and program.
struct TMachine {
    TXServer X{640, 480};
    TTempFolder Dir;
    std::unique_ptr<TProgram> Prog;

    // Starts the program with Args, through Launcher when given (such as
    // "ip netns exec NS"), and waits for its window.
    void Run(const std::vector<std::string>& Args, const std::vector<std::string>& Launcher = {});
    // The joiner keeps its token in its state folder: in this machine's folder.
    std::vector<std::string> Home() const;
    std::string Log();
    std::filesystem::path LogPath();
    void Key(const std::string& K);
    // Presses Esc and waits for the exit; its status, or -1.
    int Esc();
};

// Waits up to Ms for a window of this caption on X.
bool WaitForCaption(TXServer& X, const std::string& Caption, int Ms);
// Waits up to Ms until two screenshots a second apart are the same.
bool WaitForStillScreen(TXServer& X, int Ms);

// The host's count at the end: "... at tick T: N players' checksums compared, D differed".
struct TSummary {
    long Tick = -1, Compared = -1, Differed = -1;
};
TSummary HostSummary(const std::string& Log);

// Two network namespaces, each with a TUN device of a point-to-point link,
// and scripts/net_relay.py between them, which delays each packet, spreads a
// jitter over it (keeping the order) and loses some at random. Made by the
// constructor (which throws when it cannot), removed by the destructor: the
// relay ended, the namespaces deleted. Names carry a prefix and the pid, the
// addresses are a /30 of 10.78.x.x picked from the pid, so that parallel runs
// never meet.
class TNamespacedLink {
public:
    // A blackout of BlackoutS seconds, when given, comes on each Blackout();
    // with DropDatagrams every UDP packet is lost.
    TNamespacedLink(const std::string& Prefix, int OneWayMs, int JitterMs, double Loss, int BlackoutS = 0,
                    bool DropDatagrams = false);
    ~TNamespacedLink();
    TNamespacedLink(const TNamespacedLink&) = delete;
    TNamespacedLink& operator=(const TNamespacedLink&) = delete;

    // Why namespaces and TUN devices cannot be made here; empty when they can.
    static std::string Unavailable(const std::string& Prefix);

    // The two sides: a namespace's name and its address on the link.
    const std::string& NamespaceA() const { return NsA; }
    const std::string& NamespaceB() const { return NsB; }
    const std::string& AddressA() const { return AddrA; }
    const std::string& AddressB() const { return AddrB; }
    // "ip netns exec NS": a launcher of a command inside a namespace.
    static std::vector<std::string> In(const std::string& Namespace);
    bool RelayRunning();
    // Every packet both ways is lost from now on for the constructor's BlackoutS.
    void Blackout();
    std::string RelayLog() const;

private:
    void Remove();

    std::string NsA, NsB, AddrA, AddrB;
    TTempFolder Folder{"quandor-relay"};
    pid_t Relay = -1;
};

// A home network behind a router, in three network namespaces (home, router,
// internet) joined by veth pairs: the router forwards the home network out
// and masquerades it, lets nothing in unasked but what its miniupnpd opens
// (UPnP IGD and NAT-PMP, each on or off; both off: no daemon), and learns
// its outside address from a STUN responder on the internet side. The home
// network is 10.77.0.0/24 (router .1, home .2), the internet side
// 10.79.0.0/24 (router .1, internet .2): no address leaves the namespaces.
// Made by the constructor (which throws when it cannot), removed by the
// destructor.
class THomeRouter {
public:
    THomeRouter(const std::string& Prefix, bool Upnp, bool NatPmp);
    ~THomeRouter();
    THomeRouter(const THomeRouter&) = delete;
    THomeRouter& operator=(const THomeRouter&) = delete;

    static constexpr const char* Outside = "10.79.0.1";
    const std::string& HomeNamespace() const { return Home; }
    const std::string& InternetNamespace() const { return Internet; }
    // The router's firewall and forwarding rules as nft lists them.
    std::string Rules() const;
    std::string DaemonLog() const;
    // Whether Rules forward port 24680 to the home machine, TCP and UDP.
    static bool Forwards(const std::string& Rules);

private:
    bool Make(bool Upnp, bool NatPmp);
    void Remove();

    std::string Home, Router, Internet;
    TTempFolder Folder{"quandor-router"};
    pid_t Daemon = -1, Stun = -1;
};
