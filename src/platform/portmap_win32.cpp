// Port mapping on Windows: NAT-PMP to the default gateway, spoken here (the
// system has no client of it), then the system's UPnP NAT interface
// (hnetcfg's UPnPNAT object through COM), whose static mappings have no
// lease: they are checked and made again at each renewal, and removed at the
// end.
#include "platform/net_system.h"

#include <windows.h>
#include <iphlpapi.h>
#include <oleauto.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/portmap_system.h"
#include "platform/win32_text.h"

// The interfaces as the system declares them; mingw-w64 ships no header of
// them. Outside the anonymous namespace: the compiler would take a class
// there that nothing here implements for one that no object can have.
const CLSID ClsidUPnPNAT = {0xAE1E00AA, 0x3FD5, 0x403C, {0x8A, 0x27, 0x2B, 0xBD, 0xC3, 0x0C, 0xD0, 0xE1}};
const IID IidUPnPNAT = {0xB171C812, 0xCC76, 0x485A, {0x94, 0xD8, 0xB6, 0xB3, 0xA2, 0x79, 0x4E, 0x99}};

// COM calls go by position in this list, so the order and the signatures have to stay as the
// system has them. The methods that nothing here calls hold the places of those that come after
// them.
struct IStaticPortMapping : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_ExternalIPAddress(BSTR* Address) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExternalPort(long* Port) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_InternalPort(long* Port) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Protocol(BSTR* Protocol) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_InternalClient(BSTR* Client) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* Enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Description(BSTR* Description) = 0;
    virtual HRESULT STDMETHODCALLTYPE EditInternalClient(BSTR Client) = 0;
    virtual HRESULT STDMETHODCALLTYPE Enable(VARIANT_BOOL Enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE EditDescription(BSTR Description) = 0;
    virtual HRESULT STDMETHODCALLTYPE EditInternalPort(long Port) = 0;
};

// A mapping is found by its outside port and protocol together, so one port number has two
// entries, one for TCP and one for UDP.
struct IStaticPortMappingCollection : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get__NewEnum(IUnknown** Enum) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Item(long ExternalPort, BSTR Protocol, IStaticPortMapping** Mapping) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Count(long* Count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(long ExternalPort, BSTR Protocol) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(long ExternalPort, BSTR Protocol, long InternalPort, BSTR InternalClient,
                                          VARIANT_BOOL Enabled, BSTR Description, IStaticPortMapping** Mapping) = 0;
};

struct IUPnPNAT : IDispatch {
    virtual HRESULT STDMETHODCALLTYPE get_StaticPortMappingCollection(IStaticPortMappingCollection** C) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DynamicPortMappingCollection(IUnknown** C) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NATEventManager(IUnknown** M) = 0;
};

namespace {

// A BSTR freed with its owner.
struct TBstr {
    BSTR B;
    // SysAllocString makes its own copy, so S may be a temporary.
    explicit TBstr(const std::wstring& S) : B(SysAllocString(S.c_str())) {}
    // A copy would share B, and both destructors would free it.
    TBstr(const TBstr&) = delete;
    TBstr& operator=(const TBstr&) = delete;
    ~TBstr() { SysFreeString(B); }
};

std::string HresultText(HRESULT H)
{
    // The longest text is 16 characters and the closing null: "error 0x" and eight hex digits, as
    // in "error 0x80070005".
    char t[32];
    std::snprintf(t, sizeof t, "error 0x%08lx", static_cast<unsigned long>(H));
    return t;
}

// This machine's address towards the local network: that of the route to
// the discovery's multicast group. A datagram socket's connect sends nothing.
std::string LocalAddress()
{
    std::string error;
    if (!SysNetStart(error))
        return "";
    const TSysSocket s = SysSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == NoSysSocket)
        return "";
    // Connecting makes the system pick a route and so a source address, which getsockname then
    // reads back.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1900);
    to.sin_addr.s_addr = htonl(0xEFFFFFFA);  // 239.255.255.250
    std::string address;
    sockaddr_in mine{};
    int length = sizeof mine;
    char text[INET_ADDRSTRLEN] = "";
    // A failure at any step, or an address of 0, leaves the result empty, and TryUpnp then gives
    // up.
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&mine), &length) == 0 && mine.sin_addr.s_addr != 0 &&
        inet_ntop(AF_INET, &mine.sin_addr, text, sizeof text))
        address = text;
    SysClose(s);
    return address;
}

