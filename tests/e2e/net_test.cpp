// Network games on loopback: a host and joiners, each the real program on an
// Xvfb server of its own, driven by real keys; faults made for real (kill -9,
// a peer of another protocol version, a proxy that delays every byte).

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include "e2e/net_session.h"

namespace fs = std::filesystem;

namespace {

TEST(NetGame, ThreePlayersStayInStepAsTheirKeysDriveThemAndTheDemoOfOnePlaysInSync)
{
    const std::string port = std::to_string(FreeLoopbackPort());
    TMachine host, one, two;
    CopyShippedMaps(host.Dir.Path);
    host.Run({"--host", "127.0.0.1:" + port});
    one.Run({"--join", "127.0.0.1:" + port, "--record", "game.dem"});
    ASSERT_TRUE(WaitLog(host.LogPath(), "player 2 joins", 5000)) << host.Log();
    host.Key("c");  // the bots chase the nearest player
    const int64_t start = NowMs();
    bool twoJoined = false;
    int round = 0;
    // Two minutes of play; the second joiner comes in late and replays.
    while (NowMs() - start < 120000) {
        if (!twoJoined && NowMs() - start > 30000) {
            two.Run({"--join", "127.0.0.1:" + port});
            ASSERT_TRUE(WaitLog(host.LogPath(), "player 3 joins", 5000)) << host.Log();
            twoJoined = true;
        }
        const char* keys[] = {"Up", "Left", "Right", "Down", "period", "comma"};
        host.X.XDoTool(std::string("keydown ") + keys[round % 6]);
        one.X.XDoTool(std::string("keydown ") + keys[(round + 2) % 6]);
        if (twoJoined)
            two.X.XDoTool(std::string("keydown ") + keys[(round + 4) % 6]);
        one.X.MovePointer(320 + (round % 7) * 20, 240);  // mouse look turns its walker
        SleepMs(700);
        host.X.XDoTool(std::string("keyup ") + keys[round % 6]);
        one.X.XDoTool(std::string("keyup ") + keys[(round + 2) % 6]);
        if (twoJoined)
            two.X.XDoTool(std::string("keyup ") + keys[(round + 4) % 6]);
        if (round % 10 == 3)
            one.Key("space");  // new colours everywhere, at one tick
        if (round % 10 == 7)
            two.Key("v");  // its own view only
        ++round;
        ASSERT_TRUE(host.Prog->Running() && one.Prog->Running()) << host.Log() << one.Log();
    }
    EXPECT_EQ(host.Log().find("out of step"), std::string::npos) << host.Log();
    EXPECT_EQ(one.Log().find("out of step"), std::string::npos) << one.Log();
    EXPECT_EQ(two.Log().find("out of step"), std::string::npos) << two.Log();

    // kill -9 the late joiner: the host goes on after the wait, its walker a bot.
    kill(two.Prog->Pid(), SIGKILL);
    ASSERT_TRUE(WaitLog(host.LogPath(), "player 3 (", 8000)) << host.Log();
    SleepMs(2000);
    EXPECT_EQ(one.Esc(), 0) << one.Log();
    ASSERT_TRUE(WaitLog(host.LogPath(), "player 2 (", 8000)) << host.Log();
    SleepMs(1000);
    EXPECT_EQ(host.Esc(), 0) << host.Log();
    const TSummary s = HostSummary(host.Log());
    // A checksum every 16 ticks from each joiner, the late one's replay included.
    EXPECT_GT(s.Compared, 120 * 25 / 16) << host.Log();
    EXPECT_EQ(s.Differed, 0) << host.Log();
    EXPECT_GT(s.Tick, 120 * 25) << host.Log();

    // The joiner's demo of the game plays in sync.
    TProgram play(one.X, one.Dir.Path, {}, {QUANDOR_BINARY, "--timedemo", "game.dem"});
    auto status = play.WaitExit(120000);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0) << one.Log();
    EXPECT_NE(one.Log().find(", in sync"), std::string::npos) << one.Log();
}


