#pragma once

#include "SendResult.h"
#include "UploadResult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tq6 {

using Bytes = std::vector<std::uint8_t>;

// Colours as 0xRRGGBB.
using Rgb = std::uint32_t;

namespace colours {
constexpr Rgb kProgress = 0xFFFF00;   // lblMessage while an upload runs
constexpr Rgb kFailure = 0xFF0000;    // lblMessage after a failure
constexpr Rgb kSuccess = 0x00FF00;    // lblMessage after "Update complete"
constexpr Rgb kPromptBar = 0xFF0000;  // the bar filling while the prompt is awaited
constexpr Rgb kWriteBar = 0x008000;   // the bar from the write phase on
constexpr Rgb kInitialBar = 0x66A3E2; // the bar before the first upload
} // namespace colours

// "#RRGGBB"
std::string RgbName(Rgb rgb);

// How the Firmware page shows the typed state: lblMessage's background for a kind of message,
// the bar's colour and gbProgress's caption for a phase.
Rgb MessageColour(MessageKind kind);
Rgb BarColour(UploadPhase phase);
const char* PhaseCaption(UploadPhase phase);

// Everything the boot-loader dialogue needs from its surroundings: the port, event
// processing and the frame's controls. The dialogue itself holds no widgets, so it runs
// unchanged against a window, a test fixture or a benchmark.
class UploadHost {
public:
    virtual ~UploadHost() = default;

    // --- port (the main window's) ---
    virtual bool portIsOpen() = 0;
    // Whether the line's speed can be set for the boot loader (not over a raw network port);
    // an upload is refused before anything is sent when it cannot.
    virtual bool lineCanChangeSpeed() { return true; }
    // One command, written in a single write.
    virtual SendResult sendRaw(const Bytes& bytes) = 0;
    // true: lock the port list and pages, boot-loader speed; false: unlock, normal speed.
    virtual void setUploadMode(bool on) = 0;

    // --- event processing ---
    // One pass of event processing that sleeps until at least one event has arrived (received
    // bytes, a timer tick). The timer guarantees a wake-up within one tick.
    virtual void waitForEvents() = 0;
    // One pass over the events already pending; never sleeps.
    virtual void processPendingEvents() = 0;

    // --- operator ---
    // Modal error dialog; returns when the operator has closed it.
    virtual void showUploadError(const std::string& text) = 0;

    // --- what the operator sees, typed ---
    // The engine reports through these. Their defaults render them into the display calls
    // below the way the Firmware page shows them, so a host that only has controls to set
    // gets exactly what the page shows; a host with its own rendering overrides these.

    // A message: its text, what it says about the upload, and shown.
    virtual void showMessage(const std::string& text, MessageKind kind) {
        setMessageText(text);
        setMessageColour(MessageColour(kind));
        setMessageVisible(true);
    }
    // The message now says `kind`; its text stays.
    virtual void setMessageKind(MessageKind kind) { setMessageColour(MessageColour(kind)); }
    // "Writing page 3 of 17": a count that moves with the phase's progress, not news.
    virtual void showPageCount(const std::string& text) { setMessageText(text); }
    // A phase starts; its progress runs from 0 to `maximum`.
    virtual void enterPhase(UploadPhase phase, int maximum) {
        setProgressMaximum(maximum);
        setProgressCaption(PhaseCaption(phase));
        setProgressColour(BarColour(phase));
    }
    // Called once per byte during the verification: must not paint synchronously.
    virtual void phaseProgress(UploadPhase phase, int value, int maximum) {
        (void)phase;
        (void)maximum;
        setProgressValue(value);
    }
    // A line for the operator's message log: what failed, where and after how long, beside the
    // short text the frame shows.
    virtual void logLine(const std::string& line, LogLevel level) {
        (void)level;
        log(line);
    }

    // --- the frame's controls ---
    virtual void setMessageText(const std::string& text) { (void)text; }
    virtual void setMessageColour(Rgb colour) { (void)colour; }
    virtual void setMessageVisible(bool visible) = 0;
    virtual void setProgressCaption(const std::string& caption) { (void)caption; }
    virtual void setProgressMaximum(int maximum) { (void)maximum; }
    virtual void setProgressValue(int value) { (void)value; }
    virtual void setProgressColour(Rgb colour) { (void)colour; }
    virtual void setProgressVisible(bool visible) = 0;
    // The file group and Start: off for the whole upload.
    virtual void setFirmwareGroupEnabled(bool enabled) = 0;
    virtual void setCancelVisible(bool visible) = 0;
    // A phase's progress reached its true end: `total` pages written or read back, or bytes
    // verified. The bar's maximum while writing and reading back is the page total shown to
    // the operator, one more than the pages there are when the image ends on a page boundary;
    // a host that counts bytes takes its totals from here and from the image.
    virtual void progressComplete(int total) { (void)total; }
    // Every ending of an upload, after the locks are released.
    virtual void uploadEnded() {}
    // The log line of logLine() for a host that does not tell the levels apart.
    virtual void log(const std::string& line) { (void)line; }
};

} // namespace tq6
