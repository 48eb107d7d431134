#pragma once

#include "Frame.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tq6 {

// One band's upper limit in kHz as the controller sends it.
struct SegmentAnswer {
    int band = 0;
    std::uint16_t limitKHz = 0;
    bool operator==(const SegmentAnswer&) const = default;
};

// Payload of SegmentLimitReply / SegmentLimitWritten: band, then the limit big-endian; bytes
// after the third are ignored. Nothing when the payload is short or the band is not 1 to 12.
std::optional<SegmentAnswer> DecodeSegmentAnswer(const Bytes& payload);

// Payload of SegmentLimitWrite.
Bytes EncodeSegmentWrite(int band, std::uint16_t limitKHz);

// What the operator typed as a limit.
struct SegmentEntry {
    enum Verdict {
        Ok,
        NotAnInteger, // empty, not decimal digits, or beyond a 32-bit signed number
        OutOfRange,   // a whole number, but not 0 to 65535
    };
    Verdict verdict = NotAnInteger;
    std::uint16_t limitKHz = 0; // valid only for Ok
    bool operator==(const SegmentEntry&) const = default;
};

// Reads the text as a decimal whole number: an optional sign and ASCII digits, nothing else.
// Numbers that fit a 32-bit signed integer but not the 16-bit field are told apart, so that
// the operator hears why; the 16-bit wire field would otherwise silently carry a wrong limit.
SegmentEntry ParseSegmentEntry(std::string_view text);

} // namespace tq6
