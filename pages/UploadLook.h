#pragma once

#include "UploadResult.h"

#include <cstdint>
#include <string>

// How the Firmware page shows what an upload reports: the message's background for its kind,
// the bar's colour and gbProgress's caption for a phase. The upload itself reports only the
// kinds and phases; the looks are this page's alone.
namespace tq6 {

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

// gbProgress's captions, one per phase.
namespace texts {
inline constexpr const char* kWaitingCaption = "Waiting for button press";
inline constexpr const char* kWritingCaption = "Writing data";
inline constexpr const char* kReadingCaption = "Reading back data";
inline constexpr const char* kVerifyingCaption = "Verifying data";
} // namespace texts

// "#RRGGBB"
std::string RgbName(Rgb rgb);

Rgb MessageColour(MessageKind kind);
Rgb BarColour(UploadPhase phase);
const char* PhaseCaption(UploadPhase phase);

} // namespace tq6