// ---- NAT-PMP ----

constexpr uint16_t NatPmpPort = 5351;
// With the retry times below, a silent router is sent four requests in this time: at about 0, 250,
// 750 and 1750 ms.
constexpr uint32_t AskMs = 2000;
// Long enough for two sends, at about 0 and 250 ms. MapBoth asks twice, so a removal nobody
// answers takes about 1.2 seconds.
constexpr uint32_t RemoveMs = 600;
constexpr uint32_t FirstRetryMs = 250;  // then doubled at each retry

// The default route's next hop (network order); 0 without one.
uint32_t DefaultGateway()
{
    // The first call has no buffer and is meant to fail: it only fills in the size that the second
    // call needs.
    ULONG size = 0;
    if (GetIpForwardTable(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return 0;
    std::vector<unsigned char> buffer(size);
    auto* table = reinterpret_cast<MIB_IPFORWARDTABLE*>(buffer.data());
    if (GetIpForwardTable(table, &size, TRUE) != NO_ERROR)
        return 0;
    uint32_t gateway = 0;
    // The lowest metric wins: of default routes with 35 and 25, the second is taken. Equal metrics
    // keep the one listed first.
    DWORD metric = MAXDWORD;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IPFORWARDROW& r = table->table[i];
        if (r.dwForwardDest == 0 && r.dwForwardMask == 0 && r.dwForwardNextHop != 0 && r.dwForwardMetric1 < metric) {
            gateway = r.dwForwardNextHop;
            metric = r.dwForwardMetric1;
        }
    }
    return gateway;
}

// Code is what Ask returned: -1 is its own sign for silence, and the other values come from the
// router.
std::string NatPmpResultText(int Code)
{
    switch (Code) {
    case -1: return "no answer";
    case 1: return "unsupported version";
    case 2: return "not authorized or refused";
    case 3: return "network failure";
    case 4: return "out of resources";
    case 5: return "unsupported opcode";
    default: return "result " + std::to_string(Code);
    }
}

// Numbers travel with the high byte first: 0x14 0xE7 gives 5351.
uint16_t Get16(const uint8_t* P) { return static_cast<uint16_t>(P[0] << 8 | P[1]); }
void Put16(uint8_t* P, uint32_t V)
{
    // Higher bits of V are dropped, and Put32 relies on that when it passes its whole value for
    // the low half.
    P[0] = static_cast<uint8_t>(V >> 8);
    P[1] = static_cast<uint8_t>(V);
}
void Put32(uint8_t* P, uint32_t V)
{
    // 3600 is 0x00000E10 and goes out as 00 00 0E 10.
    Put16(P, V >> 16);
    Put16(P + 2, V);
}

// Requests to the gateway, one at a time, resent after 250 ms, 500 ms, ...
class TNatPmpClient {
public:
    // Connecting the datagram socket lets send go without an address, and the system then passes
    // on only datagrams from that gateway and port. Gateway is already in network order. On
    // failure S is left as NoSysSocket.
    explicit TNatPmpClient(uint32_t Gateway)
    {
        S = SysSocket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(NatPmpPort);
        to.sin_addr.s_addr = Gateway;
        if (S != NoSysSocket && connect(S, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            SysClose(S);
            S = NoSysSocket;
        }
    }
    ~TNatPmpClient()
    {
        if (S != NoSysSocket)
            SysClose(S);
    }
    TNatPmpClient(const TNatPmpClient&) = delete;
    TNatPmpClient& operator=(const TNatPmpClient&) = delete;

    // To be checked before Ask, which uses the socket without looking.
    bool Open() const { return S != NoSysSocket; }

    // The router's result code for Request (0: done, Answer filled), or -1
    // when no answer of its kind came within BudgetMs.
    int Ask(const uint8_t* Request, size_t Length, uint8_t* Answer, size_t Size, uint32_t BudgetMs,
            const std::atomic<bool>* Stop)
    {
        using TClock = std::chrono::steady_clock;
        // A steady clock, so that setting the system's time cannot stretch or cut the budget.
        const auto start = TClock::now();
        auto elapsed = [&] {
            return static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count());
        };
        // A first resend time of 0 makes the first pass of the loop send at once.
        uint32_t resendAt = 0, retry = FirstRetryMs;
        // Stop may be null: Renew and Remove pass none, and then only the budget ends the wait.
        while (elapsed() < BudgetMs && !(Stop && *Stop)) {
            if (elapsed() >= resendAt) {
                send(S, reinterpret_cast<const char*>(Request), static_cast<int>(Length), 0);
                resendAt = elapsed() + retry;
                retry *= 2;
            }
            fd_set in;
            FD_ZERO(&in);
            FD_SET(S, &in);
            // Waits of at most 50 ms, so that a stop or a due resend is noticed soon.
            timeval t{0, 50000};
            // Windows ignores select's first argument. A timeout and an error both go round again,
            // and the budget bounds them.
            if (select(0, &in, nullptr, nullptr, &t) <= 0)
                continue;
            uint8_t got[64];
            // An answer carries the request's opcode with the top bit set: request 2 waits for
            // 130, so a late answer to another opcode is passed over. A failed recv gives -1 and
            // is passed over by the same length test.
            const int n = recv(S, reinterpret_cast<char*>(got), sizeof got, 0);
            // A version 0 answer to this request's opcode; anything else is not ours.
            if (n < 4 || got[0] != 0 || got[1] != (Request[1] | 0x80))
                continue;
            // A refusal is returned whatever its length; the full Size is asked only of a success.
            const int result = Get16(got + 2);
            if (result != 0)
                return result;
            if (static_cast<size_t>(n) < Size)
                continue;
            std::memcpy(Answer, got, Size);
            return 0;
        }
        // Reached when the time is up and also when Stop was set, so the caller sees both as no
        // answer.
        return -1;
    }

private:
    TSysSocket S = NoSysSocket;
};

// Keeps one socket to the gateway for as long as the mapping lives, so renewals and the removal go
// to the router that made it. Destroying it closes the socket but leaves the mapping: Remove has
// to come first.
class TNatPmpMapper : public TPortMapper {
public:
    TNatPmpMapper(uint32_t Gateway, uint16_t Port, uint32_t Lease) : Client(Gateway), Port(Port), Lease(Lease) {}

    // Public because TryNatPmp asks for the outside address through it before anything is mapped.
    TNatPmpClient Client;

    // TCP, then UDP, for Lifetime (0 removes): 0, or the router's result
    // code (-1 none), with Why; the public port TCP got.
    int MapBoth(uint32_t Lifetime, uint32_t BudgetMs, const std::atomic<bool>* Stop, uint16_t& PublicPort,
                std::string& Why)
    {
        // The first failure ends the loop. When UDP fails, TCP is already mapped, which is why
        // TryNatPmp calls Remove afterwards.
        for (uint8_t op : {2, 1}) {  // TCP, UDP
            // Version, opcode, two bytes of zero, inside port, wished outside port, lifetime. Port
            // 5000 for 3600 seconds over TCP is 00 02 00 00 13 88 13 88 00 00 0E 10.
            uint8_t request[12] = {0, op};
            Put16(request + 4, Port);
            Put16(request + 6, Lifetime ? Port : 0);
            Put32(request + 8, Lifetime);
            uint8_t answer[16];
            const int r = Client.Ask(request, sizeof request, answer, sizeof answer, BudgetMs, Stop);
            if (r != 0) {
                Why = std::string(op == 2 ? "TCP" : "UDP") + ": " + NatPmpResultText(r);
                return r;
            }
            // The router may give another outside port than the one wished for, so the port is
            // read from its answer.
            if (op == 2)
                PublicPort = Get16(answer + 10);
        }
        return 0;
    }

    bool Renew(std::string& Why) override
    {
        uint16_t ignored = 0;
        // The same request as the first one, with a full budget for each protocol and no way to
        // stop it early.
        return MapBoth(Lease, AskMs, nullptr, ignored, Why) == 0;
    }

    void Remove() override
    {
        uint16_t ignored = 0;
        std::string why;
        // The result is dropped: at the end there is nobody to tell and nothing to try again.
        MapBoth(0, RemoveMs, nullptr, ignored, why);
    }

private:
    uint16_t Port;
    uint32_t Lease;
};

// Returns null with Why on any failure. Answered tells a router that refused from one that kept
// silent.
std::unique_ptr<TPortMapper> TryNatPmp(uint16_t Port, uint32_t Lease, const std::atomic<bool>& Stop,
                                       TPortMapState& State, std::string& Why, bool& Answered)
{
    std::string error;
    if (!SysNetStart(error)) {
        Why = error;
        return nullptr;
    }
    const uint32_t gateway = DefaultGateway();
    if (!gateway) {
        Why = "no default gateway";
        return nullptr;
    }
    char gatewayText[INET_ADDRSTRLEN] = "the gateway";
    inet_ntop(AF_INET, &gateway, gatewayText, sizeof gatewayText);
    auto mapper = std::make_unique<TNatPmpMapper>(gateway, Port, Lease);
    if (!mapper->Client.Open()) {
        Why = "no socket";
        return nullptr;
    }
    // The outside address first: a router that does not answer this has no NAT-PMP.
    const uint8_t request[2] = {0, 0};
    // Eight bytes of header and time, then the address in network order, which inet_ntop takes as
    // it is.
    uint8_t answer[12];
    const int r = mapper->Client.Ask(request, sizeof request, answer, sizeof answer, AskMs, &Stop);
    if (r != 0) {
        // A code above 0 came from a router; -1 means silence or a stop.
        Answered = r > 0;
        Why = NatPmpResultText(r) + " from " + gatewayText;
        return nullptr;
    }
    Answered = true;
    char outside[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, answer + 8, outside, sizeof outside);
    uint16_t publicPort = 0;
    if (mapper->MapBoth(Lease, AskMs, &Stop, publicPort, Why) != 0) {
        // TCP may have been mapped before UDP failed, so both are removed before the mapper goes.
        mapper->Remove();
        Why += std::string(" from ") + gatewayText;
        return nullptr;
    }
    // State is written only once both mappings stand, so a failed try leaves nothing in it for the
    // UPnP try.
    State.Kind = TPortMapState::Mapped;
    State.Via = "NAT-PMP";
    State.PublicAddress = outside;
    State.PublicPort = publicPort;
    return mapper;
}

// ---- UPnP ----

class TUpnpNatMapper : public TPortMapper {
public:
    // Takes over the caller's reference to C without adding one; the caller must not release it
    // afterwards.
    TUpnpNatMapper(IStaticPortMappingCollection* C, uint16_t Port, const std::string& Client)
        : Mappings(C), Port(Port), Client(WideText(Client))
    {
    }
    // Has to run before SysPortMapThreadEnd closes COM on the thread. It gives up the reference
    // only and leaves the mappings in the router.
    ~TUpnpNatMapper() override { Mappings->Release(); }

    // TCP, then UDP; the outside address as the router tells it.
    bool Add(std::string& Why, std::string& Outside)
    {
        for (const wchar_t* proto : {L"TCP", L"UDP"}) {
            TBstr p(proto), client(Client), description(L"Quandor");
            IStaticPortMapping* m = nullptr;
            const HRESULT h = Mappings->Add(Port, p.B, Port, client.B, VARIANT_TRUE, description.B, &m);
            // A success without an object counts as a failure too, since m is used just below.
            if (FAILED(h) || !m) {
                Why = std::string(proto == std::wstring(L"TCP") ? "TCP" : "UDP") + ": " + HresultText(h);
                return false;
            }
            BSTR outside = nullptr;
            // The first mapping that tells an address settles it; UDP's is asked only when TCP's
            // gave none.
            if (Outside.empty() && SUCCEEDED(m->get_ExternalIPAddress(&outside)) && outside)
                Outside = Utf8Text(outside);
            SysFreeString(outside);
            m->Release();
        }
        return true;
    }

    // Looks both entries up in the collection. If either is gone, for example after the router
    // restarted, Add makes both again; if both are there, nothing is written.
    bool Renew(std::string& Why) override
    {
        bool both = true;
        for (const wchar_t* proto : {L"TCP", L"UDP"}) {
            TBstr p(proto);
            IStaticPortMapping* m = nullptr;
            if (SUCCEEDED(Mappings->get_Item(Port, p.B, &m)) && m)
                m->Release();
            else
                both = false;
        }
        std::string outside;
        return both || Add(Why, outside);
    }

    void Remove() override
    {
        for (const wchar_t* proto : {L"TCP", L"UDP"}) {
            TBstr p(proto);
            // Results are ignored and both protocols are tried, so this also clears up after an
            // Add that stopped halfway.
            Mappings->Remove(Port, p.B);
        }
    }

private:
    IStaticPortMappingCollection* Mappings;
    long Port;
    std::wstring Client;
};

// The system's UPnP NAT interface: it finds the router itself.
std::unique_ptr<TPortMapper> TryUpnp(uint16_t Port, TPortMapState& State, std::string& Why, bool& Answered)
{
    IUPnPNAT* nat = nullptr;
    // Needs COM on this thread, so SysPortMapThreadStart has to have run.
    HRESULT h = CoCreateInstance(ClsidUPnPNAT, nullptr, CLSCTX_INPROC_SERVER, IidUPnPNAT,
                                 reinterpret_cast<void**>(&nat));
    if (FAILED(h) || !nat) {
        Why = "the system has no UPnP NAT interface (" + HresultText(h) + ")";
        return nullptr;
    }
    // Null when no internet gateway answered.
    IStaticPortMappingCollection* mappings = nullptr;
    h = nat->get_StaticPortMappingCollection(&mappings);
    // The collection holds its own reference, so the parent object can go now.
    nat->Release();
    if (FAILED(h) || !mappings) {
        Why = "no internet gateway answered";
        return nullptr;
    }
    // A collection means that a gateway was found, so the failures below still count as answered.
    Answered = true;
    const std::string client = LocalAddress();
    if (client.empty()) {
        // Until the mapper is made, this reference is ours to give back.
        mappings->Release();
        Why = "this machine's address on the local network is not known";
        return nullptr;
    }
    auto mapper = std::make_unique<TUpnpNatMapper>(mappings, Port, client);
    std::string outside;
    if (!mapper->Add(Why, outside)) {
        mapper->Remove();
        return nullptr;
    }
    State.Kind = TPortMapState::Mapped;
    State.Via = "UPnP";
    State.PublicAddress = outside;
    // Add asks for the same port number outside as inside, so there is no other port to report.
    State.PublicPort = Port;
    return mapper;
}

}  // namespace

