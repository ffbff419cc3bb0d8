// Port mapping on Windows: the system's UPnP NAT interface (hnetcfg's
// UPnPNAT object through COM), whose static mappings have no lease: they are
// checked and made again at each renewal, and removed at the end.
#include "platform/net_system.h"

#include <windows.h>
#include <oleauto.h>

#include <string>

#include "platform/portmap_system.h"
#include "platform/win32_text.h"

// The interfaces as the system declares them; mingw-w64 ships no header of
// them. Outside the anonymous namespace: the compiler would take a class
// there that nothing here implements for one that no object can have.
const CLSID ClsidUPnPNAT = {0xAE1E00AA, 0x3FD5, 0x403C, {0x8A, 0x27, 0x2B, 0xBD, 0xC3, 0x0C, 0xD0, 0xE1}};
const IID IidUPnPNAT = {0xB171C812, 0xCC76, 0x485A, {0x94, 0xD8, 0xB6, 0xB3, 0xA2, 0x79, 0x4E, 0x99}};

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
    explicit TBstr(const std::wstring& S) : B(SysAllocString(S.c_str())) {}
    TBstr(const TBstr&) = delete;
    TBstr& operator=(const TBstr&) = delete;
    ~TBstr() { SysFreeString(B); }
};

std::string HresultText(HRESULT H)
{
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
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(1900);
    to.sin_addr.s_addr = htonl(0xEFFFFFFA);  // 239.255.255.250
    std::string address;
    sockaddr_in mine{};
    int length = sizeof mine;
    char text[INET_ADDRSTRLEN] = "";
    if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&mine), &length) == 0 && mine.sin_addr.s_addr != 0 &&
        inet_ntop(AF_INET, &mine.sin_addr, text, sizeof text))
        address = text;
    SysClose(s);
    return address;
}

class TUpnpNatMapper : public TPortMapper {
public:
    TUpnpNatMapper(IStaticPortMappingCollection* C, uint16_t Port, const std::string& Client)
        : Mappings(C), Port(Port), Client(WideText(Client))
    {
    }
    ~TUpnpNatMapper() override { Mappings->Release(); }

    // TCP, then UDP; the outside address as the router tells it.
    bool Add(std::string& Why, std::string& Outside)
    {
        for (const wchar_t* proto : {L"TCP", L"UDP"}) {
            TBstr p(proto), client(Client), description(L"Quandor");
            IStaticPortMapping* m = nullptr;
            const HRESULT h = Mappings->Add(Port, p.B, Port, client.B, VARIANT_TRUE, description.B, &m);
            if (FAILED(h) || !m) {
                Why = std::string(proto == std::wstring(L"TCP") ? "TCP" : "UDP") + ": " + HresultText(h);
                return false;
            }
            BSTR outside = nullptr;
            if (Outside.empty() && SUCCEEDED(m->get_ExternalIPAddress(&outside)) && outside)
                Outside = Utf8Text(outside);
            SysFreeString(outside);
            m->Release();
        }
        return true;
    }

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
            Mappings->Remove(Port, p.B);
        }
    }

private:
    IStaticPortMappingCollection* Mappings;
    long Port;
    std::wstring Client;
};

}  // namespace

std::unique_ptr<TPortMapper> SysPortMap(uint16_t Port, uint32_t, const std::atomic<bool>&, TPortMapState& State)
{
    State.Kind = TPortMapState::Failed;
    State.Answered = false;
    IUPnPNAT* nat = nullptr;
    HRESULT h = CoCreateInstance(ClsidUPnPNAT, nullptr, CLSCTX_INPROC_SERVER, IidUPnPNAT,
                                 reinterpret_cast<void**>(&nat));
    if (FAILED(h) || !nat) {
        State.Why = "UPnP: the system has no UPnP NAT interface (" + HresultText(h) + ")";
        return nullptr;
    }
    // Finds the router on the local network; null when none answered.
    IStaticPortMappingCollection* mappings = nullptr;
    h = nat->get_StaticPortMappingCollection(&mappings);
    nat->Release();
    if (FAILED(h) || !mappings) {
        State.Why = "UPnP: no internet gateway answered";
        return nullptr;
    }
    State.Answered = true;
    const std::string client = LocalAddress();
    if (client.empty()) {
        mappings->Release();
        State.Why = "UPnP: this machine's address on the local network is not known";
        return nullptr;
    }
    auto mapper = std::make_unique<TUpnpNatMapper>(mappings, Port, client);
    std::string why, outside;
    if (!mapper->Add(why, outside)) {
        mapper->Remove();
        State.Why = "UPnP: " + why;
        return nullptr;
    }
    State.Kind = TPortMapState::Mapped;
    State.Via = "UPnP";
    State.PublicAddress = outside;
    State.PublicPort = Port;
    return mapper;
}

void SysPortMapThreadStart() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
void SysPortMapThreadEnd() { CoUninitialize(); }
