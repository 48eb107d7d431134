#include "LinkMonitor.h"

namespace tq6 {

LinkMonitor::TickResult LinkMonitor::tick() {
    TickResult r;
    if (WaitCounter > 0)
        WaitCounter--;
    if (LinkAliveTicks > 0) {
        LinkAliveTicks--;
    } else {
        r.lost = LinkState == lsConnected;
        LinkState = lsDisconnected;
    }

    if (PollCountdown > 0) {
        PollCountdown--;
        return r;
    }
    r.pollTick = true;
    if (LinkState == lsConnecting) {
        PollCountdown = kConnectPollGap;
        if (ConnectPollsLeft > 0) {
            ConnectPollsLeft--;
            r.sendPoll = true;
        } else {
            LinkState = lsDisconnected;
            r.noAnswer = true;
        }
    } else {
        PollCountdown = kPollGap;
        r.sendPoll = true;
    }
    return r;
}

void LinkMonitor::portOpened() {
    LinkAliveTicks = kAliveTicks;
    PollCountdown = 0;
    LinkState = lsConnecting;
    ConnectPollsLeft = kConnectPolls;
}

bool LinkMonitor::statusReplyNeedsLoads() {
    // A connecting poll sent during the link-up waits may be answered while the loads still
    // run; loading every page a second time would only repeat the same replies and log lines.
    if (LinkState != lsConnecting || loadsRunning_)
        return false;
    loadsRunning_ = true;
    return true;
}

bool LinkMonitor::markConnected() {
    const bool found = LinkState != lsConnected;
    LinkState = lsConnected;
    LinkAliveTicks = kAliveTicks;
    return found;
}

} // namespace tq6
