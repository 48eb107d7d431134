#pragma once

#include <cstdint>

namespace tq6 {

enum TLinkState { lsDisconnected = 0, lsConnecting = 1, lsUpdating = 2, lsConnected = 3 };

// Link state and the tick counters behind it; one tick is 50 ms.
class LinkMonitor {
public:
    static constexpr std::int32_t kAliveTicks = 300;   // 15 s without a reply: link lost
    static constexpr std::int32_t kConnectPolls = 5;   // polls while connecting
    static constexpr std::int32_t kConnectPollGap = 4; // 5 ticks from poll to poll
    static constexpr std::int32_t kPollGap = 50;       // 51 ticks from poll to poll

    struct TickResult {
        bool pollTick = false; // refresh the port list
        bool sendPoll = false; // write a StatusPoll (if the port is open)
        bool lost = false;     // a connected link just went silent for too long
        bool noAnswer = false; // the connecting polls ran out without an answer
    };

    // Counting steps of the 50 ms tick: the wait counter, the alive countdown and the poll
    // schedule. The caller has already handed the tick to the uploader and stops before this
    // while an upload runs.
    TickResult tick();

    // A port other than "Disable" was opened.
    void portOpened();
    // Any click on the port list.
    void portChosen() { LinkState = lsDisconnected; }

    // An accepted StatusReply. Returns true when the pages are to be loaded first (the link
    // was connecting and no load run is already under way); the caller then loads and calls
    // linkUpLoadsDone() before markConnected().
    bool statusReplyNeedsLoads();
    void linkUpLoadsDone() { loadsRunning_ = false; }
    // Returns true when the link was not connected before (a link found or found again).
    bool markConnected();

    bool loadsRunning() const { return loadsRunning_; }

    TLinkState LinkState = lsDisconnected;
    std::int32_t LinkAliveTicks = 0;
    std::int32_t PollCountdown = 0;
    std::int32_t ConnectPollsLeft = 0;
    std::int32_t WaitCounter = 0;

private:
    bool loadsRunning_ = false;
};

} // namespace tq6
