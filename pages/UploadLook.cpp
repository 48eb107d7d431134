/*
 * Turns the kinds and phases an upload reports into the Firmware page's looks: a colour name, a
 * message background, a bar colour and a phase caption.
 */
#include "UploadLook.h"

#include <cstdio>

namespace tq6 {

std::string RgbName(Rgb rgb) {
    char buf[8];
    // The mask keeps six hex digits, so the text is always seven characters and fits buf with its
    // terminator; 0x12345678 gives "#345678".
    std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(rgb & 0xFFFFFF));
    return buf;
}

Rgb MessageColour(MessageKind kind) {
    switch (kind) {
    case MessageKind::Failure:
        return colours::kFailure;
    case MessageKind::Success:
        return colours::kSuccess;
    case MessageKind::Progress:
        break;
    }
    // Progress, and any value outside the listed kinds, gets the progress colour.
    return colours::kProgress;
}

Rgb BarColour(UploadPhase phase) {
    return phase == UploadPhase::WaitingForPrompt ? colours::kPromptBar : colours::kWriteBar;
}

const char* PhaseCaption(UploadPhase phase) {
    switch (phase) {
    case UploadPhase::WaitingForPrompt:
        return texts::kWaitingCaption;
    case UploadPhase::Writing:
        return texts::kWritingCaption;
    case UploadPhase::ReadingBack:
        return texts::kReadingCaption;
    case UploadPhase::Verifying:
        return texts::kVerifyingCaption;
    }
    // A phase outside the four listed ones gets an empty caption.
    return "";
}

} // namespace tq6
