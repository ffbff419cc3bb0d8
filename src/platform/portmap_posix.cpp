// Port mapping on Linux: NAT-PMP through libnatpmp, to the default gateway,
// then UPnP IGD through libminiupnpc, found by SSDP.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

// Debian's libnatpmp has the error texts; its header declares them only when asked.
#define ENABLE_STRNATPMPERR
#include <natpmp.h>

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/portmap_system.h"

namespace {

using TClock = std::chrono::steady_clock;

// How long each way may take to answer one request, and a removal at the end.
constexpr uint32_t AskMs = 2000;
constexpr uint32_t RemoveMs = 600;
constexpr int UpnpDiscoverMs = 2000;
// UPnP's answer of a router that keeps only mappings without an end.
constexpr int UpnpOnlyPermanentLeases = 725;

std::string NatPmpError(int Code)
{
    if (Code == NATPMP_TRYAGAIN || Code == NATPMP_ERR_NOGATEWAYSUPPORT)
        return "no answer";
    const char* t = strnatpmperr(Code);
    return t ? t : "error " + std::to_string(Code);
}

// A result code in the router's own answer (not one of the socket's).
bool NatPmpRouterSaid(int Code)
{
    return Code == NATPMP_ERR_UNSUPPORTEDVERSION || Code == NATPMP_ERR_NOTAUTHORIZED ||
           Code == NATPMP_ERR_NETWORKFAILURE || Code == NATPMP_ERR_OUTOFRESOURCES ||
           Code == NATPMP_ERR_UNSUPPORTEDOPCODE || Code == NATPMP_ERR_UNDEFINEDERROR;
}

// Waits for the answer to the request just sent, resending as libnatpmp
// says, for BudgetMs at most: 0 with R, or an error code.
int NatPmpAnswer(natpmp_t& N, natpmpresp_t& R, uint32_t BudgetMs, const std::atomic<bool>* Stop)
{
    const TClock::time_point end = TClock::now() + std::chrono::milliseconds(BudgetMs);
    for (;;) {
        const int r = readnatpmpresponseorretry(&N, &R);
        if (r != NATPMP_TRYAGAIN)
            return r;
        const TClock::time_point now = TClock::now();
        if (now >= end || (Stop && *Stop))
            return NATPMP_TRYAGAIN;
        timeval retry{};
        getnatpmprequesttimeout(&N, &retry);
        long long waitMs = retry.tv_sec * 1000LL + retry.tv_usec / 1000;
        const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1;
        // Short waits, so that a stop is seen soon.
        waitMs = std::max<long long>(1, std::min<long long>({waitMs, left, 100}));
        fd_set in;
        FD_ZERO(&in);
        FD_SET(N.s, &in);
        timeval t{static_cast<time_t>(waitMs / 1000), static_cast<suseconds_t>(waitMs % 1000 * 1000)};
        select(N.s + 1, &in, nullptr, nullptr, &t);
    }
}

class TNatPmpMapper : public TPortMapper {
public:
    TNatPmpMapper(natpmp_t N, uint16_t Port, uint32_t Lease) : N(N), Port(Port), Lease(Lease) {}
    ~TNatPmpMapper() override { closenatpmp(&N); }

    // TCP, then UDP, for Lifetime (0 removes); the public port TCP got.
    int MapBoth(uint32_t Lifetime, uint32_t BudgetMs, const std::atomic<bool>* Stop, uint16_t& PublicPort,
                std::string& Why)
    {
        for (int proto : {NATPMP_PROTOCOL_TCP, NATPMP_PROTOCOL_UDP}) {
            const char* name = proto == NATPMP_PROTOCOL_TCP ? "TCP" : "UDP";
            natpmpresp_t r{};
            int e = sendnewportmappingrequest(&N, proto, Port, Port, Lifetime);
            if (e >= 0)
                e = NatPmpAnswer(N, r, BudgetMs, Stop);
            if (e < 0) {
                Why = std::string(name) + ": " + NatPmpError(e);
                return e;
            }
            if (proto == NATPMP_PROTOCOL_TCP)
                PublicPort = r.pnu.newportmapping.mappedpublicport;
        }
        return 0;
    }

