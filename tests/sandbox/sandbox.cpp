// The test programs' sandbox. Every process started in it carries the
// variable QUANDOR_TEST_SANDBOX naming its folder in its environment, also
// those that leave the process tree (a session bus started with --fork, the
// services it starts, Wine's server): that is how they are found at the end.
#include "sandbox/sandbox.h"

#ifdef __linux__

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* MarkerName = "QUANDOR_TEST_SANDBOX";
std::string Root;
std::string Marker;  // the environment entry
pid_t Watcher = -1;

// The processes whose environment holds the marker, other than this one.
std::vector<pid_t> Members()
{
    std::vector<pid_t> found;
    const pid_t self = getpid();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (pid == self || pid == Watcher)
            continue;
        std::ifstream in(e.path() / "environ", std::ios::binary);
        std::string entry;
        while (std::getline(in, entry, '\0'))
            if (entry == Marker) {
                found.push_back(pid);
                break;
            }
    }
    return found;
}

std::string CommandOf(pid_t Pid)
{
    std::ifstream in("/proc/" + std::to_string(Pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

void SleepMs(int Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }

// Waits up to Ms for the members to be gone; those still there.
std::vector<pid_t> WaitGone(int Ms)
{
    std::vector<pid_t> left = Members();
    for (int waited = 0; !left.empty() && waited < Ms; waited += 20) {
        SleepMs(20);
        left = Members();
    }
    return left;
}

// SIGTERM to every member, then SIGKILL to those that did not end in three
// seconds. Returns the members there were, named.
std::string EndMembers(size_t& Count)
{
    const std::vector<pid_t> first = Members();
    Count = first.size();
    std::string names;
    for (pid_t p : first)
        names += " " + std::to_string(p) + " (" + CommandOf(p) + ")";
    if (first.empty())
        return names;
    for (pid_t p : first)
        kill(p, SIGTERM);
    std::vector<pid_t> left = WaitGone(3000);
    // Some may have started others while ending: those get theirs too.
    for (int round = 0; round < 3 && !left.empty(); ++round) {
        for (pid_t p : left)
            kill(p, SIGKILL);
        left = WaitGone(2000);
    }
    return names;
}

// Removes the folder, making what a test left unreadable readable first.
void RemoveRoot()
{
    std::error_code ec;
    fs::remove_all(Root, ec);
    if (!ec)
        return;
    for (auto it = fs::recursive_directory_iterator(Root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(Root, ec);
}

// The watcher: waits for the program (its parent) to end, then ends what it
// left and removes the folder. It takes no signal but its parent's end, so
// that an interrupt that ends the program leaves it to clean up.
[[noreturn]] void Watch(pid_t Parent)
{
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU})
        signal(s, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGUSR1);
    // Its output is no one's: a runner reading the program's output does
    // not wait for the watcher.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    if (getppid() == Parent) {
        int s = 0;
        sigwait(&set, &s);
    }
    size_t n = 0;
    EndMembers(n);
    RemoveRoot();
    _exit(0);
}

void EndOnSignal(int Signal) { _exit(128 + Signal); }

}  // namespace

void EnterSandbox()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quandor-tests-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("quandor tests: no sandbox folder");
        std::exit(1);
    }
    Root = pattern;
    Marker = std::string(MarkerName) + "=" + Root;
    const fs::path root = Root, home = root / "home";
    for (const fs::path& p : {home / ".config", home / ".cache", home / ".local/share", home / ".local/state",
                              root / "runtime", root / "tmp"})
        fs::create_directories(p);
    chmod((root / "runtime").c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    setenv(MarkerName, Root.c_str(), 1);
    // Nothing started here reaches the user's session bus.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");

    const pid_t self = getpid();
    const pid_t parent = getppid();
    std::fflush(nullptr);
    Watcher = fork();
    if (Watcher == 0)
        Watch(self);
    if (Watcher < 0) {
        std::perror("quandor tests: no watcher");
        RemoveRoot();
        std::exit(1);
    }
    // An interrupt, a termination or the end of the runner that started us
    // ends the program at once; the watcher then ends the rest.
    struct sigaction a {};
    a.sa_handler = EndOnSignal;
    sigemptyset(&a.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &a, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        EndOnSignal(SIGTERM);
}

int LeaveSandbox()
{
    if (Root.empty())
        return 0;
    size_t left = 0;
    const std::string names = EndMembers(left);
    if (left > 0)
        std::fprintf(stderr, "quandor tests: %zu processes were left running and have been ended:%s\n", left,
                     names.c_str());
    RemoveRoot();
    if (Watcher > 0) {
        kill(Watcher, SIGKILL);
        waitpid(Watcher, nullptr, 0);
        Watcher = -1;
    }
    return static_cast<int>(left);
}

#else

void EnterSandbox() {}
int LeaveSandbox() { return 0; }

#endif