// NAT-PMP goes first, and UPnP follows only when that fails and no stop was asked. TryUpnp takes
// no Stop: once begun, it runs to its end.
std::unique_ptr<TPortMapper> SysPortMap(uint16_t Port, uint32_t LeaseSeconds, const std::atomic<bool>& Stop,
                                        TPortMapState& State)
{
    std::string natpmpWhy, upnpWhy;
    bool natpmpAnswered = false, upnpAnswered = false;
    if (auto m = TryNatPmp(Port, LeaseSeconds, Stop, State, natpmpWhy, natpmpAnswered))
        return m;
    if (!Stop)
        if (auto m = TryUpnp(Port, State, upnpWhy, upnpAnswered))
            return m;
    State.Kind = TPortMapState::Failed;
    State.Answered = natpmpAnswered || upnpAnswered;
    // Reads like "NAT-PMP: no default gateway; UPnP: no internet gateway answered". An empty UPnP
    // reason means that the stop came first.
    State.Why = "NAT-PMP: " + natpmpWhy + "; UPnP: " + (upnpWhy.empty() ? "not asked" : upnpWhy);
    return nullptr;
}

// In the multithreaded apartment the thread needs no message loop. Each start has to be matched by
// one end on the same thread.
void SysPortMapThreadStart() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
void SysPortMapThreadEnd() { CoUninitialize(); }
