#include "LinkMonitor.h"

namespace tq6 {

LinkMonitor::TickResult LinkMonitor::tick() {
    TickResult r;
    if (WaitCounter > 0)
        WaitCounter--;
    if (LinkAliveTicks > 0)
        LinkAliveTicks--;
    else
        LinkState = lsDisconnected;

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

void LinkMonitor::markConnected() {
    LinkState = lsConnected;
    LinkAliveTicks = kAliveTicks;
}

} // namespace tq6