TEST(NetGame, EachScreenShowsTheOtherPlayersWalkerMoveAsItsKeysDriveIt)
{
    const std::string port = std::to_string(FreeLoopbackPort());
    TMachine host, one;
    CopyShippedMaps(host.Dir.Path);
    host.Run({"--host", "127.0.0.1:" + port});
    one.Run({"--join", "127.0.0.1:" + port});
    ASSERT_TRUE(WaitLog(host.LogPath(), "player 2 joins", 5000)) << host.Log();
    // The bots stand still (mode 4) and both look down on the whole maze:
    // the top view raised from 42 to its highest, 80, sees 46 units each way
    // in z and more in x, and the shipped map is 48 by 60 (the overhead map,
    // 40 units each way around the player, can miss the other walker).
    host.Key("c c c c");
    std::string higher = "v v";
    for (int i = 0; i < 40; ++i)
        higher += " KP_Subtract";
    host.Key(higher);
    one.Key(higher);
    ASSERT_TRUE(WaitForStillScreen(host.X, 30000));
    ASSERT_TRUE(WaitForStillScreen(one.X, 10000));
    const struct {
        TMachine* Driver;
        TMachine* Watcher;
    } cases[] = {{&one, &host}, {&host, &one}};
    for (const auto& c : cases) {
        // A walker placed facing a pillar, a wall or a standing bot cannot go
        // forward: it steps sideways (Left, in full screen) and tries again.
        double moved = 0;
        for (int attempt = 0; attempt < 4 && moved == 0; ++attempt) {
            const auto before = c.Watcher->X.Screenshot();
            if (attempt > 0) {
                c.Driver->X.XDoTool("keydown Left");
                SleepMs(700);
                c.Driver->X.XDoTool("keyup Left");
            }
            c.Driver->X.XDoTool("keydown Up");
            SleepMs(2000);
            c.Driver->X.XDoTool("keyup Up");
            moved = Difference(before, c.Watcher->X.Screenshot());
        }
        EXPECT_GT(moved, 0.0) << (c.Driver == &one ? "the joiner's walker on the host's map" : "the host's on the joiner's");
        ASSERT_TRUE(WaitForStillScreen(c.Watcher->X, 10000));
    }
    EXPECT_EQ(one.Esc(), 0);
    EXPECT_EQ(host.Esc(), 0);
    EXPECT_EQ(HostSummary(host.Log()).Differed, 0) << host.Log();
}

TEST(NetGame, WhenTheHostIsKilledTheJoinerGoesOnAlone)
{
    const std::string port = std::to_string(FreeLoopbackPort());
    TMachine host, one;
    CopyShippedMaps(host.Dir.Path);
    host.Run({"--host", "127.0.0.1:" + port});
    one.Run({"--join", "127.0.0.1:" + port});
    ASSERT_TRUE(WaitLog(host.LogPath(), "player 2 joins", 5000));
    SleepMs(2000);
    kill(host.Prog->Pid(), SIGKILL);
    EXPECT_TRUE(WaitLog(one.LogPath(), "going on alone with the bots", 8000)) << one.Log();
    EXPECT_TRUE(WaitForCaption(one.X, "Quandor - alone: the host is gone", 5000));
    // Alone, its own keys drive it: the picture changes while Up is held.
    const auto before = one.X.Screenshot();
    one.X.XDoTool("keydown Up");
    SleepMs(1500);
    one.X.XDoTool("keyup Up");
    EXPECT_GT(Difference(before, one.X.Screenshot()), 0.01);
    EXPECT_TRUE(one.Prog->Running());
    EXPECT_EQ(one.Esc(), 0) << one.Log();
}

TEST(NetGame, AJoinerOfAnotherProtocolVersionIsRefusedWithAMessage)
{
    const uint16_t port = FreeLoopbackPort();
    TMachine host;
    CopyShippedMaps(host.Dir.Path);
    host.Run({"--host", "127.0.0.1:" + std::to_string(port)});
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // A greeting of version 99: length, type 1, magic, version, empty program version.
    std::string body = std::string("\x01", 1) + std::string("QNDRNET\0", 8);
    const uint32_t version = 99, none = 0;
    body.append(reinterpret_cast<const char*>(&version), 4);
    body.append(reinterpret_cast<const char*>(&none), 4);
    const uint32_t length = static_cast<uint32_t>(body.size());
    const std::string msg = std::string(reinterpret_cast<const char*>(&length), 4) + body;
    ASSERT_EQ(send(s, msg.data(), msg.size(), 0), static_cast<ssize_t>(msg.size()));
    std::string got;
    char buf[512];
    pollfd p{s, POLLIN, 0};
    while (poll(&p, 1, 5000) > 0) {
        const ssize_t n = recv(s, buf, sizeof buf, 0);
        if (n <= 0)
            break;  // the host closes after its refusal
        got.append(buf, static_cast<size_t>(n));
    }
    close(s);
    EXPECT_NE(got.find("protocol version 99, this game speaks version 4"), std::string::npos) << got;
    EXPECT_TRUE(WaitLog(host.LogPath(), "refused: protocol version 99", 3000)) << host.Log();
    EXPECT_TRUE(host.Prog->Running());
    EXPECT_EQ(host.Esc(), 0);
}

