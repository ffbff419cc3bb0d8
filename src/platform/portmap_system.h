// The system's side of port mapping: portmap.cpp runs the thread that asks,
// renews and removes; portmap_posix.cpp (libnatpmp and libminiupnpc) and
// portmap_win32.cpp (NAT-PMP of its own, then the system's UPnP NAT
// interface) talk to the router. Only src/platform includes this header.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/platform.h"

// What asked the router and got a mapping, kept for renewing and removing it.
class TPortMapper {
public:
    virtual ~TPortMapper() = default;
    // Asks again for the same mapping before its lease ends; false when the
    // router no longer gives it.
    virtual bool Renew(std::string& Why) = 0;
    // Removes the mapping, TCP and UDP.
    virtual void Remove() = 0;
};

// Asks the router for Port, TCP and UDP, every way this system has, each in
// a couple of seconds; fills State (Mapped or Failed) and returns the mapper
// of a mapping made, else null. Stop set: give up as soon as can be.
std::unique_ptr<TPortMapper> SysPortMap(uint16_t Port, uint32_t LeaseSeconds, const std::atomic<bool>& Stop,
                                        TPortMapState& State);

// Around the thread's work (Windows: COM for that thread).
void SysPortMapThreadStart();
void SysPortMapThreadEnd();
