#pragma once

#include "SendResult.h"
#include "UploadResult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tq6 {

using Bytes = std::vector<std::uint8_t>;

// Everything the boot-loader dialogue needs from its surroundings: the line, event processing,
// and someone to report to. The dialogue reports only what happens, typed (messages and their
// kind, phases and their progress, whether a cancel is taken, how it ended); how that looks is
// the business of whoever shows it, so the dialogue runs unchanged under a window, a terminal,
// a test fixture or a benchmark.
class UploadHost {
public:
    virtual ~UploadHost() = default;

    // --- the line ---
    virtual bool portIsOpen() = 0;
    // Whether the line's speed can be set for the boot loader; an upload is refused before
    // anything is sent when it cannot, with fixedSpeedReason() as the operator's words for it.
    virtual bool lineCanChangeSpeed() { return true; }
    // Why the line's speed cannot be set, as the line knows it (the kind of address it has and
    // which kind would do).
    virtual std::string fixedSpeedReason() { return {}; }
    // One command, written in a single write.
    virtual SendResult sendRaw(const Bytes& bytes) = 0;
    // true: the upload takes the line (boot-loader speed) from here on, and whatever must not
    // change meanwhile is locked; false: the upload is over and all is back as before.
    virtual void setUploadMode(bool on) = 0;

    // --- event processing ---
    // One pass of event processing that sleeps until at least one event has arrived (received
    // bytes, a timer tick). The timer guarantees a wake-up within one tick.
    virtual void waitForEvents() = 0;
    // One pass over the events already pending; never sleeps.
    virtual void processPendingEvents() = 0;

    // --- the operator ---
    // An upload cannot start (no port, no file, a line whose speed is fixed). Returns when the
    // operator has taken note: a window answers with a modal box.
    virtual void showUploadError(const std::string& text) = 0;

    // --- what happens, typed ---
    // The message to the operator no longer applies: a new upload was asked for.
    virtual void clearMessage() {}
    // A message to the operator, and what it says about the upload.
    virtual void showMessage(const std::string& text, MessageKind kind) = 0;
    // The message now says `kind`; its text stays.
    virtual void setMessageKind(MessageKind kind) { (void)kind; }
    // "Writing page 3 of 17": a count that moves with the phase's progress, in the message's
    // place, not news.
    virtual void showPageCount(const std::string& text) { (void)text; }
    // A phase starts; its progress runs from 0 to `maximum`.
    virtual void enterPhase(UploadPhase phase, int maximum) = 0;
    // Called once per byte during the verification: must not paint synchronously.
    virtual void phaseProgress(UploadPhase phase, int value, int maximum) = 0;
    // A phase's progress reached its true end: `total` pages written or read back, or bytes
    // verified. The maximum while writing and reading back is the page total shown to the
    // operator, one more than the pages there are when the image ends on a page boundary; a
    // host that counts bytes takes its totals from here and from the image.
    virtual void progressComplete(int total) { (void)total; }
    // Whether a cancel is taken now: from the prompt wait until the read-back is complete.
    virtual void offerCancel(bool offered) = 0;
    // A line for the operator's message log: what failed, where and after how long, beside the
    // short message.
    virtual void logLine(const std::string& line, LogLevel level) = 0;
    // Every ending of an upload that took the line, once the line is back and the last
    // message is out; the ending is in the engine's LastResult().
    virtual void uploadEnded() {}
};

} // namespace tq6