// A name with two addresses, ::1 first and 127.0.0.1 second, seen by the
// joiner alone: it runs in a mount namespace of its own, where a hosts file of
// the test's covers the system's.
std::vector<std::string> WithTwofoldName(const fs::path& Hosts, std::vector<std::string> Command)
{
    std::ofstream(Hosts) << "::1 quandor-twofold\n127.0.0.1 quandor-twofold\n";
    std::vector<std::string> cmd{"unshare", "-m", "sh", "-c", "mount --bind \"$0\" /etc/hosts && exec \"$@\"",
                                 Hosts.string()};
    cmd.insert(cmd.end(), Command.begin(), Command.end());
    return cmd;
}

TEST(NetGame, AJoinerTriesEveryAddressOfANameAndNamesEachWhenAllFail)
{
    if (std::system("unshare -m sh -c 'mount --bind /dev/null /etc/hostname' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no mount namespace for a hosts file of the test's here (needs root)";
    const std::string port = std::to_string(FreeLoopbackPort());
    TMachine host, one;
    CopyShippedMaps(host.Dir.Path);
    host.Run({"--host", "127.0.0.1:" + port});
    ASSERT_TRUE(WaitLog(host.LogPath(), "hosting", 5000)) << host.Log();
    one.Prog = std::make_unique<TProgram>(
        one.X, one.Dir.Path, one.Home(),
        WithTwofoldName(one.Dir.Path / "hosts", {QUANDOR_BINARY, "--join", "quandor-twofold:" + port}));
    EXPECT_TRUE(WaitLog(host.LogPath(), "player 2 joins", 15000)) << host.Log() << one.Log();
    ASSERT_TRUE(one.X.WaitWindow("Quandor", 15000)) << one.Log();
    EXPECT_EQ(one.Esc(), 0) << one.Log();
    EXPECT_EQ(host.Esc(), 0);

    // Nobody there: each address's answer, and the join fails.
    TMachine alone;
    TProgram p(alone.X, alone.Dir.Path, alone.Home(),
               WithTwofoldName(alone.Dir.Path / "hosts", {QUANDOR_BINARY, "--join", "quandor-twofold:" + port}));
    const auto status = p.WaitExit(15000);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 2);
    EXPECT_NE(alone.Log().find("cannot join quandor-twofold port " + port + ": cannot connect to any of its 2 addresses: [::1]:" +
                               port + ": Connection refused; 127.0.0.1:" + port + ": Connection refused"),
              std::string::npos)
        << alone.Log();
}

TEST(NetGame, AJoinerWhoseProgramWasKilledJoinsAgainAndGetsItsWalkerBack)
{
    const std::string port = std::to_string(FreeLoopbackPort());
    TMachine host, one, other;
    CopyShippedMaps(host.Dir.Path);
    host.Run({"--host", "127.0.0.1:" + port});
    one.Run({"--join", "127.0.0.1:" + port});
    ASSERT_TRUE(WaitLog(host.LogPath(), "player 2 joins from", 10000)) << host.Log();
    EXPECT_TRUE(WaitLog(host.LogPath(), "sends datagrams too", 10000)) << host.Log();
    // The token is kept in the joiner's state folder, and in no log.
    std::string tokens;
    WaitFor([&] { return !(tokens = ReadFileText(one.Dir.Path / ".local/state/quandor/join-tokens")).empty(); });
    ASSERT_NE(tokens.find("127.0.0.1 " + port + " "), std::string::npos) << tokens;
    const std::string token = tokens.substr(tokens.rfind(' ') + 1, 32);
    EXPECT_EQ(token.size(), 32u);
    kill(one.Prog->Pid(), SIGKILL);
    one.Prog->WaitExit(5000);
    // Another joiner meanwhile takes another walker.
    other.Run({"--join", "127.0.0.1:" + port});
    ASSERT_TRUE(WaitLog(host.LogPath(), "player 3 joins from", 10000)) << host.Log();
    one.Run({"--join", "127.0.0.1:" + port});
    EXPECT_TRUE(WaitLog(host.LogPath(), "player 2 joins again from", 10000)) << host.Log();
    EXPECT_EQ(host.Log().find(token), std::string::npos);
    EXPECT_EQ(one.Log().find(token), std::string::npos);
    EXPECT_EQ(one.Esc(), 0) << one.Log();
    EXPECT_EQ(other.Esc(), 0) << other.Log();
    EXPECT_EQ(host.Esc(), 0);
    EXPECT_EQ(HostSummary(host.Log()).Differed, 0) << host.Log();
}

// Forwards one TCP connection between Listen and Target, holding every byte
// back for DelayMs in each direction.
class TDelayProxy {
public:
    TDelayProxy(uint16_t Listen, uint16_t Target, int DelayMs) : Target(Target), Delay(DelayMs)
    {
        Server = socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        setsockopt(Server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(Listen);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(Server, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(Server, 1);
        Main = std::thread([this] { Serve(); });
    }
    ~TDelayProxy()
    {
        Stop = true;
        shutdown(Server, SHUT_RDWR);
        close(Server);
        if (Main.joinable())
            Main.join();
    }

private:
    struct TChunk {
        int64_t Due;
        std::string Bytes;
    };
    void Serve()
    {
        pollfd p{Server, POLLIN, 0};
        while (!Stop && poll(&p, 1, 100) == 0) {
        }
        if (Stop)
            return;
        const int a = accept(Server, nullptr, nullptr);
        if (a < 0)
            return;
        const int b = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in t{};
        t.sin_family = AF_INET;
        t.sin_port = htons(Target);
        t.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(b, reinterpret_cast<sockaddr*>(&t), sizeof t) != 0)
            return;
        const int one = 1;
        setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(b, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::deque<TChunk> ab, ba;
        while (!Stop) {
            pollfd f[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            poll(f, 2, 1);
            char buf[65536];
            for (int i = 0; i < 2; ++i)
                if (f[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t n = recv(f[i].fd, buf, sizeof buf, 0);
                    if (n <= 0) {
                        Stop = true;
                        break;
                    }
                    (i == 0 ? ab : ba).push_back({NowMs() + Delay, std::string(buf, static_cast<size_t>(n))});
                }
            for (auto* q : {&ab, &ba})
                while (!q->empty() && q->front().Due <= NowMs()) {
                    const int to = q == &ab ? b : a;
                    send(to, q->front().Bytes.data(), q->front().Bytes.size(), MSG_NOSIGNAL);
                    q->pop_front();
                }
        }
        close(a);
        close(b);
    }

    int Server = -1;
    uint16_t Target;
    int Delay;
    std::atomic<bool> Stop{false};
    std::thread Main;
};

TEST(NetGame, ADelayOfATenthOfASecondEachWayKeepsTheGameInStepAndRunning)
{
    const uint16_t port = FreeLoopbackPort();
    const uint16_t proxyPort = FreeLoopbackPort();
    TMachine host, one;
    CopyShippedMaps(host.Dir.Path);
    const int64_t started = NowMs();
    host.Run({"--host", "127.0.0.1:" + std::to_string(port)});
    TDelayProxy proxy(proxyPort, port, 100);
    one.Run({"--join", "127.0.0.1:" + std::to_string(proxyPort)});
    ASSERT_TRUE(WaitLog(host.LogPath(), "player 2 joins", 5000)) << host.Log();
    host.Key("c");
    SleepMs(3000);  // the joiner's replay and its first inputs
    // Twenty seconds of play: each machine runs its own keys at once and
    // predicts the other's, so the round trip costs no ticks (28.8 a second
    // measured, against 13 when every tick waited for the round trip).
    one.X.XDoTool("keydown Up");
    SleepMs(20000);
    one.X.XDoTool("keyup Up");
    EXPECT_EQ(one.Esc(), 0) << one.Log();
    ASSERT_TRUE(WaitLog(host.LogPath(), "player 2 (", 5000));
    EXPECT_EQ(host.Esc(), 0) << host.Log();
    const TSummary s = HostSummary(host.Log());
    EXPECT_EQ(s.Differed, 0) << host.Log();
    EXPECT_GT(s.Compared, 15) << host.Log();
    // 23 s in all, most of it 100 ms apart: the game did not wait on the
    // round trip (a loose bound; the rate itself is measured, not tested).
    std::fprintf(stderr, "delayed game: %ld ticks in %.1f s\n", s.Tick, (NowMs() - started) / 1000.0);
    EXPECT_GT(s.Tick, 23 * 20) << host.Log();
}

}  // namespace
