#include "LinkMonitor.h"

#include <gtest/gtest.h>

using namespace tq6;

namespace {
// Ticks until `n` ticks have passed, returning the ticks (1-based) on which a poll was sent.
std::vector<int> pollsOver(LinkMonitor& m, int n) {
    std::vector<int> at;
    for (int t = 1; t <= n; ++t)
        if (m.tick().sendPoll)
            at.push_back(t);
    return at;
}
} // namespace

TEST(LinkMonitor, FirstTickIsPollTickWithoutPort) {
    LinkMonitor m;
    const auto r = m.tick();
    EXPECT_TRUE(r.pollTick);
    EXPECT_EQ(m.LinkState, lsDisconnected);
    EXPECT_EQ(m.PollCountdown, LinkMonitor::kPollGap);
}

TEST(LinkMonitor, FiveConnectPollsThenDisconnected) {
    LinkMonitor m;
    m.portOpened();
    EXPECT_EQ(m.LinkState, lsConnecting);
    EXPECT_EQ(pollsOver(m, 25), (std::vector<int>{1, 6, 11, 16, 21}));
    EXPECT_EQ(m.LinkState, lsConnecting);
    const auto r = m.tick(); // 26th: sixth poll tick, no polls left
    EXPECT_TRUE(r.pollTick);
    EXPECT_FALSE(r.sendPoll);
    EXPECT_TRUE(r.noAnswer);
    EXPECT_FALSE(r.lost);
    EXPECT_EQ(m.LinkState, lsDisconnected);
    // The connecting gap still runs out once, then polls go on every 51 ticks.
    EXPECT_EQ(pollsOver(m, 56), (std::vector<int>{5, 56}));
}

TEST(LinkMonitor, LostOnThe301stTickAfterReply) {
    LinkMonitor m;
    m.portOpened();
    m.tick();
    EXPECT_TRUE(m.statusReplyNeedsLoads());
    m.linkUpLoadsDone();
    EXPECT_TRUE(m.markConnected());
    EXPECT_FALSE(m.markConnected()); // a further reply keeps the link; nothing new to report
    for (int t = 1; t <= 300; ++t) {
        const auto r = m.tick();
        ASSERT_EQ(m.LinkState, lsConnected) << "tick " << t;
        ASSERT_FALSE(r.lost || r.noAnswer) << "tick " << t;
    }
    EXPECT_TRUE(m.tick().lost);
    EXPECT_EQ(m.LinkState, lsDisconnected);
    // Reported once: the next silent tick is no new loss.
    EXPECT_FALSE(m.tick().lost);
}

TEST(LinkMonitor, LateReplyReconnectsWithoutLoads) {
    LinkMonitor m;
    m.portOpened();
    for (int t = 0; t < 26; ++t)
        m.tick();
    ASSERT_EQ(m.LinkState, lsDisconnected);
    EXPECT_FALSE(m.statusReplyNeedsLoads());
    m.markConnected();
    EXPECT_EQ(m.LinkState, lsConnected);
    EXPECT_EQ(m.LinkAliveTicks, 300);
}

TEST(LinkMonitor, SecondReplyDuringLoadsDoesNotStartAnotherRun) {
    LinkMonitor m;
    m.portOpened();
    EXPECT_TRUE(m.statusReplyNeedsLoads());
    EXPECT_FALSE(m.statusReplyNeedsLoads()); // nested reply while the loads wait
    m.linkUpLoadsDone();
    m.markConnected();
    // Reopening the port starts a fresh link-up.
    m.portChosen();
    m.portOpened();
    EXPECT_TRUE(m.statusReplyNeedsLoads());
}

TEST(LinkMonitor, WaitCounterCountsDown) {
    LinkMonitor m;
    m.WaitCounter = 4;
    for (int i = 0; i < 3; ++i)
        m.tick();
    EXPECT_EQ(m.WaitCounter, 1);
    m.tick();
    m.tick();
    EXPECT_EQ(m.WaitCounter, 0);
}

TEST(LinkMonitor, ConnectedPollsEvery51Ticks) {
    LinkMonitor m;
    m.portOpened();
    m.tick(); // first connecting poll
    m.markConnected();
    // The countdown of the connecting rhythm (4) runs out first, then 51-tick spacing.
    EXPECT_EQ(pollsOver(m, 4 + 1 + 51), (std::vector<int>{5, 56}));
}
