// Network games over a link between two network namespaces that goes dark:
// every player the real program on an Xvfb server of its own, the host in
// one namespace and the joiners in the other, scripts/net_relay.py between.

#include <gtest/gtest.h>

#include <array>

#include "e2e/net_session.h"

namespace {

TEST(NetOutage, AfterATenSecondBlackoutAGameOfThreePlaysInStepAgainEachOnItsOwnWalker)
{
    const std::string prefixOfNames = "nhe2e-";
    const std::string why = TNamespacedLink::Unavailable(prefixOfNames);
    if (!why.empty())
        GTEST_SKIP() << why;
    const int blackoutS = 10;
    TNamespacedLink link(prefixOfNames, 100, 0, 0, blackoutS);  // 200 ms round trip
    const std::string at = link.AddressA() + ":24680";
    const auto joinersNs = TNamespacedLink::In(link.NamespaceB());

    TMachine host, one, two;
    CopyShippedMaps(host.Dir.Path);
    host.Run({"--host", at, "--no-port-mapping"}, TNamespacedLink::In(link.NamespaceA()));  // no router here
    ASSERT_TRUE(WaitLog(host.LogPath(), "hosting", Patience)) << host.Log();
    one.Run({"--join", at}, joinersNs);
    ASSERT_TRUE(WaitLog(host.LogPath(), "player 2 joins", Patience)) << host.Log() << one.Log();
    two.Run({"--join", at}, joinersNs);
    ASSERT_TRUE(WaitLog(host.LogPath(), "player 3 joins", Patience)) << host.Log() << two.Log();
    ASSERT_TRUE(WaitLog(host.LogPath(), "player 3 sends datagrams too", Patience)) << host.Log();
    host.Key("c c c c");  // the bots stand still: a screen changes only by its own keys
    SleepMs(3000);

    link.Blackout();
    const int64_t dark = NowMs(), back = dark + blackoutS * 1000;
    // Each joiner's walker runs forward through the dark on its own machine.
    one.X.XDoTool("keydown Up");
    two.X.XDoTool("keydown Left");
    // The host names both missing players; each joiner tries to join again.
    EXPECT_TRUE(WaitForCaption(host.X, "Quandor - player 2 and player 3 are missing", 5000)) << host.Log();
    EXPECT_TRUE(WaitForCaption(one.X, "Quandor - reconnecting to the host", 6000)) << one.Log();
    EXPECT_TRUE(WaitForCaption(two.X, "Quandor - reconnecting to the host", 1000)) << two.Log();
    one.X.XDoTool("keyup Up");
    two.X.XDoTool("keyup Left");
    ASSERT_GT(back, NowMs());
    SleepMs(static_cast<int>(back - NowMs()));

    // The link is back: both joiners are in the game again on their walkers.
    struct TBack {
        TMachine* M;
        std::string Says;
        int64_t At = 0;
    };
    std::array<TBack, 4> lines{{{&host, "player 2 is back"},
                                {&host, "player 3 is back"},
                                {&one, "back in the game as player 2"},
                                {&two, "back in the game as player 3"}}};
    WaitFor(
        [&] {
            bool all = true;
            for (TBack& l : lines) {
                if (l.At == 0 && l.M->Log().find(l.Says) != std::string::npos)
                    l.At = NowMs();
                all = all && l.At != 0;
            }
            return all;
        },
        15000);
    int64_t last = 0;
    for (const TBack& l : lines) {
        EXPECT_NE(l.At, 0) << l.Says << "\n" << host.Log() << one.Log() << two.Log();
        last = std::max(last, l.At);
    }
    std::fprintf(stderr, "every player back %.1f s after the link returned\n", (last - back) / 1000.0);
    EXPECT_LE(last - back, 5000) << host.Log() << one.Log() << two.Log();
    EXPECT_TRUE(WaitForCaption(one.X, "Quandor", 3000));
    EXPECT_TRUE(WaitForCaption(two.X, "Quandor", 1000));
    EXPECT_TRUE(WaitForCaption(host.X, "Quandor", 3000));

    // Each joiner's keys drive its own walker again.
    for (TMachine* m : {&one, &two, &host}) {
        ASSERT_TRUE(WaitForStillScreen(m->X, 8000));
        const auto before = m->X.Screenshot();
        m->X.XDoTool("keydown Up");
        SleepMs(1500);
        m->X.XDoTool("keyup Up");
        EXPECT_GT(Difference(before, m->X.Screenshot()), 0.01);
    }
    SleepMs(5000);  // checksums of the game after the outage

    for (TMachine* m : {&one, &two})
        EXPECT_EQ(m->Log().find("going on alone"), std::string::npos) << m->Log();
    EXPECT_EQ(one.Esc(), 0) << one.Log();
    EXPECT_EQ(two.Esc(), 0) << two.Log();
    // Both leave as players who quit.
    auto left = [&] {
        const std::string log = host.Log();
        const size_t first = log.find("dropped: left the game");
        return first != std::string::npos && log.find("dropped: left the game", first + 1) != std::string::npos;
    };
    ASSERT_TRUE(WaitFor(left, 5000)) << host.Log();
    EXPECT_EQ(host.Esc(), 0) << host.Log();
    const TSummary s = HostSummary(host.Log());
    EXPECT_EQ(s.Differed, 0) << host.Log();
    // Two joiners, a checksum every 16 ticks each, the dark ticks too.
    EXPECT_GE(s.Compared, 2 * (s.Tick - 200) / 16) << host.Log();
    for (TMachine* m : {&host, &one, &two})
        EXPECT_EQ(m->Log().find("out of step"), std::string::npos) << m->Log();
}

TEST(NetOutage, WhenNoDatagramGetsThroughTheCaptionsAndTheLogsSayTheGameRunsOnTcpAlone)
{
    const std::string prefixOfNames = "nhe2e-";
    const std::string why = TNamespacedLink::Unavailable(prefixOfNames);
    if (!why.empty())
        GTEST_SKIP() << why;
    TNamespacedLink link(prefixOfNames, 50, 0, 0, 0, true);
    const std::string at = link.AddressA() + ":24680";
    TMachine host, one;
    CopyShippedMaps(host.Dir.Path);
    host.Run({"--host", at, "--no-port-mapping"}, TNamespacedLink::In(link.NamespaceA()));  // no router here
    ASSERT_TRUE(WaitLog(host.LogPath(), "hosting", Patience)) << host.Log();
    one.Run({"--join", at}, TNamespacedLink::In(link.NamespaceB()));
    ASSERT_TRUE(WaitLog(host.LogPath(), "player 2 joins", Patience)) << host.Log() << one.Log();
    EXPECT_TRUE(WaitForCaption(host.X, "Quandor - TCP alone: a lost packet holds the game up with player 2", 10000));
    EXPECT_TRUE(WaitForCaption(one.X, "Quandor - TCP alone: a lost packet holds the game up", 2000));
    const std::string cost = "runs on TCP alone; a lost packet holds the game up until TCP sends it again";
    EXPECT_TRUE(WaitLog(host.LogPath(), "no datagrams come from player 2", 1000)) << host.Log();
    EXPECT_NE(host.Log().find(cost), std::string::npos) << host.Log();
    EXPECT_TRUE(WaitLog(one.LogPath(), "no datagrams come from the host: the game " + cost, 1000)) << one.Log();
    // It plays on, in step.
    one.X.XDoTool("keydown Up");
    SleepMs(3000);
    one.X.XDoTool("keyup Up");
    EXPECT_EQ(one.Esc(), 0) << one.Log();
    ASSERT_TRUE(WaitLog(host.LogPath(), "dropped: left the game", 5000)) << host.Log();
    EXPECT_EQ(host.Esc(), 0) << host.Log();
    const TSummary s = HostSummary(host.Log());
    EXPECT_EQ(s.Differed, 0) << host.Log();
    EXPECT_GT(s.Compared, 5) << host.Log();
}

}  // namespace
