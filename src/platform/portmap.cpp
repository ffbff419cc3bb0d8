// Port mapping's thread: asks the router once, renews the lease at half its
// time while the game runs and removes the mapping when the game ends.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/portmap_system.h"

namespace {

std::mutex Lock;
std::condition_variable Wake;
std::atomic<bool> Stopping{false};
TPortMapState Shared;  // under Lock

// The thread; a program that ends through exit() still removes the mapping.
// Declared after what it uses, so that it goes before them.
struct TWorker {
    std::thread Thread;
    ~TWorker() { PlatPortMapStop(); }
} Worker;

void Publish(const TPortMapState& S)
{
    std::lock_guard<std::mutex> g(Lock);
    Shared = S;
}

void Work(uint16_t Port, uint32_t LeaseSeconds)
{
    SysPortMapThreadStart();
    TPortMapState state;
    std::unique_ptr<TPortMapper> mapper = SysPortMap(Port, LeaseSeconds, Stopping, state);
    Publish(state);
    // Renewed at half the lease, so that a late answer still comes in time.
    const auto every = std::chrono::milliseconds(LeaseSeconds * 500ull);
    while (mapper) {
        std::unique_lock<std::mutex> g(Lock);
        if (Wake.wait_for(g, every, [] { return Stopping.load(); }))
            break;
        g.unlock();
        std::string why;
        if (!mapper->Renew(why)) {
            std::fprintf(stderr, "quandor: the router did not renew the mapping of port %u: %s\n",
                         static_cast<unsigned>(Port), why.c_str());
        }
    }
    if (mapper)
        mapper->Remove();
    SysPortMapThreadEnd();
}

}  // namespace

void PlatPortMapStart(uint16_t Port, uint32_t LeaseSeconds)
{
    PlatPortMapStop();
    Stopping = false;
    TPortMapState asking;
    asking.Kind = TPortMapState::Asking;
    Publish(asking);
    Worker.Thread = std::thread(Work, Port, LeaseSeconds < 2 ? 2 : LeaseSeconds);
}

TPortMapState PlatPortMapState()
{
    std::lock_guard<std::mutex> g(Lock);
    return Shared;
}

void PlatPortMapStop()
{
    if (!Worker.Thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> g(Lock);
        Stopping = true;
    }
    Wake.notify_all();
    Worker.Thread.join();
    Publish(TPortMapState{});
}