    bool Renew(std::string& Why) override
    {
        uint16_t ignored = 0;
        return MapBoth(Lease, AskMs, nullptr, ignored, Why) == 0;
    }

    void Remove() override
    {
        uint16_t ignored = 0;
        std::string why;
        MapBoth(0, RemoveMs, nullptr, ignored, why);
    }

private:
    natpmp_t N;
    uint16_t Port;
    uint32_t Lease;
};

std::unique_ptr<TPortMapper> TryNatPmp(uint16_t Port, uint32_t Lease, const std::atomic<bool>& Stop,
                                       TPortMapState& State, std::string& Why, bool& Answered)
{
    natpmp_t n{};
    if (initnatpmp(&n, 0, 0) < 0) {
        Why = "no default gateway";
        return nullptr;
    }
    char gateway[INET_ADDRSTRLEN] = "the gateway";
    in_addr g{};
    g.s_addr = n.gateway;
    inet_ntop(AF_INET, &g, gateway, sizeof gateway);
    // The outside address first: a router that does not answer this has no NAT-PMP.
    natpmpresp_t r{};
    int e = sendpublicaddressrequest(&n);
    if (e >= 0)
        e = NatPmpAnswer(n, r, AskMs, &Stop);
    if (e < 0) {
        Answered = NatPmpRouterSaid(e);
        Why = NatPmpError(e) + " from " + gateway;
        closenatpmp(&n);
        return nullptr;
    }
    char outside[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &r.pnu.publicaddress.addr, outside, sizeof outside);
    Answered = true;
    auto mapper = std::make_unique<TNatPmpMapper>(n, Port, Lease);
    uint16_t publicPort = 0;
    if (const int m = mapper->MapBoth(Lease, AskMs, &Stop, publicPort, Why); m < 0) {
        mapper->Remove();
        Why += std::string(" from ") + gateway;
        return nullptr;
    }
    State.Kind = TPortMapState::Mapped;
    State.Via = "NAT-PMP";
    State.PublicAddress = outside;
    State.PublicPort = publicPort;
    return mapper;
}

class TUpnpMapper : public TPortMapper {
public:
    TUpnpMapper(const UPNPUrls& U, const IGDdatas& D, const char* Lan, uint16_t Port, uint32_t Lease)
        : Urls(U), Data(D), Client(Lan), Port(std::to_string(Port)), Lease(std::to_string(Lease))
    {
    }
    ~TUpnpMapper() override { FreeUPNPUrls(&Urls); }

    // TCP, then UDP; a router that keeps only leases without an end gets one.
    bool Add(std::string& Why)
    {
        for (const char* proto : {"TCP", "UDP"}) {
            int r = UPNP_AddPortMapping(Urls.controlURL, Data.first.servicetype, Port.c_str(), Port.c_str(),
                                        Client.c_str(), "Quandor", proto, nullptr, Lease.c_str());
            if (r == UpnpOnlyPermanentLeases) {
                Lease = "0";
                r = UPNP_AddPortMapping(Urls.controlURL, Data.first.servicetype, Port.c_str(), Port.c_str(),
                                        Client.c_str(), "Quandor", proto, nullptr, Lease.c_str());
            }
            if (r != UPNPCOMMAND_SUCCESS) {
                const char* t = strupnperror(r);
                Why = std::string(proto) + ": " + (t ? t : "error " + std::to_string(r));
                return false;
            }
        }
        return true;
    }

    bool Renew(std::string& Why) override { return Add(Why); }

    void Remove() override
    {
        for (const char* proto : {"TCP", "UDP"})
            UPNP_DeletePortMapping(Urls.controlURL, Data.first.servicetype, Port.c_str(), proto, nullptr);
    }

