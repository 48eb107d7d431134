#pragma once

#include "ControllerConfig.h"
#include "Frame.h"
#include "SimTime.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tq6::sim {

struct FirmwareOptions {
    // Text of the FirmwareVersionReport sent after the first poll.
    std::string VersionText = "TQ-6 v2.07 (sim)";
    // How long the CI-V search takes before the radio "answers".
    SimTime CivSearchTime = std::chrono::seconds(3);
    // The address the search finds.
    std::uint8_t CivFoundAddress = 0x94;
};

// The controller's normal firmware: assembles request lines from the host, answers the device
// messages from and into the configuration it is given, and runs the CI-V address search.
//
// Replies are returned as packets; the caller formats (and possibly mangles) them.
class Firmware {
public:
    // Longest request line kept; anything longer is garbage and is dropped.
    static constexpr std::size_t kMaxLine = 128;

    // Works on `config`, which must outlive it.
    Firmware(ControllerConfig& config, FirmwareOptions options);
    Firmware(const Firmware&) = delete;
    Firmware& operator=(const Firmware&) = delete;

    // The firmware (re)starts: partial line and searches forgotten, version not yet reported.
    void start();

    // Bytes from the host; complete requests are answered into `replies`.
    void receive(std::string_view bytes, SimTime now, std::vector<TNetPacket>& replies);

    // Runs what is due at `now` (CI-V searches finishing).
    void advance(SimTime now, std::vector<TNetPacket>& replies);

    // When advance() next has something to do.
    std::optional<SimTime> nextEvent() const;

    // True once after the configuration was changed by a request or a search.
    bool takeConfigChanged();

    bool civSearchRunning(std::uint8_t address) const;
    const FirmwareOptions& options() const { return options_; }

private:
    void handleLine(std::string_view line, SimTime now, std::vector<TNetPacket>& replies);
    void handleRequest(const RequestFrame& req, RadioConfig& radio, SimTime now,
                       std::vector<TNetPacket>& replies);

    ControllerConfig& config_;
    FirmwareOptions options_;
    std::string line_;
    bool lineOverflow_ = false;
    bool versionReported_ = false;
    bool changed_ = false;
    // Per radio: when its CI-V search ends, if one runs.
    std::array<std::optional<SimTime>, kRadioCount> civSearchEnds_;
};

} // namespace tq6::sim