    std::string Outside()
    {
        char ip[64] = "";
        if (UPNP_GetExternalIPAddress(Urls.controlURL, Data.first.servicetype, ip) != UPNPCOMMAND_SUCCESS)
            return "";
        return ip;
    }

    uint16_t PublicPort() const { return static_cast<uint16_t>(std::stoi(Port)); }

private:
    UPNPUrls Urls;
    IGDdatas Data;
    std::string Client, Port, Lease;
};

// Whether the discovery's multicast group has a route from here: without
// one, the search would only wait (and the library print the send's error).
// A datagram socket's connect sends nothing.
bool MulticastRoute()
{
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1900);
    to.sin_addr.s_addr = htonl(0xEFFFFFFA);  // 239.255.255.250
    const bool routed = connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    close(s);
    return routed;
}

std::unique_ptr<TPortMapper> TryUpnp(uint16_t Port, uint32_t Lease, TPortMapState& State, std::string& Why,
                                     bool& Answered)
{
    if (!MulticastRoute()) {
        Why = "no network to search";
        return nullptr;
    }
    // One search, for the gateway's first version, which later ones answer
    // too: each kind searched for would wait its own time for answers.
    const char* const kinds[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1", nullptr};
    int error = 0;
    UPNPDev* devices = upnpDiscoverDevices(kinds, UpnpDiscoverMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error, 0);
    if (!devices) {
        Why = "no device answered";
        return nullptr;
    }
    UPNPUrls urls{};
    IGDdatas data{};
    char lan[64] = "";
    const int igd = UPNP_GetValidIGD(devices, &urls, &data, lan, sizeof lan);
    freeUPNPDevlist(devices);
    // 2: an internet gateway that calls itself not connected, as one whose
    // outside address is a private one does (behind a second router, or the
    // provider's NAT). Its mappings still work up to there.
    if (igd != 1 && igd != 2) {
        if (igd != 0)
            FreeUPNPUrls(&urls);
        Why = igd == 0 ? "no internet gateway answered" : "a UPnP device answered, but no internet gateway";
        Answered = igd != 0;
        return nullptr;
    }
    Answered = true;
    auto mapper = std::make_unique<TUpnpMapper>(urls, data, lan, Port, Lease);
    if (!mapper->Add(Why)) {
        mapper->Remove();
        return nullptr;
    }
    State.Kind = TPortMapState::Mapped;
    State.Via = "UPnP";
    State.PublicAddress = mapper->Outside();
    State.PublicPort = mapper->PublicPort();
    return mapper;
}

}  // namespace

std::unique_ptr<TPortMapper> SysPortMap(uint16_t Port, uint32_t LeaseSeconds, const std::atomic<bool>& Stop,
                                        TPortMapState& State)
{
    std::string natpmpWhy, upnpWhy;
    bool natpmpAnswered = false, upnpAnswered = false;
    if (auto m = TryNatPmp(Port, LeaseSeconds, Stop, State, natpmpWhy, natpmpAnswered))
        return m;
    if (!Stop)
        if (auto m = TryUpnp(Port, LeaseSeconds, State, upnpWhy, upnpAnswered))
            return m;
    State.Kind = TPortMapState::Failed;
    State.Answered = natpmpAnswered || upnpAnswered;
    State.Why = "NAT-PMP: " + natpmpWhy + "; UPnP: " + (upnpWhy.empty() ? "not asked" : upnpWhy);
    return nullptr;
}

namespace {

void HangUp(int) { raise(SIGTERM); }

}  // namespace

// A closed terminal ends the game as SIGTERM does, through the message loop,
// so that the mapping goes too; a hang-up ignored (nohup) stays ignored.
void SysPortMapThreadStart()
{
    struct sigaction now {};
    if (sigaction(SIGHUP, nullptr, &now) == 0 && now.sa_handler == SIG_DFL)
        signal(SIGHUP, HangUp);
}
void SysPortMapThreadEnd() {}
